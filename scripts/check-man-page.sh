#!/usr/bin/env bash
# Checks that a man page names every option and command that the program's --help shows, so
# that a new option cannot be left out of the page.
# Usage: scripts/check-man-page.sh PROGRAM MAN_PAGE
set -euo pipefail
program=$1
page=$2

help=$("$program" --help)
# The page's text as a reader sees it: roff's escaped hyphens as plain ones.
text=$(sed -e 's/\\-/-/g' -e 's/\\(em/-/g' "$page")

missing=()
# Options: -x and --word wherever --help mentions them.
while read -r option; do
    grep -qe "$option" <<<"$text" || missing+=("$option")
done < <(grep -oE '(^|[[:space:],\[|])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" | sed -E 's/^[^-]*//' | sort -u)
# Commands and arguments: the first word of a two-space indented line under a heading.
while read -r word; do
    grep -qwe "$word" <<<"$text" || missing+=("$word")
done < <(grep -oE '^  [a-z][a-z-]+' <<<"$help" | sed 's/^ *//' | sort -u)
# Settings keys.
while read -r key; do
    grep -qwe "$key" <<<"$text" || missing+=("$key")
done < <(grep -oE '\b[A-Z]+_[A-Z_]+\b|\bSCREENSHOT\b|\b[a-z]+\.ini\b' <<<"$help" | sort -u)

if ((${#missing[@]} > 0)); then
    echo "$page does not mention: ${missing[*]}" >&2
    exit 1
fi
echo "$page names all $(basename "$program") --help mentions"
