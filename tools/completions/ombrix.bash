# SPDX-License-Identifier: MIT
# Completion of `ombrix` for bash: the commands, their options, folders for
# find and index and files for info.

_ombrix() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}
  local command="" options_done="" arguments=0 i word
  # The command is the first word that is no option; the words after it
  # that are no options (or come after --) are its arguments.
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ -z $command ]]; then
      [[ $word != -* ]] && command=$word
    elif [[ -z $options_done && $word == -- ]]; then
      options_done=1
    elif [[ -z $options_done && $word == @(-j|--threads|-t|--type|-S|--size|--changed-within|--changed-before|-E|--exclude|-d|--max-depth|--exports) ]]; then
      ((i++))
    elif [[ -n $options_done || $word != -* || $word == - ]]; then
      ((arguments++))
    fi
  done

  local options
  case $command in
    "")
      if [[ $cur == -* ]]; then
        options="-h --help --version"
      else
        mapfile -t COMPREPLY < <(compgen -W "find info index" -- "$cur")
        return
      fi
      ;;
    find | index)
      if [[ -z $options_done ]]; then
        case $prev in
          -j | --threads)
            mapfile -t COMPREPLY < <(compgen -W "$(seq 1 "$(nproc 2>/dev/null || echo 8)")" -- "$cur")
            return
            ;;
          -t | --type)
            mapfile -t COMPREPLY < <(compgen -W "f d l o" -- "$cur")
            return
            ;;
          -S | --size | --changed-within | --changed-before | -E | --exclude | -d | --max-depth | --exports)
            COMPREPLY=()  # a value of the user's own
            return
            ;;
        esac
      fi
      if [[ $command == find ]]; then
        options="-s --subfolders -l --local-drives-only -0 --print0 -j --threads --json -q --quiet --index -t --type
          -S --size --changed-within --changed-before -E --exclude -d --max-depth --exports -h --help --version"
      else
        options="-j --threads -h --help --version"
      fi
      ;;
    info)
      options="--json --text -h --help --version"
      ;;
    *)
      return
      ;;
  esac

  if [[ -z $options_done && $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
  elif [[ $command == find && $arguments -eq 0 && $cur != */* ]]; then
    COMPREPLY=()  # the pattern; a word with a '/' is a folder
  else
    compopt -o filenames 2>/dev/null
    if [[ $command == find || $command == index ]]; then
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
  fi
}

complete -F _ombrix ombrix
