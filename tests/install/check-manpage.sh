#!/usr/bin/env bash
# Formats a man page as man-db does and fails on any warning of groff or man.
# With a tool as second argument, also fails when an option that the tool's
# usage text lists (lines "  -X ...") has no entry in the page's OPTIONS.
#
#   check-manpage.sh <page> [<tool>]
set -u
page=$1 tool=${2:-}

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

status=0
if [[ -n $tool ]]; then
    options=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text")
    letters=$("$tool" 2>/dev/null | sed -n 's/^  -\([A-Z]\).*/\1/p')
    if [[ -z $letters ]]; then
        echo "$tool: no options found in its usage text"
        exit 1
    fi
    for letter in $letters; do
        if ! grep -Eq "^ {7}-$letter" <<<"$options"; then
            echo "$page: option -$letter of the usage text has no entry under OPTIONS"
            status=1
        fi
    done
fi
exit $status
