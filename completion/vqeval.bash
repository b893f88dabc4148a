# bash completion for vqeval                                  -*- shell-script -*-
#
# Options (long and short), the values of the options that take one of a few
# (--from, --second-from, --measure, --format, --progress, --colour), and file
# names by the formats each place accepts: TRAINING the vector sets and
# images, SECOND those and partitionings and labels, --output any file. A
# --from or --second-from makes any name acceptable for its file. Extensions
# are matched in any letter case, as vqeval reads them; folders are offered
# for descending into them.

_vqeval_vector_formats='ts cb csv tsv txt csv.gz tsv.gz txt.gz npy fvecs ivecs bvecs fbin u8bin i8bin pgm ppm pnm png'
_vqeval_second_formats="$_vqeval_vector_formats pa labels labels.gz"

# Sets COMPREPLY to the folders and the files that begin with the word (the
# first argument) and end in one of the extensions (the other arguments, each
# without its dot, in lower case); without extensions, to every file.
_vqeval_files()
{
    local cur=$1 name lower extension
    shift
    COMPREPLY=()
    local IFS=$'\n'
    for name in $(compgen -f -- "$cur"); do
        if [[ -d $name || $# -eq 0 ]]; then
            COMPREPLY+=("$name")
            continue
        fi
        lower=${name,,}
        for extension; do
            if [[ $lower == *."$extension" ]]; then
                COMPREPLY+=("$name")
                break
            fi
        done
    done
}

_vqeval()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    local options='-h --help -V --version -t --table -w --double-way --measure --format
        -o --output -f --force -j --threads --progress -q --quiet --from --second-from
        -s --scale -b --block -m --merge -l --labels --one-based --freq-column
        --name-column --header --no-header -p --pad --colour --color --binary'
    # The options that take a value, each between blanks.
    local valued=" --measure --format -o --output -j --threads --progress --from --second-from
        -s --scale -b --block --freq-column --name-column --colour --color "
    valued=$(echo $valued)
    valued=" $valued "

    # bash splits "--format=json" into "--format", "=" and "json": the word
    # being completed is then the value of the option before the "=".
    local prefix=
    if [[ $cur == = && ${COMP_WORDS[COMP_CWORD - 1]} == --* ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 1]} cur=
    elif [[ ${COMP_WORDS[COMP_CWORD - 1]} == = ]] && ((COMP_CWORD >= 3)); then
        prev=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $cur == --*=* ]]; then
        prev=${cur%%=*} prefix=$prev= cur=${cur#*=}
    elif ((COMP_CWORD >= 2)); then
        prev=${COMP_WORDS[COMP_CWORD - 1]}
    fi

    # The names given so far, and the formats given for them.
    local i word from= secondfrom= names=() rest=
    for ((i = 1; i < ${#COMP_WORDS[@]}; i++)); do
        ((i == COMP_CWORD)) && continue
        word=${COMP_WORDS[i]}
        local value=
        if [[ -n $rest || $word == - || $word != -* ]]; then
            ((i < COMP_CWORD)) && names+=("$word")
            continue
        elif [[ $word == -- ]]; then
            rest=1
            continue
        elif [[ $word == --*=* ]]; then
            value=${word#*=} word=${word%%=*}
        elif [[ $valued == *" $word "* ]]; then
            if [[ ${COMP_WORDS[i + 1]-} == = ]]; then
                ((i++))
            fi
            ((i + 1 != COMP_CWORD)) && value=${COMP_WORDS[i + 1]-}
            ((i++))
        fi
        case $word in
            --from) from=$value ;;
            --second-from) secondfrom=$value ;;
        esac
    done

    local IFS=$' \t\n' reply=()
    if [[ -n $prev && $valued == *" $prev "* ]]; then
        case $prev in
            --from) reply=($(compgen -W "$_vqeval_vector_formats" -- "$cur")) ;;
            --second-from) reply=($(compgen -W "$_vqeval_second_formats" -- "$cur")) ;;
            --measure) reply=($(compgen -W 'mse sc jaccard dice' -- "$cur")) ;;
            --format) reply=($(compgen -W 'text json jsonl csv tsv' -- "$cur")) ;;
            --progress) reply=($(compgen -W 'auto always never' -- "$cur")) ;;
            --colour | --color) reply=($(compgen -W 'planes interleaved' -- "$cur")) ;;
            -o | --output)
                compopt -o filenames 2>/dev/null
                _vqeval_files "$cur"
                reply=("${COMPREPLY[@]}")
                ;;
        esac
        COMPREPLY=("${reply[@]/#/$prefix}")
        return
    fi

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi

    COMPREPLY=()
    compopt -o filenames 2>/dev/null
    case ${#names[@]} in
        0)
            if [[ -n $from ]]; then _vqeval_files "$cur"; else
                _vqeval_files "$cur" $_vqeval_vector_formats
            fi
            ;;
        1)
            if [[ -n $secondfrom ]]; then _vqeval_files "$cur"; else
                _vqeval_files "$cur" $_vqeval_second_formats
            fi
            ;;
    esac
}
complete -F _vqeval vqeval
