#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it: its fields, declared
# dependencies and contents, the documents and the bash completion it ships, and what
# lintian says of it (skipped with one line when lintian is not installed); then installs
# it with dpkg into a scratch root of its own (as root or not), runs the installed binary,
# has bash-completion find the installed completion, removes the package and checks that
# no file is left. The host's own packages and dpkg database are never touched.
#
#   tests/package/check_package.sh BUILD_DIR
set -euo pipefail
(($# == 1)) || { echo "usage: $0 BUILD_DIR" >&2; exit 64; }
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/../.." && pwd)

# The tags lintian may give this package, each with the reason it stays. Any other tag
# fails the check, and an error always does.
declare -A lintian_allowed=(
  [binary-has-unneeded-section]="the .comment section (the compiler's name and version, some \
bytes) is kept by the strip CPack runs, which takes no options; it does no harm"
)

fail() { echo "check_package: $*" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
debs=("$scratch"/out/*.deb)
((${#debs[@]} == 1)) && [[ -f ${debs[0]} ]] || fail "expected one package, found: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == razereze ]] || fail "package name is '$(field Package)'"
project_version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ $(field Version) == "$project_version" ]] ||
  fail "version is '$(field Version)', the project's is '$project_version'"
[[ $(field Section) == utils ]] || fail "section is '$(field Section)'"
maintainer=$(field Maintainer)
[[ $maintainer == 'RAZEREZE developers <'*@*.*'>' ]] || fail "maintainer is '$maintainer'"
[[ $(field Recommends) == mtools ]] || fail "Recommends is '$(field Recommends)', not mtools"
depends=$(field Depends)
[[ ", $depends" == *", libc6 "* || ", $depends," == *", libc6,"* ]] ||
  fail "Depends ($depends) lacks libc6"

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
binary=./usr/bin/razereze
manual=./usr/share/man/man1/razereze.1.gz
doc=./usr/share/doc/razereze
completion=./usr/share/bash-completion/completions/razereze
files=("$binary" "$manual" "$doc/copyright" "$doc/changelog.gz" "$doc/README.md.gz" "$completion")
for path in "${files[@]}"; do
  grep -qxF "$path" <<<"$contents" || fail "$path is not in the package:"$'\n'"$contents"
done

# The packaged files themselves: the binary runs, the man page is a readable page, the
# README and the completion are the source tree's.
unpacked=$scratch/unpacked
dpkg-deb -x "$deb" "$unpacked"
version=$("$unpacked/usr/bin/razereze" --version) || fail "the packaged binary does not run"
[[ $version == razereze\ * ]] || fail "unexpected version line: $version"
# libc is the only shared library: the C++ runtime is linked in and terminal descriptions
# are read without curses, so Depends names nothing else.
needed=$(readelf -dW "$unpacked/usr/bin/razereze" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
  grep -v -e '^libc\.so\.6$' -e '^ld-linux' || true)
[[ -z $needed ]] || fail "the binary needs shared libraries beyond libc: $needed"
gzip -dc "$unpacked/$manual" | grep -q '^\.TH RAZEREZE 1' ||
  fail "the man page is not a razereze(1) page"
gzip -dc "$unpacked/$doc/README.md.gz" | cmp -s - "$source_dir/README.md" ||
  fail "$doc/README.md.gz is not the source tree's README.md"
cmp -s "$unpacked/$completion" "$source_dir/packaging/razereze.bash-completion" ||
  fail "$completion is not packaging/razereze.bash-completion"

# The changelog: Debian's format, its newest entry the package's version, signed by the
# package's maintainer.
gzip -dc "$unpacked/$doc/changelog.gz" >"$scratch/changelog" || fail "$doc/changelog.gz is not gzip"
newest() { dpkg-parsechangelog -l "$scratch/changelog" -S "$1" 2>"$scratch/parse.log" ||
  { cat "$scratch/parse.log" >&2; fail "dpkg-parsechangelog cannot read $doc/changelog.gz"; }; }
[[ $(newest Version) == "$project_version" ]] ||
  fail "the changelog's newest entry is $(newest Version), the package's version $project_version"
[[ $(newest Maintainer) == "$maintainer" ]] ||
  fail "the changelog is signed by '$(newest Maintainer)', the maintainer is '$maintainer'"

# The copyright file: Debian's machine-readable format, with the licence's text whole.
copyright=$unpacked/$doc/copyright
[[ $(head -n 1 "$copyright") == 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ]] ||
  fail "$doc/copyright is not in Debian's machine-readable format"
awk 'inside { print; next } previous == "" && $0 == "License: Expat" { inside = 1 }
     { previous = $0 }' "$copyright" | sed -e 's/^ //' -e 's/^\.$//' >"$scratch/licence"
sed -n '/^Permission is hereby granted/,$p' "$source_dir/LICENSE" | cmp -s - "$scratch/licence" ||
  fail "$doc/copyright does not hold the text of LICENSE"
echo "check_package: $(basename "$deb"): fields, dependencies, contents, changelog and copyright as expected"

# lintian, at every level it has; its own failure fails the check too.
if ! command -v lintian >/dev/null 2>&1; then
  echo "check_package: skipped lintian, as it is not installed (Debian package lintian)"
else
  lintian --display-info --pedantic --display-experimental --fail-on none "$deb" \
    >"$scratch/lintian.log" 2>"$scratch/lintian.err" ||
    { cat "$scratch/lintian.log" "$scratch/lintian.err" >&2; fail "lintian failed"; }
  unexpected=0 allowed=()
  while read -r level _ tag details; do
    if [[ $level != E: && -n ${lintian_allowed[$tag]-} ]]; then
      allowed+=("$tag")
    else
      echo "check_package: lintian: $level $tag $details" >&2
      ((++unexpected))
    fi
  done < <(grep -E '^[EWIPX]: ' "$scratch/lintian.log")
  ((unexpected == 0)) || fail "lintian tags that are neither fixed nor allowed: $unexpected"
  echo "check_package: lintian finds nothing beyond the allowed tags${allowed[*]:+:}"
  for tag in $(printf '%s\n' "${allowed[@]}" | sort -u); do
    echo "  $tag: ${lintian_allowed[$tag]}"
  done
fi

# A root of its own for dpkg, with an empty database: --root puts the files and the
# database there, --force-not-root lets a user without privileges do it, and the package's
# maintainer scripts (it has none) would run outside a chroot. The libraries it depends on
# are the host's and not in that database, hence --force-depends. dpkg wants ldconfig and
# start-stop-daemon on its PATH, which a user's PATH may lack.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
: >"$root/var/lib/dpkg/status"
scratch_dpkg() {
  PATH=$PATH:/usr/sbin:/sbin dpkg --root="$root" --log=/dev/null --force-not-root \
    --force-script-chrootless "$@" >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; return 1; }
}
status_in_root() {
  dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' razereze 2>/dev/null || true
}

scratch_dpkg --force-depends -i "$deb" || fail "dpkg -i into $root failed"
[[ $(status_in_root) == 'install ok installed' ]] || fail "not installed after dpkg -i: '$(status_in_root)'"
installed=$("$root/usr/bin/razereze" --version) || fail "the installed razereze does not run"
[[ $installed == "$version" ]] || fail "installed version '$installed', packaged '$version'"
for path in "${files[@]}"; do
  [[ -f $root/${path#./} ]] || fail "${path#.} was not installed"
done
# bash-completion finds the completion by the command's name where it looks first for
# one not yet loaded (here the scratch root's share directory, and no user's own).
if [[ -r /usr/share/bash-completion/bash_completion ]]; then
  loaded=$(BASH_COMPLETION_USER_DIR=$scratch/no-user XDG_DATA_DIRS=$root/usr/share bash -c \
    'source /usr/share/bash-completion/bash_completion && __load_completion razereze &&
     complete -p razereze' 2>&1) || fail "bash-completion does not find the installed completion: $loaded"
  [[ $loaded == 'complete -F _razereze razereze' ]] || fail "the installed completion gives: $loaded"
  bash "$here/completion_test.sh" "$root/usr/bin/razereze" "$root/${completion#./}" >/dev/null ||
    fail "the installed completion does not complete as expected"
else
  echo "check_package: skipped the installed completion, as bash-completion is not installed (Debian package bash-completion)"
fi

scratch_dpkg -r razereze || fail "dpkg -r in $root failed"
[[ $(status_in_root) != *' installed' ]] || fail "razereze is still installed after dpkg -r"
left=$(find "$root" -mindepth 1 -path "$root/var/lib/dpkg" -prune -o \
  ! -path "$root/var" ! -path "$root/var/lib" -print)
[[ -z $left ]] || fail "left after dpkg -r:"$'\n'"$left"
echo "check_package: installed with dpkg -i into a scratch root, ran '$installed', removed with dpkg -r, no file left"
