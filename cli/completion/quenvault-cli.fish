# fish completion for quenvault-cli: the program itself tells what may follow
# the words typed so far (quenvault-cli __complete WORD... CURRENT).
function __quenvault_cli_candidates
    set -l tokens (commandline -opc)
    set -l program $tokens[1]
    set -e tokens[1]
    set -l current (commandline -ct)
    set -l lines ($program __complete $tokens "$current" 2>/dev/null)
    switch "$lines[1]"
        case @folders
            __fish_complete_directories "$current"
        case @files
            __fish_complete_path "$current"
            set -e lines[1]
            printf '%s\n' $lines
        case '*'
            printf '%s\n' $lines
    end
end
complete -c quenvault-cli -f -a '(__quenvault_cli_candidates)'
