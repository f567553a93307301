#!/usr/bin/env bash
# Checks that the help text, the man page and the README list the same options and the
# same exit statuses.
#
#   options_agree.sh RAZEREZE MAN_PAGE README [PAGE...]
#
# Read from: what `RAZEREZE --help` prints; the man page's OPTIONS section, where each
# option must head an entry of its own (a mention in another entry's text is not enough),
# and its EXIT STATUS section; the README's "Options and exit status" section, together
# with the same section of each user PAGE (docs/*.md) that documents a feature of its own.
# Exit status 0 when they agree, 1 with a line for each option or status that one of them
# lacks.
set -euo pipefail
(($# >= 3)) || { echo "usage: $0 RAZEREZE MAN_PAGE README [PAGE...]" >&2; exit 64; }
binary=$1 man_page=$2
shift 2
readme_pages=("$@")

# Option names in text: a word that begins with - or --, not inside a word ("full-screen").
options_in() {
  grep -oE '(^|[^A-Za-z0-9-])--?[a-z][a-z-]*' | sed -E 's/^[^-]+//' | sort -u
}

# The lines of the man page sections whose names match, with roff escapes undone.
man_sections() {
  awk -v wanted="$1" '/^\.SH /{ inside = ($0 ~ wanted); next } inside' "$man_page" |
    sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\//g'
}
# The tag lines of tagged paragraphs: the line after each .TP.
entry_tags() { awk 'previous == ".TP" { print } { previous = $0 }'; }
readme_section() {
  awk '/^## /{ inside = ($0 == "## Options and exit status"); next } inside' "${readme_pages[@]}"
}

help=$("$binary" --help) || { echo "options_agree: $binary --help failed" >&2; exit 1; }

declare -A listed  # "kind item" -> the sources that list it, as " help man readme"
record() {  # kind source (items on standard input, one a line)
  local item
  while IFS= read -r item || [[ -n $item ]]; do
    [[ -n $item ]] && listed["$1 $item"]+=" $2"
  done
}

# (Each list is read through a process substitution, as a pipe would run record in a
# subshell of its own and lose what it recorded.)
record option help < <(options_in <<<"$help")
record option man < <(man_sections '^.SH OPTIONS$' | entry_tags | options_in)
record option readme < <(readme_section | options_in)

# Statuses: in the help text, each "; "-separated part after "Exit status:" starts with one;
# in the man page, each tagged paragraph of EXIT STATUS; in the README, each table row.
record status help < <(sed -n '/^Exit status:/,$p' <<<"$help" | tr '\n' ' ' |
  sed 's/^Exit status://' | tr ';' '\n' | sed -nE 's/^ *([0-9]+( \+ n)?) .*/\1/p')
record status man < <(man_sections 'EXIT STATUS' | entry_tags | sed -E 's/^\.B +//; s/ +$//')
record status readme < <(readme_section | sed -nE 's/^\| *([0-9]([0-9 +n]*[0-9n])?) *\|.*/\1/p')

if ((${#listed[@]} == 0)); then
  echo "options_agree: found no options or statuses at all" >&2
  exit 1
fi
disagreements=0
for key in "${!listed[@]}"; do
  for source in help man readme; do
    if [[ " ${listed[$key]} " != *" $source "* ]]; then
      echo "options_agree: the ${key%% *} '${key#* }' is listed in${listed[$key]} but not in $source" >&2
      ((++disagreements))
    fi
  done
done
((disagreements == 0)) || exit 1
echo "options_agree: help text, man page and README list the same options and exit statuses:"
printf '%s\n' "${!listed[@]}" | sort | sed -E 's/^([a-z]+) (.*)/  \1 \2/'
