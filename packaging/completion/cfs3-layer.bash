# Bash completion for cfs3-layer: commands, options (each command's own),
# folders after --game-folder, and the entry IDs of the game folder for
# install (entries not installed), remove (installed ones) and the commands
# that take an ID. Commands and options come from the program's help, IDs from
# `cfs3-layer list --ids`, so the completion follows the installed program.

# Adds to COMPREPLY each line of stdin that starts with $1. The words are taken
# as they are: never expanded, so a catalogue ID cannot run anything.
_cfs3_layer_matching() {
  local word
  while IFS= read -r word; do
    [[ -n $word && $word == "$1"* ]] && COMPREPLY+=("$word")
  done
}

_cfs3_layer() {
  local -a words=("${COMP_WORDS[@]}")
  local cword=${COMP_CWORD:-0}
  # compgen -F gives no command line: then $2 is the first word's beginning.
  if ((cword < 1)); then words=(cfs3-layer "${2-}"); cword=1; fi
  local cur=${words[cword]} prev=${words[cword-1]}
  local tool=${words[0]} command="" game="" i word
  COMPREPLY=()
  [[ $tool == "~/"* ]] && tool=$HOME/${tool#"~/"}
  command -v -- "$tool" >/dev/null 2>&1 || tool=cfs3-layer

  # The command and --game-folder DIR (also --game-folder=DIR) before the cursor.
  for ((i = 1; i < cword; i++)); do
    word=${words[i]}
    if [[ $word == --game-folder ]]; then
      ((i++))
      [[ ${words[i]} == "=" ]] && ((i++))
      ((i < cword)) && game=${words[i]}
    elif [[ $word == --game-folder=* ]]; then
      game=${word#--game-folder=}
    elif [[ -z $command && $word != -* ]]; then
      command=$word
    fi
  done
  [[ $game == "~/"* ]] && game=$HOME/${game#"~/"}

  if [[ $prev == --game-folder || ($prev == "=" && ${words[cword-2]} == --game-folder) ]]; then
    compopt -o filenames 2>/dev/null
    _cfs3_layer_matching "$cur" < <(compgen -d -- "$cur")
    return 0
  fi

  if [[ $cur == -* ]]; then
    if [[ -z $command ]]; then
      _cfs3_layer_matching "$cur" < <(printf '%s\n' --game-folder --help --version)
    else
      _cfs3_layer_matching "$cur" < <("$tool" "$command" --help 2>/dev/null |
        sed -n 's/^  \(-h, \)\{0,1\}\(--[a-z0-9-]*\).*/\2/p')
    fi
    return 0
  fi

  if [[ -z $command || $command == help ]]; then
    _cfs3_layer_matching "$cur" < <("$tool" --help 2>/dev/null |
      sed -n 's/^  \([a-z][a-z0-9-]*\)   .*/\1/p'; [[ -z $command ]] && echo help)
    return 0
  fi

  local -a folder=()
  [[ -n $game ]] && folder=(--game-folder "$game")
  case $command in
    install) _cfs3_layer_matching "$cur" < <("$tool" "${folder[@]}" list --ids --not-installed 2>/dev/null) ;;
    remove) _cfs3_layer_matching "$cur" < <("$tool" "${folder[@]}" list --ids --installed 2>/dev/null) ;;
    *) compopt -o default 2>/dev/null ;;  # file names for the engine functions' arguments
  esac
  return 0
}

complete -F _cfs3_layer cfs3-layer
