#!/usr/bin/env bash
# The bash completion of cfs3-layer, driven as bash drives it: the script is
# sourced, `complete -p` shows it registered, and the completion function
# fills COMPREPLY for command lines typed so far (compgen -F for the first
# word, COMP_WORDS/COMP_CWORD for the rest).
#   completion_test.sh COMPLETION_SCRIPT CFS3_LAYER WRITE_DEMO_GAME
set -uo pipefail
script=$1 tool=$2 writer=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The engine lock in a folder of this run's own, never the user's tools' one.
export CFS3_LAYER_LOCK_FOLDER="$work/locks"
mkdir -p "$CFS3_LAYER_LOCK_FOLDER"
export TEMP="$work/tmp"
mkdir -p "$TEMP"
game="$work/game"
"$writer" "$game" >/dev/null || { echo "cannot write the demo game folder"; exit 1; }
# The typed program name is what the completion runs: the built tool, by path.
mkdir "$work/bin" && ln -s "$tool" "$work/bin/cfs3-layer"
PATH="$work/bin:$PATH"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

source "$script"
[[ $(complete -p cfs3-layer) == "complete -F _cfs3_layer cfs3-layer" ]] ||
  fail "not registered: $(complete -p cfs3-layer 2>&1)"

# completes 'WORD...' EXPECTED...: the last word is the one being completed;
# COMPREPLY must be exactly EXPECTED (in any order).
completes() {
  local line=$1; shift
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _cfs3_layer
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  want=$(printf '%s\n' "$@" | sort | tr '\n' ' ')
  [ "$got" = "$want" ] || fail "'$line': got [$got], not [$want]"
}

completes "cfs3-layer ins" insert-layout install
completes "cfs3-layer re" remove remove-csv remove-facility remove-fac remove-gob \
  remove-qc-country remove-qc-location restore
completes "cfs3-layer --game-folder $game ver" verify
completes "cfs3-layer --" --game-folder --help --version
completes "cfs3-layer list --i" --ids --installed
completes "cfs3-layer help merge-l" merge-layouts
completes "cfs3-layer --game-folder $game remove " QV_HAVENBY
completes "cfs3-layer --game-folder=$game remove Q" QV_HAVENBY
completes "cfs3-layer install --game-folder $game QV_T" QV_TARBET
completes "cfs3-layer --game-folder $work/ga" "$game"
# In the game folder, without --game-folder.
(failures=0; cd "$game" && completes "cfs3-layer install QV_BALTIC_1" QV_BALTIC_10 QV_BALTIC_11
  exit $failures) || failures=$((failures + 1))

# An ID is offered as it is, never expanded by the shell.
printf '[quarvel]\nVersion=1.0\n\n[scenery.0]\nTitle=Odd\nCountry=England\nTown=Odd\nName=Odd\nID=$(touch pwned)\nFacility=airbase_single_1\n' \
  >"$game/Quarvel/odd.cfg"
(failures=0; cd "$work" && completes "cfs3-layer --game-folder $game install "'$' '$(touch pwned)'
 exit $failures) || failures=$((failures + 1))
[ ! -e "$work/pwned" ] || fail "a catalogue ID ran a command"

# compgen drives the function for the first word as bash does on Tab.
got=$(compgen -F _cfs3_layer -- ver 2>/dev/null)
[ "$got" = verify ] || fail "compgen -F: '$got'"

[ "$failures" = 0 ] && echo "cfs3-layer bash completion: passed"
exit $((failures > 0))
