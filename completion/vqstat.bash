# bash completion for vqstat                                  -*- shell-script -*-
#
# Options, and for the two names the files each position accepts: the first a
# training set or codebook (.ts, .cb), the second a codebook, partitioning or
# training set (.cb, .pa, .ts). vqstat completes a name without extension
# itself, so every such file is offered both with and without it. Folders are
# offered for descending into them.

# Sets COMPREPLY to the folders and the files with one of the extensions (the
# arguments after the word) that begin with the word, each file also without
# its extension.
_vqstat_names()
{
    local cur=$1 name extension
    shift
    local -A seen=()
    COMPREPLY=()
    local IFS=$'\n'
    for name in $(compgen -f -- "$cur"); do
        if [[ -d $name ]]; then
            seen[$name]=1
            continue
        fi
        for extension; do
            if [[ $name == *."$extension" ]]; then
                seen[$name]=1
                seen[${name%.*}]=1
                break
            fi
        done
    done
    COMPREPLY=("${!seen[@]}")
}

_vqstat()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    if [[ $cur == -* ]]; then
        # -Q takes 0 to 99; levels 1 to 99 print alike.
        local IFS=$' \t\n'
        COMPREPLY=($(compgen -W '-B -D1 -D2 -D3 -D4 -P -Q0 -Q1 -W' -- "$cur"))
        return
    fi

    # Every word that does not begin with "-" is a name.
    local i names=0
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -* ]] || names=$((names + 1))
    done
    compopt -o filenames 2>/dev/null
    case $names in
        0) _vqstat_names "$cur" ts cb ;;
        1) _vqstat_names "$cur" cb pa ts ;;
        *) COMPREPLY=() ;;
    esac
}
complete -F _vqstat vqstat
