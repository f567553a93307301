# shellcheck shell=bash disable=SC2154  # $work, $run, $syscalls and the rest come from fault_sweep.sh
# The fault sweep on disk images, sourced by fault_sweep.sh (its $work, $run, $binary,
# $violations and helpers): `razereze --image DISK.IMG --set` on the ZOD.COM inside a FAT12
# floppy and inside the FAT16 partition of an MBR disk. Each system call that razereze
# itself makes on the image, the copy it edits beside it, its temporary files or the image's
# directory, or to start and wait for an mtools run, fails in its own run and is the point of
# a SIGKILL in one more. (The mtools processes are not traced: strace counts calls per
# process, so their calls would be hit too; a failing mtools run is what a failed fork, pipe
# or wait in razereze stands for.)
#
# After every run the image is the original (byte for byte) or the complete new one: fsck.fat
# finds nothing, FILE holds the new image and ZOD.BAK in FILE's directory the old one, every
# other byte of the disk outside the FAT partition as it was; its mode and owner as they
# were. Status 0 only with the new image, status 2 with a console line (and the original,
# unless the line says that a flush after the final rename failed), and after either nothing
# left beside the image or in $TMPDIR, but for a copy the line names; a killed run
# (status 137) may leave its copy.

if ! command -v mcopy >/dev/null || ! command -v mkfs.fat >/dev/null ||
   ! command -v sfdisk >/dev/null; then
  echo "fault_sweep: the image cases skipped, as mtools, dosfstools or fdisk is missing" >&2
  if [[ $cases == images ]]; then exit 77; fi
  return 0
fi

image_syscalls=$syscalls,lseek,ftruncate,fallocate,copy_file_range,sendfile,ioctl,mkdir
image_syscalls+=,clone,clone3,vfork,wait4,waitid,pipe2,dup2,dup3,fcntl,getdents64
mtoolsrc=$work/mtoolsrc
printf 'mtools_skip_check=1\n' >"$mtoolsrc"
temporary=$work/tmp  # razereze's $TMPDIR, which must be empty after every finished run

# The FAT file system's offset in each kind of disk, in bytes.
declare -A fat_offset=([floppy]=0 [partitioned]=$((6144 * 512)))

# mtools on the image's FAT file system, with the sweep's own configuration.
on_image() {  # kind image tool arguments...
  local kind=$1 image=$2 tool=$3; shift 3
  MTOOLSRC=$mtoolsrc HOME=$work "$tool" -i "$image@@${fat_offset[$kind]}" "$@"
}

# Makes $work/disk-KIND holding ZOD.COM at FILE (and an older ZOD.BAK beside it).
make_image() {  # kind file oldBackup
  local kind=$1 file=$2 image=$work/disk-$1
  rm -f "$image"
  if [[ $kind == floppy ]]; then
    truncate -s 1440K "$image"
    on_image "$kind" "$image" mformat -f 1440 ::
  else
    truncate -s 36M "$image"
    printf 'label: dos\nstart=2048, size=4096, type=83\nstart=6144, size=65536, type=6\n' |
      sfdisk -q "$image"
    # The Linux partition holds bytes that a write at a wrong offset would change.
    head -c $((4096 * 512)) /dev/urandom | dd of="$image" bs=512 seek=2048 conv=notrunc status=none
    mkfs.fat -F 16 --offset 6144 "$image" 32768 >/dev/null 2>&1
  fi
  if [[ $file == */* ]]; then on_image "$kind" "$image" mmd "::${file%/*}"; fi
  on_image "$kind" "$image" mcopy "$work/orig" "::$file"
  if [[ $3 == yes ]]; then on_image "$kind" "$image" mcopy "$work/old" "::$(backup_of "$file")"; fi
  head -c "${fat_offset[$kind]}" "$image" >"$work/outside-$kind"
}

backup_of() {  # file
  if [[ $1 == */* ]]; then echo "${1%/*}/ZOD.BAK"; else echo ZOD.BAK; fi
}

