#!/usr/bin/env bash
# Writes a sample image to try razereze on: 1,083 bytes like ZOD.COM, with a settings
# record at offset 114 (hot key CTRL-A, no password), but otherwise only text saying
# that it is a sample. It is not a program and does nothing when run.
#
#   scripts/sample_image.sh FILE
set -euo pipefail
(($# == 1)) || { echo "usage: $0 FILE" >&2; exit 64; }
out=$1

notice='RAZEREZE SAMPLE IMAGE - NOT A PROGRAM'$'\r\n''A stand-in for ZOD.COM to try razereze on; it does nothing.'$'\r\n'
filler='SAMPLE IMAGE - NOT A PROGRAM. '

{
  # Bytes 0-113: the notice, padded with spaces.
  printf '%-114s' "$notice"
  # Bytes 114-138: the record. "CTRL-A", 0, space; seven bytes passed through; the
  # A key's scan code 0x1E and Ctrl (4); eight empty password positions.
  printf '\x43\x54\x52\x4c\x2d\x41\x00\x20'
  printf '\x00\x00\x00\x00\x00\x00\x00'
  printf '\x1e\x04'
  printf '\x00\x00\x00\x00\x00\x00\x00\x00'
  # Bytes 139-1082: the filler text, cut to 944 bytes.
  text=
  while ((${#text} < 944)); do text+=$filler; done
  printf '%s' "${text:0:944}"
} >"$out"

size=$(stat -c %s "$out")
if ((size != 1083)); then
  echo "$0: wrote $size bytes instead of 1083 to $out" >&2
  exit 1
fi
