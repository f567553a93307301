#!/usr/bin/env bash
# Drives razereze's bash completion as bash-completion runs it for a Tab at the end of a
# command line, in a scratch directory with a few files, and checks what it offers.
#
#   completion_test.sh RAZEREZE COMPLETION_FILE
#
# Exit status 77 (a skip) when bash-completion is not installed.
set -uo pipefail
(($# == 2)) || { echo "usage: $0 RAZEREZE COMPLETION_FILE" >&2; exit 64; }
binary=$(realpath "$1") completion=$(realpath "$2")
framework=/usr/share/bash-completion/bash_completion
if [[ ! -r $framework ]]; then
  echo "completion_test: skipped, as bash-completion is not installed (Debian package bash-completion)"
  exit 77
fi

# shellcheck source=/dev/null
source "$framework" || { echo "completion_test: cannot load $framework" >&2; exit 1; }
# shellcheck source=/dev/null
source "$completion" || { echo "completion_test: cannot load $completion" >&2; exit 1; }
[[ $(complete -p razereze 2>/dev/null) == 'complete -F _razereze razereze' ]] ||
  { echo "completion_test: $completion does not complete razereze: $(complete -p razereze 2>&1)" >&2; exit 1; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/razereze-completion.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
touch ZOD.COM ZOD.BAK OTHER.COM ./-odd.COM
mkdir images

# compopt works only inside a completion that readline started; here it notes the one
# option the completion sets itself.
compopt() {
  [[ $* == '-o nospace' ]] && leaves_no_space=yes
  return 0
}

# What a Tab at the end of LINE offers, sorted, one a line, and "(no space)" when no
# space is to follow. The words are split as readline splits them: at blanks, and "="
# (one of its word breaks) a word of its own.
offered() {  # line
  local line=$1 word
  COMP_WORDS=()
  for word in $line; do
    while [[ $word == *=* ]]; do
      [[ -n ${word%%=*} ]] && COMP_WORDS+=("${word%%=*}")
      COMP_WORDS+=("=")
      word=${word#*=}
    done
    [[ -n $word ]] && COMP_WORDS+=("$word")
  done
  [[ $line == *' ' || $line == *= ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
  COMPREPLY=()
  leaves_no_space=no
  _razereze razereze "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  ((${#COMPREPLY[@]})) && printf '%s\n' "${COMPREPLY[@]}" | sort
  [[ $leaves_no_space == no ]] || echo "(no space)"
}

# The options --help lists (-- aside), one that takes its value after "=" as --name=.
help_options=$("$binary" --help | grep -oE '(^|[^A-Za-z0-9-])--?[a-z][a-z-]*=?' |
  sed -E 's/^[^-]+//' | sort -u)
[[ -n $help_options ]] || { echo "completion_test: $binary --help lists no options" >&2; exit 1; }

failures=0
expect() {  # name line expected (one a line)
  local actual
  actual=$(offered "$2")
  if [[ $actual != "$3" ]]; then
    echo "completion_test: $1: '$2' offers" >&2
    sed 's/^/    /' <<<"$actual" >&2
    echo "  instead of" >&2
    sed 's/^/    /' <<<"$3" >&2
    ((++failures))
  fi
}

expect "every option of --help" "razereze -" "$help_options"
expect "an option by its start" "razereze --pal" "--palette=
(no space)"
expect "the set's options" "razereze --set --p" "--palette=
--partition
--password-stdin
(no space)"
expect "an image by its start" "razereze --image O" "OTHER.COM"
expect "no partition numbers" "razereze --image ZOD.COM --partition " ""
expect "a palette after =" "razereze --palette=" "pc
terminal"
expect "a palette in the next word" "razereze --palette t" "terminal"
expect "a hot key in any case" "razereze --set --hotkey alt-q" "ALT-Q"
expect "an unknown option's value" "razereze --colour=" ""
expect "FILE by its start" "razereze Z" "ZOD.BAK
ZOD.COM"
expect "FILE after an option" "razereze --show " "-odd.COM
OTHER.COM
ZOD.BAK
ZOD.COM
images"
expect "a FILE beginning with - after --" "razereze -- -" "-odd.COM"
expect "a directory on the way to FILE" "razereze --set im" "images"

# Every hot-key name offered is one razereze takes (it checks the name before it looks
# for the file, and refuses a name it does not know with status 64), and each prefix
# offers at least its letters and digits.
for prefix in CTRL- ALT- UNDEF-; do
  names=$(offered "razereze --set --hotkey=$prefix")
  for key in A Z 0 9; do
    grep -qxF "$prefix$key" <<<"$names" ||
      { echo "completion_test: --hotkey=$prefix does not offer $prefix$key" >&2; ((++failures)); }
  done
  while IFS= read -r name; do
    "$binary" --set --hotkey "$name" no-such-file.COM >/dev/null 2>&1
    status=$?
    ((status != 64)) || { echo "completion_test: razereze refuses the offered $name" >&2; ((++failures)); }
  done <<<"$names"
done

((failures == 0)) || exit 1
echo "completion_test: options, their values and FILE complete as expected"
