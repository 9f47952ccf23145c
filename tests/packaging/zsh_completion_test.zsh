#!/usr/bin/env zsh
# The zsh completion of cfs3-layer, run outside the line editor: compadd and
# the file completers are stood in for, and record what would be offered
# (compadd keeps the words that start with the word being completed, as zsh
# does).
#   zsh_completion_test.zsh COMPLETION_FILE CFS3_LAYER WRITE_DEMO_GAME
emulate -R zsh
setopt pipefail
local script=${1:A} tool=${2:A} writer=${3:A}
local work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TEMP="$work/tmp"
mkdir -p "$TEMP"
local game="$work/game"
"$writer" "$game" >/dev/null || { print "cannot write the demo game folder"; exit 1 }
mkdir "$work/bin" && ln -s "$tool" "$work/bin/cfs3-layer"
path=("$work/bin" $path)
rehash

integer failures=0
fail() { print -r -- "FAIL: $*"; (( failures++ )) }

local -a offered
compadd() {
  [[ $1 == -- ]] && shift
  local w
  for w in "$@"; do [[ $w == ${words[CURRENT]#--game-folder=}* || -z ${words[CURRENT]} ]] && offered+=("$w"); done
}
compset() { return 0 }
_directories() { offered+=("<directories>") }
_files() { offered+=("<files>") }
_cfs3-layer() { source "$script" }

# completes 'WORD...' EXPECTED...: the last word is the one being completed.
completes() {
  local line=$1; shift
  words=(${(z)line})
  [[ $line == *" " ]] && words+=("")
  CURRENT=${#words}
  offered=()
  _cfs3-layer
  local got=${(j: :)${(o)offered}} want=${(j: :)${(o)@}}
  [[ $got == "$want" ]] || fail "'$line': got [$got], not [$want]"
}

completes "cfs3-layer ins" insert-layout install
completes "cfs3-layer --" --game-folder --help --version
completes "cfs3-layer list --i" --ids --installed
completes "cfs3-layer help merge-l" merge-layouts
completes "cfs3-layer --game-folder $game remove " QV_HAVENBY
completes "cfs3-layer --game-folder=$game remove Q" QV_HAVENBY
completes "cfs3-layer install --game-folder $game QV_T" QV_TARBET
completes "cfs3-layer --game-folder " "<directories>"
completes "cfs3-layer --game-folder $game add-gob " "<files>"
# In the game folder, without --game-folder.
(failures=0; cd "$game" && completes "cfs3-layer install QV_BALTIC_1" QV_BALTIC_10 QV_BALTIC_11
 exit $failures) || (( failures++ ))

printf '[quarvel]\nVersion=1.0\n\n[scenery.0]\nTitle=Odd\nCountry=England\nTown=Odd\nName=Odd\nID=$(touch pwned)\nFacility=airbase_single_1\n' \
  >"$game/Quarvel/odd.cfg"
# An ID is offered as it is, never expanded.
(failures=0; cd "$work" && completes "cfs3-layer --game-folder $game install \$" '$(touch pwned)'
 exit $failures) || (( failures++ ))
[[ ! -e "$work/pwned" ]] || fail "a catalogue ID ran a command"

(( failures == 0 )) && print "cfs3-layer zsh completion: passed"
exit $(( failures > 0 ))
