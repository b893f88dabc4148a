#!/usr/bin/env bash
# Runs a bash completion against a table of cases, in a fresh folder that holds
# the fixture files of the table.
#
#   run_cases.sh <completion script> <command> <cases file>
#
# Cases file: "files:" lines list fixture paths (a trailing "/" makes a
# folder); every other non-empty line that does not begin with "#" is a case
#   <words of the command line> | <expected completions>
# where the last word before "|" is the one being completed (a blank just
# before "|" completes an empty word). Expected completions are compared as a
# sorted set; an empty right side expects none.
set -u
script=$(realpath "$1") command=$2 cases=$(realpath "$3") || exit 1

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
while IFS= read -r line; do
    [[ $line == files:* ]] || continue
    for path in ${line#files:}; do
        if [[ $path == */ ]]; then
            mkdir -p "$folder/$path"
        else
            mkdir -p "$folder/$(dirname "$path")" && : >"$folder/$path"
        fi
    done
done <"$cases"

# shellcheck source=/dev/null
source "$script"
function=$(complete -p "$command" | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
if [[ -z $function ]]; then
    echo "no completion function for $command in $script"
    exit 1
fi

cd "$folder" || exit 1
failures=0 count=0
while IFS= read -r line; do
    [[ -z $line || $line == \#* || $line == files:* ]] && continue
    left=${line%%|*}
    right=${line#*|}
    read -r -a COMP_WORDS <<<"$left"
    [[ $left == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    count=$((count + 1))
    "$function" "$command" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
    read -r -a want_words <<<"$right"
    want=$(printf '%s\n' "${want_words[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
    if [[ $got != "$want" ]]; then
        echo "FAIL: '$left'"
        echo "  expected: $want"
        echo "  got:      $got"
        failures=$((failures + 1))
    fi
done <"$cases"
if ((count == 0)); then
    echo "no cases in $cases"
    exit 1
fi
echo "$count cases, $failures failed"
exit $((failures > 0))
