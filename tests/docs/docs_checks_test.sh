#!/usr/bin/env bash
# The checks of this folder fail when a page falls behind: each case doctors a copy of the
# help text, the man page or the README and expects the check to name what differs.
#
#   docs_checks_test.sh RAZEREZE SOURCE_DIR VERSION
set -euo pipefail
(($# == 3)) || { echo "usage: $0 RAZEREZE SOURCE_DIR VERSION" >&2; exit 64; }
binary=$1 source=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/razereze-docs-checks.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

# A program whose --help is the real one passed through a sed script.
fake_binary() {  # sed-script
  printf '#!/usr/bin/env bash\n"%s" "$@" | sed %q\n' "$binary" "$1" >"$scratch/razereze"
  chmod +x "$scratch/razereze"
}

# expect_failure name expected-line check-command...
expect_failure() {
  local name=$1 expected=$2; shift 2
  local output status=0
  output=$("$@" 2>&1) || status=$?
  if ((status == 0)) || ! grep -qF -- "$expected" <<<"$output"; then
    echo "docs_checks_test: $name: expected a failure saying \"$expected\"; status $status:" >&2
    echo "$output" >&2
    ((++failures))
  fi
}

options_agree() { bash "$here/options_agree.sh" "$@"; }

fake_binary 's/^.*--no-password.*$//'
expect_failure "help without an option" "'--no-password' is listed in man readme but not in help" \
  options_agree "$scratch/razereze" "$source/docs/razereze.1" "$source/README.md"

fake_binary 's/^  --keys /  --backup-dir DIR  a new option\n&/'
expect_failure "an option only in the help" "'--backup-dir' is listed in help but not in man" \
  options_agree "$scratch/razereze" "$source/docs/razereze.1" "$source/README.md"

# The entry of --keys loses its tag: the option is still named in the synopsis and in
# its own text, but no entry of OPTIONS is its own.
sed '/^\.B \\-\\-keys$/d' "$source/docs/razereze.1" >"$scratch/razereze.1"
expect_failure "man page without an option's entry" "'--keys' is listed in help readme but not in man" \
  options_agree "$binary" "$scratch/razereze.1" "$source/README.md"

sed 's/^\.B 64$/.B 65/' "$source/docs/razereze.1" >"$scratch/razereze.1"
expect_failure "man page without a status" "'64' is listed in help readme but not in man" \
  options_agree "$binary" "$scratch/razereze.1" "$source/README.md"

sed 's/razereze --keys | /razereze /' "$source/README.md" >"$scratch/README.md"
expect_failure "README without an option" "'--keys' is listed in help man but not in readme" \
  options_agree "$binary" "$source/docs/razereze.1" "$scratch/README.md"

sed 's/^| 128 + n |/| 128 |/' "$source/README.md" >"$scratch/README.md"
expect_failure "README without a status" "'128 + n' is listed in help man but not in readme" \
  options_agree "$binary" "$source/docs/razereze.1" "$scratch/README.md"

# The disk images' options are documented on their own page too, which counts with the
# README: a README without --partition passes with that page and fails without it.
sed 's/--partition//g' "$source/README.md" >"$scratch/README.md"
options_agree "$binary" "$source/docs/razereze.1" "$scratch/README.md" \
  "$source/docs/disk-images.md" >/dev/null
expect_failure "without the page of an option" "'--partition' is listed in help man but not in readme" \
  options_agree "$binary" "$source/docs/razereze.1" "$scratch/README.md"

next=${version%%.*}.$(( $(cut -d. -f2 <<<"$version") + 1 )).0
expect_failure "a version the pages do not name" "docs/razereze.1" \
  bash "$here/version_agrees.sh" "$next" "$binary" "$source"

if command -v groff >/dev/null 2>&1 && command -v man >/dev/null 2>&1; then
  printf '.XY an unknown macro\n' | cat "$source/docs/razereze.1" - >"$scratch/razereze.1"
  expect_failure "a man page that renders with a warning" "macro 'XY' not defined" \
    bash "$here/man_page_renders.sh" "$scratch/razereze.1"
fi

((failures == 0)) || exit 1
echo "docs_checks_test: each doctored page was caught"
