#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it: its fields, declared
# dependencies and contents; then installs it with dpkg into a scratch root of its own (as
# root or not), runs the installed binary, removes the package and checks that no file is
# left. The host's own packages and dpkg database are never touched.
#
#   tests/package/check_package.sh BUILD_DIR
set -euo pipefail
(($# == 1)) || { echo "usage: $0 BUILD_DIR" >&2; exit 64; }
build=$(cd "$1" && pwd)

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
[[ $(field Maintainer) == 'RAZEREZE developers <razereze@localhost>' ]] ||
  fail "maintainer is '$(field Maintainer)'"
[[ $(field Recommends) == mtools ]] || fail "Recommends is '$(field Recommends)', not mtools"
depends=$(field Depends)
for library in libc6 libtinfo6; do
  [[ ", $depends" == *", $library "* || ", $depends," == *", $library,"* ]] ||
    fail "Depends ($depends) lacks $library"
done

contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
binary=./usr/bin/razereze
manual=./usr/share/man/man1/razereze.1.gz
for path in "$binary" "$manual"; do
  grep -qxF "$path" <<<"$contents" || fail "$path is not in the package:"$'\n'"$contents"
done

# The packaged files themselves: the binary runs, the man page is a readable page.
dpkg-deb -x "$deb" "$scratch/unpacked"
version=$("$scratch/unpacked/usr/bin/razereze" --version) || fail "the packaged binary does not run"
[[ $version == razereze\ * ]] || fail "unexpected version line: $version"
gzip -dc "$scratch/unpacked/usr/share/man/man1/razereze.1.gz" | grep -q '^\.TH RAZEREZE 1' ||
  fail "the man page is not a razereze(1) page"
echo "check_package: $(basename "$deb"): fields, dependencies and contents as expected"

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
for path in "$binary" "$manual" ./usr/share/doc/razereze/copyright; do
  [[ -f $root/${path#./} ]] || fail "${path#.} was not installed"
done

scratch_dpkg -r razereze || fail "dpkg -r in $root failed"
[[ $(status_in_root) != *' installed' ]] || fail "razereze is still installed after dpkg -r"
left=$(find "$root" -mindepth 1 -path "$root/var/lib/dpkg" -prune -o \
  ! -path "$root/var" ! -path "$root/var/lib" -print)
[[ -z $left ]] || fail "left after dpkg -r:"$'\n'"$left"
echo "check_package: installed with dpkg -i into a scratch root, ran '$installed', removed with dpkg -r, no file left"
