# bash completion for torq-spi-cli
# The candidates come from the program itself (torq-spi-cli __complete), so its commands, options
# and the device library's vendor and type names are always the ones installed.

_torq_spi_cli() {
    local breaks=${COMP_WORDBREAKS:-}
    # bash splits "Winbond:W25Q64FV" and "--format=bin" at ':' and '='; join the pieces again so
    # the program sees the words as typed.
    local -a words=()
    local i word joined=0
    for ((i = 1; i <= COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if [[ ${#words[@]} -gt 0 && ( ($word == ":" || $word == "=") && $breaks == *"$word"* || $joined -eq 1 ) ]]; then
            words[${#words[@]} - 1]+=$word
            [[ $word == ":" || $word == "=" ]] && joined=1 || joined=0
        else
            words+=("$word")
            joined=0
        fi
    done
    local cur=${words[${#words[@]} - 1]}

    local -a candidates
    local IFS=$'\n'
    candidates=($("${COMP_WORDS[0]}" __complete -- "${words[@]}" 2>/dev/null))
    COMPREPLY=()
    case "${candidates[*]}" in
    :files)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -f -- "$cur"))
        return
        ;;
    :dirs)
        compopt -o filenames 2>/dev/null
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    esac
    # bash replaces only the text after the last ':' or '=' it breaks words at.
    local lead=$cur char
    for char in : =; do
        [[ $breaks == *"$char"* ]] || continue
        if [[ $lead == *"$char"* ]]; then lead=${lead##*"$char"}; fi
    done
    local trim=$((${#cur} - ${#lead}))
    local candidate
    for candidate in "${candidates[@]}"; do
        COMPREPLY+=("${candidate:trim}")
    done
}
complete -F _torq_spi_cli torq-spi-cli