# What the image at $run/DISK.IMG holds: orig (byte for byte), new (sound, FILE the new
# image, ZOD.BAK the old one, the rest of the disk as it was), part, or - when missing.
image_holds() {  # kind file
  local kind=$1 file=$2 image=$run/DISK.IMG
  if [[ ! -e $image ]]; then echo -; return; fi
  if cmp -s "$image" "$work/disk-$kind"; then echo orig; return; fi
  rm -f "$work/read-file" "$work/read-backup" "$work/partition"
  on_image "$kind" "$image" mcopy -n "::$file" "$work/read-file" 2>/dev/null
  on_image "$kind" "$image" mcopy -n "::$(backup_of "$file")" "$work/read-backup" 2>/dev/null
  if [[ $kind == floppy ]]; then
    cp "$image" "$work/partition"
  else
    dd if="$image" of="$work/partition" bs=512 skip=6144 count=65536 status=none
  fi
  if cmp -s "$work/read-file" "$work/new" && cmp -s "$work/read-backup" "$work/orig" &&
     cmp -s <(head -c "${fat_offset[$kind]}" "$image") "$work/outside-$kind" &&
     fsck.fat -n "$work/partition" >/dev/null 2>&1; then
    echo new
  else
    echo part
  fi
}

# What is left beside the image and in $TMPDIR: - for nothing, else the names.
image_leftovers() {
  local names=() entry
  for entry in "$run"/.* "$run"/* "$temporary"/.* "$temporary"/*; do
    [[ -e $entry || -L $entry ]] || continue
    case ${entry##*/} in . | ..) continue ;; esac
    [[ $entry == "$run/DISK.IMG" ]] && continue
    names+=("${entry/#$temporary/\$TMPDIR}")
  done
  if ((${#names[@]} == 0)); then echo -; else echo "${names[*]##*/run/}"; fi
}

# A killed razereze may leave an mtools run going in $run; the next run waits for it.
wait_for_strays() {
  local tries=0 cwd proc
  while ((tries++ < 100)); do
    local busy=no
    for proc in /proc/[0-9]*; do
      cwd=$(readlink "$proc/cwd" 2>/dev/null) || continue
      [[ $cwd == "$run" ]] && busy=yes && break
    done
    [[ $busy == no ]] && return
    sleep 0.05
  done
}

prepare_image() {  # kind
  wait_for_strays
  rm -rf "$run" "$temporary" && mkdir -p "$run" "$temporary"
  cp --sparse=always "$work/disk-$1" "$run/DISK.IMG"
  chmod 640 "$run/DISK.IMG"
  # As root the image is another user's, so that a replacement that loses the owner shows.
  if [[ $(id -u) == 0 ]]; then chown 65534:65534 "$run/DISK.IMG"; fi
}
image_owner=$(id -u):$(id -g)
if [[ $(id -u) == 0 ]]; then image_owner=65534:65534; fi

# razereze on the image under strace (the one process only) with the given options.
traced_image() {  # file strace-options...
  local file=$1; shift
  { (cd "$run" && TMPDIR=$temporary strace -qq -o "$work/trace" "$@" -e trace="$image_syscalls" \
      "$binary" --image DISK.IMG --set --hotkey ALT-Q --password-stdin "$file" \
      <"$work/password" >"$work/console" 2>&1); echo $? >"$work/status"; } 2>/dev/null
}

judge_image() {  # scenario kind file fault
  local scenario=$1 kind=$2 file=$3 fault=$4
  local status i left console problem="" mark="" mode
  status=$(cat "$work/status")
  i=$(image_holds "$kind" "$file") left=$(image_leftovers)
  console=$(tr '\n' ' ' <"$work/console")
  mode=$(stat -c %a:%u:%g "$run/DISK.IMG" 2>/dev/null)
  if [[ $i != orig && $i != new ]]; then
    problem="the image holds $i"
  elif [[ $mode != "640:$image_owner" ]]; then
    problem="the image's mode and owner are $mode"
  elif [[ $fault == KILL ]]; then
    [[ $status == 137 ]] || problem="status $status, not killed"
  elif [[ $status == 0 ]]; then
    [[ $i == new ]] || problem="status 0 but the image is the original"
    [[ $left == - ]] || problem="status 0 but left: $left"
  elif [[ $status == 2 ]]; then
    # As on a directory, a flush after the final rename may fail with the new image in
    # place; the line then says so.
    if [[ $console != *DISK.IMG* && $console != *ZOD.COM* && $console != *ZOD.BAK* &&
          $console != *directory* ]]; then
      problem="the console names no file: $console"
    elif [[ $left != - && $console != *"$left"* ]]; then
      # As on a directory, a copy that cannot be told to be the run's own is left, with a
      # word; nothing else is.
      problem="left after a failure without a word: $left"
    fi
    [[ $console == *"${reasons[$fault]}"* ]] || mark=" (no reason)"
  else
    problem="status $status"
  fi
  if [[ -n $problem ]]; then
    ((violations++))
    echo "fault_sweep: $scenario, $call, $fault: $problem" >&2
  fi
  verdicts+=("${status}: $i / $left$mark${problem:+ **$problem**}")
}

# scenario name, kind of disk, FILE inside it, whether an older ZOD.BAK is there
image_scenarios=(
  "image: floppy|floppy|ZOD.COM|no"
  "image: FAT16 partition, subdirectory, older backup|partitioned|GAMES/ZOD.COM|yes"
)

for entry in "${image_scenarios[@]}"; do
  IFS='|' read -r scenario kind file oldBackup <<<"$entry"
  make_image "$kind" "$file" "$oldBackup"

  prepare_image "$kind"
  traced_image "$file" -yy
  if [[ $(cat "$work/status") != 0 ]]; then
    echo "fault_sweep: the clean run ($scenario) failed: $(cat "$work/console")" >&2
    ((violations++))
    continue
  fi
  rm -f "$work/read-file"
  on_image "$kind" "$run/DISK.IMG" mcopy -n "::$file" "$work/new"
  cp "$work/trace" "$work/clean"

  # name|occurrence|what it touches, for razereze's own calls on the image, what lies
  # beside it, $TMPDIR and the directory, and the calls that start and wait for mtools. A
  # stretch of the same call on the same file (the copy's data, a read of the image) is
  # swept at its first two calls and its last.
  mapfile -t calls < <(awk -v dir="$run" -v tmp="$temporary" '
    {
      name = $1; sub(/\(.*/, "", name)
      count[name]++
      line = $0; gsub(/AT_FDCWD<[^>]*>/, "AT_FDCWD", line)
      what = ""
      # A path call with a name relative to the image'"'"'s directory (the current one).
      relative = name ~ /^(open|openat|newfstatat|statx|unlink|unlinkat|rename|renameat|renameat2|link|linkat|mkdir|faccessat|faccessat2|readlink|readlinkat)$/ &&
                 match(line, /^[a-z0-9_]+\((AT_FDCWD|[0-9]+<[^>]*>), "[^\/"][^"]*"/)
      if (index(line, "\"DISK.IMG\"") || index(line, "<" dir "/DISK.IMG>")) what = what " image"
      else if (relative || match(line, "<" dir "/[^>]+>") || index(line, "\"" dir "/"))
        what = what " beside"
      if (index(line, "<" tmp) || index(line, "\"" tmp)) what = what " temporary"
      if (index(line, "\".\"") || index(line, "<" dir ">")) what = what " directory"
      if (name ~ /^(clone|clone3|vfork|wait4|waitid)$/) what = what " mtools"
      if (what != "") print name "|" count[name] "|" substr(what, 2)
    }' "$work/clean" | awk -F'|' '
    # Keeps the first two and the last of each stretch of one call on the same files.
    { key = $1 "|" $3 }
    key != last { if (held != "") print held; held = ""; run = 0; last = key }
    { run++; if (run <= 2) print; else held = $0 }
    END { if (held != "") print held }')

  for call_entry in "${calls[@]}"; do
    IFS='|' read -r name occurrence touches <<<"$call_entry"
    in_slice || continue
    call="$name #$occurrence ($touches)"
    verdicts=()
    for fault in "${errors[@]}" KILL; do
      prepare_image "$kind"
      if [[ $fault == KILL ]]; then
        traced_image "$file" -e inject="$name:signal=KILL:when=$occurrence"
      else
        traced_image "$file" -e inject="$name:error=$fault:when=$occurrence"
      fi
      judge_image "$scenario" "$kind" "$file" "$fault"
    done
    image_rows+=("| $scenario | $call | ${verdicts[0]} | ${verdicts[1]} | ${verdicts[2]} | ${verdicts[3]} |")
  done
done

image_table() {
  echo "The image runs: each cell says exit status: what DISK.IMG holds (orig byte for byte,"
  echo "new the complete new one, checked with fsck.fat and read back through mtools, part"
  echo "anything else) / what is left beside it or in \$TMPDIR (- nothing); (no reason): the"
  echo "line names the failure but not the system's reason; a violation is shown in bold."
  echo "Status 137: killed."
  echo
  echo "| Case | Call (occurrence, files) | ENOSPC | EIO | EACCES | SIGKILL |"
  echo "|---|---|---|---|---|---|"
  if ((${#image_rows[@]} > 0)); then printf '%s\n' "${image_rows[@]}"; fi
  echo
}
