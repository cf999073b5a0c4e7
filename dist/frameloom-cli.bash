# bash completion for frameloom-cli: its commands, each command's options, and the files each takes.
# Plain bash, so that it needs nothing of the bash-completion package's own helpers.

_frameloom_cli() {
  local current=${COMP_WORDS[COMP_CWORD]}
  local previous=${COMP_WORDS[COMP_CWORD-1]}
  local command=${COMP_WORDS[1]}
  local files=
  COMPREPLY=()
  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W 'convert inspect decode --help --version' -- "$current"))
    return
  fi
  case $previous in
    --tools | --output-dir)
      COMPREPLY=($(compgen -d -- "$current"))
      return
      ;;
    --sheet) files='png' ;;
    --preview) files='mp4' ;;
  esac
  if [ -z "$files" ]; then
    case $command in
      convert)
        if [[ $current == -* ]]; then
          COMPREPLY=($(compgen -W '--tools --output-dir --overwrite --verbose --help --' -- "$current"))
          return
        fi
        files='avi|mov|mp4|asf|wmv|3gp|mox'
        ;;
      inspect)
        [[ $current == -* ]] && { COMPREPLY=($(compgen -W '--json --help' -- "$current")); return; }
        files='mox'
        ;;
      decode)
        [[ $current == -* ]] && { COMPREPLY=($(compgen -W '--sheet --preview --help' -- "$current")); return; }
        files='mox'
        ;;
      *) return ;;
    esac
  fi
  # Folders too, to walk down to the file; the types in any case, as the program takes them.
  local IFS=$'\n' name
  for name in $(compgen -f -- "$current"); do
    [ -d "$name" ] || [[ ${name,,} =~ \.($files)$ ]] && COMPREPLY+=("$name")
  done
}
complete -o filenames -F _frameloom_cli frameloom-cli
