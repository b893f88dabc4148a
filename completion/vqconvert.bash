# bash completion for vqconvert                               -*- shell-script -*-
#
# Options (long and short), the values of the options that take one of a few
# (--from, --to, --colour, --bytes, --channels, --dtype), and file names by
# the formats each place accepts: the input any format vqconvert reads, the
# output the formats the input converts to, --training-set and --codebook
# files of vectors, --info any format. --from and --to make any name
# acceptable for their file. Extensions are matched in any letter case, as
# vqconvert reads them; folders are offered for descending into them.

_vqconvert_vector_formats='ts cb csv tsv txt csv.gz tsv.gz txt.gz npy fvecs ivecs bvecs fbin u8bin i8bin'
_vqconvert_image_formats='pgm ppm pnm png'
_vqconvert_label_formats='labels labels.gz csv tsv txt csv.gz tsv.gz txt.gz'
_vqconvert_formats="$_vqconvert_vector_formats $_vqconvert_image_formats pa labels labels.gz"

# Sets COMPREPLY to the folders and the files that begin with the word (the
# first argument) and end in one of the extensions (the other arguments, each
# without its dot, in lower case); without extensions, to every file.
_vqconvert_files()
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

# The format a file name has: its extension in lower case, with a ".gz" after
# it kept ("csv.gz"); empty when it has none.
_vqconvert_format_of()
{
    local base=${1##*/}
    base=${base,,}
    [[ $base == ?*.* ]] || return
    if [[ $base == ?*.*.gz ]]; then
        base=${base%.gz}
        echo "${base##*.}.gz"
    else
        echo "${base##*.}"
    fi
}

# The extensions an output may have, given the input's format.
_vqconvert_outputs()
{
    case " $_vqconvert_vector_formats $_vqconvert_image_formats " in
        *" $1 "*) ;;
        *)
            case $1 in
                pa) echo "$_vqconvert_label_formats" ;;
                labels | labels.gz) echo pa ;;
                *) echo "$_vqconvert_formats" ;;
            esac
            return
            ;;
    esac
    echo "$_vqconvert_vector_formats $_vqconvert_image_formats"
    case $1 in
        csv | tsv | txt | csv.gz | tsv.gz | txt.gz) echo pa ;; # a table of labels
    esac
}

_vqconvert()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=
    local options='-h --help -V --version -i --info --from --to -s --scale -b --block
        -m --merge --bytes --max-value --generation-method --header-value6
        --header-value8 --freq-column --name-column --header --no-header
        --one-based -t --training-set -c --codebook -p --pad --colour --color
        --image-size --channels --dtype --fortran-order --binary -f --force'
    # The options that take a value, each between blanks.
    local valued
    valued=" $(printf '%s ' -i --info --from --to -s --scale -b --block --bytes --max-value \
        --generation-method --header-value6 --header-value8 --freq-column --name-column \
        -t --training-set -c --codebook --colour --color --image-size --channels --dtype)"

    # bash splits "--from=csv" into "--from", "=" and "csv": the word being
    # completed is then the value of the option before the "=".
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

    # The names given so far, and the options that decide what they may be.
    local i word from= to= info= names=() rest=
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
            --to) to=$value ;;
            -i | --info) info=1 ;;
        esac
    done

    local IFS=$' \t\n' reply=()
    if [[ -n $prev && $valued == *" $prev "* ]]; then
        compopt -o filenames 2>/dev/null
        case $prev in
            --from | --to)
                compopt +o filenames 2>/dev/null
                reply=($(compgen -W "$_vqconvert_formats" -- "$cur"))
                ;;
            --colour | --color) reply=($(compgen -W 'planes interleaved' -- "$cur")) ;;
            --bytes) reply=($(compgen -W '1 2 3 4' -- "$cur")) ;;
            --channels) reply=($(compgen -W '1 3' -- "$cur")) ;;
            --dtype)
                reply=($(compgen -W 'bool int8 int16 int32 int64 uint8 uint16 uint32 uint64
                    float32 float64' -- "$cur"))
                ;;
            -i | --info)
                if [[ -n $from ]]; then _vqconvert_files "$cur"; else
                    _vqconvert_files "$cur" $_vqconvert_formats
                fi
                reply=("${COMPREPLY[@]}")
                ;;
            -t | --training-set | -c | --codebook)
                _vqconvert_files "$cur" $_vqconvert_vector_formats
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

    # --info takes no INPUT or OUTPUT.
    COMPREPLY=()
    [[ -n $info ]] && return
    compopt -o filenames 2>/dev/null
    case ${#names[@]} in
        0)
            if [[ -n $from ]]; then _vqconvert_files "$cur"; else
                _vqconvert_files "$cur" $_vqconvert_formats
            fi
            ;;
        1)
            if [[ -n $to ]]; then _vqconvert_files "$cur"; else
                _vqconvert_files "$cur" $(_vqconvert_outputs "${from:-$(_vqconvert_format_of "${names[0]}")}")
            fi
            ;;
    esac
}
complete -F _vqconvert vqconvert
