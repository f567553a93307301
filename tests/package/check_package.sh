#!/usr/bin/env bash
# Builds the Debian package from a built tree and checks it: its fields, declared
# dependencies and contents; the packaged binary runs. As root, also a real install,
# `razereze --version` from it, removal, and that no file is left behind.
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
[[ $(field Section) == utils ]] || fail "section is '$(field Section)'"
[[ $(field Maintainer) == 'RAZEREZE developers <razereze@localhost>' ]] ||
  fail "maintainer is '$(field Maintainer)'"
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
dpkg-deb -x "$deb" "$scratch/root"
version=$("$scratch/root/usr/bin/razereze" --version) || fail "the packaged binary does not run"
[[ $version == razereze\ * ]] || fail "unexpected version line: $version"
gzip -dc "$scratch/root/usr/share/man/man1/razereze.1.gz" | grep -q '^\.TH RAZEREZE 1' ||
  fail "the man page is not a razereze(1) page"
echo "check_package: $(basename "$deb"): fields, dependencies and contents as expected"

if [[ $(id -u) -ne 0 ]]; then
  echo "check_package: not root, so the package was not installed (contents checked only)"
  exit 0
fi
if dpkg-query -W -f='${Status}' razereze 2>/dev/null | grep -q 'install ok installed'; then
  echo "check_package: razereze is already installed on this machine; the install is not tried, to leave it alone"
  exit 0
fi

# dpkg ARGS..., waiting up to two minutes while another dpkg or apt holds its lock.
run_dpkg() {
  local tries=0
  until dpkg "$@" >"$scratch/dpkg.log" 2>&1; do
    grep -q 'lock' "$scratch/dpkg.log" && ((++tries < 60)) || { cat "$scratch/dpkg.log" >&2; return 1; }
    sleep 2
  done
}

# A failed step must not leave the package installed.
trap 'run_dpkg -r razereze || true; rm -rf "$scratch"' EXIT
run_dpkg -i "$deb" || fail "dpkg -i failed"
installed=$(/usr/bin/razereze --version) || fail "the installed razereze does not run"
[[ $installed == "$version" ]] || fail "installed version '$installed', packaged '$version'"
run_dpkg -r razereze || fail "dpkg -r failed"
if dpkg-query -W -f='${Status}' razereze 2>/dev/null | grep -q ' installed$'; then
  fail "razereze is still installed after dpkg -r"
fi
for path in "$binary" "$manual" ./usr/share/doc/razereze/copyright; do
  [[ ! -e ${path#.} ]] || fail "${path#.} is left after dpkg -r"
done
trap 'rm -rf "$scratch"' EXIT
echo "check_package: installed with dpkg -i, ran '$installed', removed with dpkg -r, no file left"
