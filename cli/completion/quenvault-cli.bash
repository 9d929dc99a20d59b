# bash completion for quenvault-cli: the program itself tells what may follow
# the words typed so far (quenvault-cli __complete WORD... CURRENT).
_quenvault_cli() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local IFS=$'\n'
    local -a lines
    lines=($("${COMP_WORDS[0]}" __complete "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null))
    COMPREPLY=()
    case ${lines[0]-} in
        @folders)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -d -- "$cur"))
            return 0
            ;;
        @files)
            compopt -o filenames 2>/dev/null
            COMPREPLY=($(compgen -f -- "$cur"))
            lines=("${lines[@]:1}")
            ;;
    esac
    local line
    for line in "${lines[@]}"; do
        # A drive's label holds blanks and brackets: offered quoted.
        [[ $line == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
    done
    return 0
}
complete -F _quenvault_cli quenvault-cli
