#!/usr/bin/env bash
# Checks that what names the version agrees with project() in the top CMakeLists.txt: the
# built program's --version, the man page's .TH line, the title of the main window, the
# README (its title screen and the package's file name) and the newest entry of the
# package's changelog, which a new version needs an entry of its own in.
#
#   version_agrees.sh VERSION RAZEREZE SOURCE_DIR
#
# VERSION is the full one (1.1.0); the program and its pages name its major.minor.
set -euo pipefail
(($# == 3)) || { echo "usage: $0 VERSION RAZEREZE SOURCE_DIR" >&2; exit 64; }
version=$1 binary=$2 source=$3
short=${version%.*}
failures=0
fail() { echo "version_agrees: $*" >&2; ((++failures)); }

printed=$("$binary" --version) || fail "$binary --version failed"
[[ $printed == "razereze $short "* ]] || fail "--version prints '$printed', not razereze $short"

th=$(grep '^\.TH ' "$source/docs/razereze.1") || fail "docs/razereze.1 has no .TH line"
[[ $th == *\"razereze\ $short\"* ]] || fail "docs/razereze.1: '$th' does not name razereze $short"

grep -qF "\"RAZEREZE ver. $short " "$source/src/app/header_texts.h" ||
  fail "src/app/header_texts.h: the title does not read RAZEREZE ver. $short"
grep -qF "RAZEREZE ver. $short " "$source/README.md" ||
  fail "README.md: the screen's title does not read RAZEREZE ver. $short"
while IFS= read -r deb; do
  [[ $deb == "razereze_${version}_amd64.deb" ]] || fail "README.md names $deb, not razereze_${version}_amd64.deb"
done < <(grep -oE 'razereze_[^ ]*\.deb' "$source/README.md")

newest=$(head -n 1 "$source/packaging/changelog")
[[ $newest == "razereze ($version) "* ]] ||
  fail "packaging/changelog: the newest entry is '$newest', not one for razereze ($version)"

((failures == 0)) || exit 1
echo "version_agrees: the program, the man page, the title, the README and the changelog name version $short ($version)"
