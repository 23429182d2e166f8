# bash completion for qelmarch: commands, their options, the values of
# --kinds, --action, --algorithm and the yes/no options, and file names
# for the database arguments. Installed as
# share/bash-completion/completions/qelmarch; the option lists are checked
# against the program's --help by the tests.

_qelmarch_kinds() {
  # Completes the last part of a comma-separated list of kinds, leaving
  # out the kinds the list names already.
  local cur=$1 kinds=$2 head= part=$1 k
  if [[ $cur == *,* ]]; then
    head=${cur%,*},
    part=${cur##*,}
  fi
  local -a left=()
  for k in $kinds; do
    [[ ,$head == *,$k,* ]] || left+=("$k")
  done
  local IFS=$'\n'
  COMPREPLY=($(compgen -P "$head" -W "${left[*]}" -- "$part"))
}

_qelmarch() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # "--kinds=ta": bash splits at "=", so the option stands before it.
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  local commands='create info sample archive dupes password'
  local global='--json --yes --no --quiet --user --help'

  # The command: the first word after the program that is no option (an
  # option's value is skipped).
  local i cmd=
  for ((i = 1; i < COMP_CWORD; i++)); do
    case ${COMP_WORDS[i]} in
      --user) ((i++)) ;;
      -* | =) ;;
      *)
        cmd=${COMP_WORDS[i]}
        break
        ;;
    esac
  done

  case $prev in
    --user | --before | --older-than | --items | --seed)
      return ;; # a value of the user's own
    --action)
      COMPREPLY=($(compgen -W 'archive trash delete' -- "$cur"))
      return ;;
    --tasks-completed | --todos-completed)
      COMPREPLY=($(compgen -W 'yes no' -- "$cur"))
      return ;;
    --algorithm)
      COMPREPLY=($(compgen -W 'Rijndael_128 Rijndael_256 DES_Single DES_Triple Blowfish Twofish_128 Twofish_256 Square' -- "$cur"))
      return ;;
    --kinds)
      if [[ $cmd == dupes ]]; then
        _qelmarch_kinds "$cur" 'tasks todos notes contacts passwords trash mail'
      else
        _qelmarch_kinds "$cur" 'tasks todos notes contacts mail'
      fi
      return ;;
  esac

  local options=
  case $cmd in
    '')
      if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
      else
        COMPREPLY=($(compgen -W "$commands help" -- "$cur"))
      fi
      return ;;
    help)
      COMPREPLY=($(compgen -W "$commands" -- "$cur"))
      return ;;
    create | info) options= ;;
    sample) options='--items --seed' ;;
    archive) options='--before --older-than --action --kinds --tasks-completed --todos-completed --dry-run --no-compress' ;;
    dupes) options='--kinds --delete --permanent' ;;
    password) options='--algorithm --remove' ;;
    *) return ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options $global" -- "$cur"))
    return
  fi
  # The databases: local files (a server's HOST:PATH is the user's to type).
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  COMPREPLY=($(compgen -f -- "$cur"))
}

complete -F _qelmarch qelmarch
