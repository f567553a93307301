#!/usr/bin/env bash
# Packs the test machine's first file system: busybox, the razereze under test, the
# helper that reads the console's keyboard mode, the libraries ldd names for them, the
# terminfo description of the console, a sample ZOD.COM and the first process.
#
#   make_initramfs.sh OUTPUT.cpio.gz RAZEREZE VT_STATE
set -euo pipefail
(($# == 3)) || { echo "usage: $0 OUTPUT.cpio.gz RAZEREZE VT_STATE" >&2; exit 64; }
here=$(cd "$(dirname "$0")" && pwd)
output=$(realpath -m "$1") razereze=$2 vt_state=$3
busybox=/bin/busybox
[[ -x $busybox ]] && ! ldd "$busybox" >/dev/null 2>&1 ||
  { echo "make_initramfs.sh: $busybox is not a static busybox (Debian package busybox-static)" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/razereze-initramfs.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,work,root,usr/share/terminfo/l}
cp "$busybox" "$root/bin/busybox"
cp "$razereze" "$root/razereze"
cp "$vt_state" "$root/vt_state"
# Every library the two programs load, at the path ldd names (the loader too).
for program in "$razereze" "$vt_state"; do
  ldd "$program" | grep -o '/[^ ]*' | while read -r library; do
    mkdir -p "$root$(dirname "$library")"
    cp -L "$library" "$root$library"
  done
done
terminfo=
for candidate in /etc/terminfo/l/linux /lib/terminfo/l/linux /usr/share/terminfo/l/linux; do
  [[ -n $terminfo || ! -r $candidate ]] || terminfo=$candidate
done
[[ -n $terminfo ]] || { echo "make_initramfs.sh: no terminfo description 'linux'" >&2; exit 1; }
cp -L "$terminfo" "$root/usr/share/terminfo/l/linux"
"$here/../../scripts/sample_image.sh" "$root/work/ZOD.COM" >/dev/null
cp "$here/guest_init.sh" "$root/init"
chmod 755 "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$output"
