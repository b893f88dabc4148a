#!/usr/bin/env bash
# Formats a man page as man-db does and fails on any warning of groff or man.
# With a tool as second argument, also compares the page's OPTIONS with the
# options of the tool's usage text, which the tool prints when run with the
# third argument (none: without arguments): every option of the usage text
# needs an entry, and every entry must name options of the usage text. Usage
# texts come in two layouts: vqstat's, one letter per line ("  -X ..."), and
# CLI11's, the lines under "Options:" ("  -s,--scale S   ...", every name of
# the option to be named by the entry).
#
#   check-manpage.sh <page> [<tool> [<argument>]]
set -u
page=$1 tool=${2:-} argument=${3:-}

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
if ! text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$errors"); then
    cat "$errors"
    echo "$page: man failed"
    exit 1
fi
if [[ -s $errors ]]; then
    cat "$errors"
    echo "$page: warnings"
    exit 1
fi
[[ -n $tool ]] || exit 0

# The entries' tags: lines of OPTIONS at the section's indent that begin with
# "-" and stand above an indented body.
tags=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text" |
    awk -v body="$(printf '%11s' '')" -v head="$(printf '%7s-' '')" '
        index($0, body) == 1 && tag != "" { print tag }
        { tag = index($0, head) == 1 ? $0 : "" }' | sort -u)
if [[ -z $tags ]]; then
    echo "$page: no option entries under OPTIONS"
    exit 1
fi

if [[ -n $argument ]]; then
    usage=$("$tool" "$argument" 2>/dev/null)
else
    usage=$("$tool" 2>/dev/null)
fi
if grep -q '^Options:$' <<<"$usage"; then
    # CLI11: the first word of each option line, its names joined by commas.
    listed=$(sed -n '/^Options:$/,/^$/p' <<<"$usage" |
        sed -n 's/^  \(-[^ ]*\).*/\1/p' | tr ',' '\n')
    # Every option word of the tags ("-s, --scale S" gives -s and --scale).
    described=$(grep -oE '(^|[ ,])--?[A-Za-z][-A-Za-z0-9]*' <<<"$tags" | tr -d ' ,' | sort -u)
else
    listed=$(sed -n 's/^  \(-[A-Z]\).*/\1/p' <<<"$usage")
    # "-Dn" describes -D.
    described=$(sed -n 's/^ \{7\}\(-[A-Z]\).*/\1/p' <<<"$tags" | sort -u)
fi
if [[ -z $listed ]]; then
    echo "$tool: no options found in its usage text"
    exit 1
fi

status=0
for option in $listed; do
    if ! grep -Fqx -- "$option" <<<"$described"; then
        echo "$page: option $option of the usage text has no entry under OPTIONS"
        status=1
    fi
done
for option in $described; do
    if ! grep -Fqx -- "$option" <<<"$listed"; then
        echo "$page: OPTIONS describes $option, which the usage text does not list"
        status=1
    fi
done
exit $status
