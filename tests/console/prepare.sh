#!/usr/bin/env bash
# Gets the test machine ready in DIR: Debian's kernel, fetched with apt-get download (the
# package linux-image-amd64 depends on) and unpacked there with dpkg-deb -x, never
# installed on this host; and the initramfs with the razereze under test.
#
#   prepare.sh DIR RAZEREZE VT_STATE
#
# Where the kernel cannot be had (no network, no apt), says why and leaves DIR without it:
# the console tests then skip with that reason.
set -euo pipefail
(($# == 3)) || { echo "usage: $0 DIR RAZEREZE VT_STATE" >&2; exit 64; }
here=$(cd "$(dirname "$0")" && pwd)
dir=$1 razereze=$2 vt_state=$3
mkdir -p "$dir"
note() { echo "console: $*"; exit 0; }
command -v qemu-system-x86_64 >/dev/null || note "qemu-system-x86_64 is not installed (Debian package qemu-system-x86)"
[[ -x /bin/busybox ]] || note "busybox is not installed (Debian package busybox-static)"
command -v cpio >/dev/null || note "cpio is not installed (Debian package cpio)"

if [[ ! -r $dir/vmlinuz ]]; then
  package=$(apt-cache depends linux-image-amd64 2>/dev/null |
    awk '$1 == "Depends:" && $2 ~ /^linux-image-/ { print $2; exit }')
  [[ -n $package ]] || note "apt knows no package linux-image-amd64"
  download=$(mktemp -d "$dir/download.XXXXXX")
  trap 'rm -rf "$download"' EXIT
  (cd "$download" && apt-get download "$package" >download.log 2>&1) ||
    note "apt-get download $package failed: $(tail -n 1 "$download/download.log")"
  dpkg-deb -x "$download"/*.deb "$download/root"
  image=$(find "$download/root/boot" -name 'vmlinuz-*' | head -n 1)
  [[ -n $image ]] || note "$package holds no boot/vmlinuz-*"
  cp "$image" "$dir/vmlinuz.new"
  mv "$dir/vmlinuz.new" "$dir/vmlinuz"
  echo "console: kernel $(basename "$image") from $package"
fi
"$here/make_initramfs.sh" "$dir/initramfs.cpio.gz" "$razereze" "$vt_state"
