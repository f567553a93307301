#!/usr/bin/env bash
# Makes each system call of `razereze --set` that touches the target, the working copy,
# the backup or their directories fail in turn (strace's fault injection), and kills the
# process at each of them; then checks what the files hold. Then the same for
# `razereze --image DISK.IMG --set` on the ZOD.COM inside DOS disk images
# (fault_sweep_image.sh: the image must be the old one or the complete new one after every run).
#
#   fault_sweep.sh RAZEREZE [--cases files|images] [--slice K/N] [--table TABLE.md] [--doc DOC.md]
#
# --slice K/N sweeps every N-th call only, starting with the K-th (1 <= K <= N), so that N
# runs of the sweep side by side cover each call once; each still makes its clean runs.
#
# Every run must leave the target's name holding the original or the complete new image,
# ZOD.BAK the original whenever the target does not, and no stray working copy; on a file
# system without hard links, between the exchange of the names and the backup's rename the
# target holds the new image and $$ZOD.TMP the original, and where the names cannot be
# exchanged either, between the two renames the target's name is empty, ZOD.BAK holds the
# original and $$ZOD.TMP the new image. A failed call ends with status 2 and a console line naming the
# failure, or with status 0 when the program may ignore it and the files are the complete
# new state. After every run, the next one (no fault) must put back what an interrupted
# replacement left, succeed, and leave the complete new state with ZOD.BAK holding what the
# target held before it. With REPORT.md, the table of runs replaces the section between the
# markers.
# The exit status is 0 without violations, 1 with any (77: strace cannot trace here).
set -uo pipefail

# ctest's code for a skipped test: strace is missing or may not trace here.
if ! strace -qq -o /dev/null true 2>/dev/null; then
  echo "fault_sweep: skipped, strace cannot trace processes here" >&2
  exit 77
fi

binary=$(realpath "$1")
shift
table_file="" doc_file="" cases=all slice=1 slices=1
while (($# > 0)); do
  case $1 in
    --cases) cases=$2; shift 2 ;;
    --slice)
      if [[ ! $2 =~ ^([1-9][0-9]*)/([1-9][0-9]*)$ ]] ||
         ((BASH_REMATCH[1] > BASH_REMATCH[2])); then
        echo "fault_sweep: --slice takes K/N with 1 <= K <= N, not $2" >&2; exit 2
      fi
      slice=${BASH_REMATCH[1]} slices=${BASH_REMATCH[2]}; shift 2 ;;
    --table) table_file=$2; shift 2 ;;
    --doc) doc_file=$2; shift 2 ;;
    *) echo "fault_sweep: unknown argument $1" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/razereze-faults-XXXXXX")
trap 'rm -rf "$work"' EXIT
# LeakSanitizer cannot run under a tracer; the other sanitizers can.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"

syscalls=openat,open,read,pread64,write,pwrite64,fsync,fdatasync,close,link,linkat,rename
syscalls+=,renameat,renameat2,unlink,unlinkat,fchown,fchmod,newfstatat,fstat,statx
syscalls+=,flock,faccessat,faccessat2,readlink,readlinkat
errors=(ENOSPC EIO EACCES)
declare -A reasons=([ENOSPC]="No space left on device" [EIO]="Input/output error"
                    [EACCES]="Permission denied")

run=$work/run  # every run happens here, so that paths and call counts stay the same
head -c 1083 /dev/urandom >"$work/orig"
head -c 1083 /dev/urandom >"$work/old"
printf 'secret\n' >"$work/password"

# scenario name, target path, whether an older ZOD.BAK exists, strace options it adds
scenarios=(
  "plain|ZOD.COM|no|"
  "older backup|ZOD.COM|yes|"
  "target in a subdirectory|sub/ZOD.COM|no|"
  "no hard links|ZOD.COM|no|-e inject=linkat:error=EPERM"
  "no hard links nor exchange|ZOD.COM|no|-e inject=linkat:error=EPERM -e inject=renameat2:error=EINVAL"
  "symbolic link|LINK.COM|yes|"
)

# LINK.COM is a symbolic link to sub/REAL.COM: the file behind it is the one edited.
prepare() {  # target oldBackup
  rm -rf "$run" && mkdir -p "$run/sub"
  if [[ $1 == LINK.COM ]]; then
    cp "$work/orig" "$run/sub/REAL.COM"
    ln -s sub/REAL.COM "$run/LINK.COM"
  else
    cp "$work/orig" "$run/$1"
  fi
  if [[ $2 == yes ]]; then cp "$work/old" "$run/ZOD.BAK"; fi
}

# Runs razereze --set on the target under strace with the given options; the status and
# the console (both streams) land in $work/status and $work/console.
traced() {  # target strace-options...
  local target=$1; shift
  # Seccomp filtering makes the runs quicker but loses injected signals (strace 6.1).
  local filter=--seccomp-bpf
  [[ $* == *signal=KILL* ]] && filter=
  { (cd "$run" && strace $filter -f -qq -o "$work/trace" "$@" -e trace="$syscalls" \
      "$binary" --set --hotkey ALT-Q --password-stdin "$target" \
      <"$work/password" >"$work/console" 2>&1); echo $? >"$work/status"; } 2>/dev/null
}

# What a file holds: orig, new, old, part (anything else), or - when it is missing.
holds() {
  if [[ ! -e $1 ]]; then echo -; return; fi
  local image
  for image in orig new old; do
    if [[ -e $work/$image ]] && cmp -s "$1" "$work/$image"; then echo "$image"; return; fi
  done
  echo part
}

violations=0
rows=()

# Whether the next call in the sweep's order is this slice's to sweep.
call_number=0
in_slice() {
  ((call_number++ % slices == slice - 1))
}

# Judges one run; prints nothing, appends the verdict to $verdicts.
judge() {  # scenario target fault
  local scenario=$1 target=$2 fault=$3
  local status t b w console problem="" mark=""
  status=$(cat "$work/status")
  t=$(holds "$run/$target") b=$(holds "$run/ZOD.BAK") w=$(holds "$run/\$\$ZOD.TMP")
  console=$(tr '\n' ' ' <"$work/console")
  local between=no  # the moments between two steps on names without hard links
  [[ $scenario == "no hard links" && $t == new && $b == - && $w == orig ]] && between=yes
  [[ $scenario == "no hard links nor exchange" && $t == - && $b == orig && $w == new ]] &&
    between=yes

  if [[ $target == LINK.COM && ! -L $run/LINK.COM ]]; then
    problem="the symbolic link is gone"
  elif [[ $t != orig && $t != new && $between == no ]]; then
    problem="the target's name holds $t"
  elif [[ $t != orig && $b != orig && $between == no ]]; then
    problem="the original is neither at the target's name nor in ZOD.BAK"
  elif [[ $fault == KILL ]]; then
    [[ $status == 137 ]] || problem="status $status, not killed"
  elif [[ $status == 0 ]]; then
    [[ $t == new && $b == orig && $w == - ]] || problem="status 0 but not the complete new state"
  elif [[ $status == 2 ]]; then
    if [[ $console != *"$target"* && $console != *ZOD.BAK* && $console != *'$$ZOD.TMP'* &&
          $console != *directory* ]]; then
      problem="the console names no file: $console"
    elif [[ $w != - && ! (($w == new || $w == orig) && $console == *'$$ZOD.TMP'*) ]]; then
      problem="\$\$ZOD.TMP left behind ($w) without a word"
    fi
    [[ $console == *"${reasons[$fault]}"* ]] || mark=" (no reason)"
  else
    problem="status $status"
  fi
  if [[ -n $problem ]]; then
    ((violations++))
    echo "fault_sweep: $scenario, $call, $fault: $problem" >&2
  fi
  verdicts+=("${status}: $t / $b / $w$mark${problem:+ **$problem**}")
}

# The run after each of them, without faults: it puts back what an interrupted replacement
# left, succeeds and leaves the record it was asked for, with ZOD.BAK holding what the target
# held before it (the original when the target's name was empty: the run puts it back
# first), and neither $$ZOD.TMP nor $$ZOD.RPL. Its status joins the verdict.
rerun() {  # scenario target fault strace-options
  local scenario=$1 target=$2 fault=$3 before status t b w r problem=""
  before=$(holds "$run/$target")
  [[ $before == - ]] && before=$(holds "$run/ZOD.BAK")
  local tracer=()
  if [[ $scenario == "no hard links"* ]]; then
    # shellcheck disable=SC2206  # the options are words
    tracer=(strace --seccomp-bpf -f -qq -o /dev/null -e "trace=linkat,renameat2" $4)
  fi
  { (cd "$run" && "${tracer[@]}" "$binary" --set --hotkey ALT-Q --password-stdin "$target" \
      <"$work/password" >"$work/console" 2>&1); echo $? >"$work/status"; } 2>/dev/null
  status=$(cat "$work/status")
  t=$(holds "$run/$target") b=$(holds "$run/ZOD.BAK") w=$(holds "$run/\$\$ZOD.TMP")
  r=$(holds "$run/\$\$ZOD.RPL")
  if [[ $status != 0 ]]; then
    problem="the next run ends with $status: $(tr '\n' ' ' <"$work/console")"
  elif [[ $t != new || $b != "$before" || $w != - || $r != - ]]; then
    problem="the next run leaves $t / $b / $w / $r, ZOD.BAK not $before"
  fi
  if [[ -n $problem ]]; then
    ((violations++))
    echo "fault_sweep: $scenario, $call, $fault: $problem" >&2
  fi
  verdicts[-1]+="; next ${status}${problem:+ **$problem**}"
}

# --cases images: only the disk images (ctest runs the two halves side by side).
if [[ $cases == images ]]; then scenarios=(); fi

for entry in "${scenarios[@]}"; do
  IFS='|' read -r scenario target oldBackup base <<<"$entry"
  # shellcheck disable=SC2206  # the options are words
  baseOptions=($base)

  # A clean run: the calls to sweep and the new image.
  prepare "$target" "$oldBackup"
  traced "$target" -yy "${baseOptions[@]}"
  if [[ $(cat "$work/status") != 0 ]]; then
    echo "fault_sweep: the clean run ($scenario) failed: $(cat "$work/console")" >&2
    exit 1
  fi
  cp "$run/$target" "$work/new"
  cp "$work/trace" "$work/clean"

  # name, its occurrence number among all calls of that name, and what it touches
  mapfile -t calls < <(awk -v dir="$run" -v target="\"$target\"" '
    {
      name = $2; sub(/\(.*/, "", name)
      count[name]++
      line = $0; gsub(/AT_FDCWD<[^>]*>/, "AT_FDCWD", line)
      # A call on a descriptor of another file (the console, the password) is not ours,
      # whatever its data says.
      if (match(line, /^[0-9]+ +[a-z0-9_]+\([0-9]+</)) {
        path = substr(line, RSTART + RLENGTH); sub(/>.*/, "", path)
        if (index(path, dir) != 1) next
      }
      what = ""
      if (index(line, target) || index(line, "REAL.COM")) what = what " target"
      if (index(line, "\"ZOD.BAK\"")) what = what " ZOD.BAK"
      if (index(line, "\"$$ZOD.TMP\"")) what = what " $$ZOD.TMP"
      if (index(line, "\"$$ZOD.RPL\"")) what = what " $$ZOD.RPL"
      if (index(line, "<" dir "/" substr(target, 2, length(target) - 2) ">")) what = what " target"
      if (index(line, "<" dir "/$$ZOD.TMP>")) what = what " $$ZOD.TMP"
      if (index(line, "\".\"") || index(line, "<" dir ">") || index(line, "<" dir "/sub>") ||
          index(line, "\"" dir "/sub\""))
        what = what " directory"
      if (what != "") print name "|" count[name] "|" substr(what, 2)
    }' "$work/clean")

  for call_entry in "${calls[@]}"; do
    IFS='|' read -r name occurrence touches <<<"$call_entry"
    # Calls the scenario fails already.
    [[ $scenario == "no hard links"* && $name == linkat ]] && continue
    [[ $scenario == "no hard links nor exchange" && $name == renameat2 ]] && continue
    in_slice || continue
    call="$name #$occurrence ($touches)"
    verdicts=()
    for fault in "${errors[@]}" KILL; do
      prepare "$target" "$oldBackup"
      if [[ $fault == KILL ]]; then
        traced "$target" "${baseOptions[@]}" -e inject="$name:signal=KILL:when=$occurrence"
      else
        traced "$target" "${baseOptions[@]}" -e inject="$name:error=$fault:when=$occurrence"
      fi
      judge "$scenario" "$target" "$fault"
      rerun "$scenario" "$target" "$fault" "$base"
    done
    rows+=("| $scenario | $call | ${verdicts[0]} | ${verdicts[1]} | ${verdicts[2]} | ${verdicts[3]} |")
  done
done

image_rows=()
image_table() { :; }
if [[ $cases != files ]]; then
  # shellcheck source=tests/reliability/fault_sweep_image.sh
  source "$(dirname "$0")/fault_sweep_image.sh"
fi

echo "fault_sweep: ${#rows[@]} calls, $((${#rows[@]} * 4)) runs on files; ${#image_rows[@]} calls, $((${#image_rows[@]} * 4)) runs on images; $violations violations"

begin='<!-- fault table: generated by tests/reliability/fault_sweep.sh, do not edit -->'
end='<!-- end of fault table -->'
{
  echo "$begin"
  echo
  echo "Generated $(date -u +%Y-%m-%d) from $(uname -sr); ${#rows[@]} calls, $((${#rows[@]} * 4)) runs on files, ${#image_rows[@]} calls, $((${#image_rows[@]} * 4)) runs on images, $violations violations."
  if ((${#rows[@]} > 0)); then
    echo "Each cell: exit status: what the target's name / ZOD.BAK / \$\$ZOD.TMP hold afterwards"
    echo "(orig the original image, new the complete new one, old the older backup, part"
    echo "anything else, - missing); (no reason): the console names the failure but not the"
    echo "system's reason; a violation is shown in bold. Status 137: killed. next: the status of"
    echo "the run after it, which must put back what was left and leave the complete new state."
    echo
    echo "| Case | Call (occurrence, files) | ENOSPC | EIO | EACCES | SIGKILL |"
    echo "|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
    echo
  fi
  image_table
  echo "$end"
} >"$work/table"
if [[ -n $table_file ]]; then cp "$work/table" "$table_file"; fi
if [[ -n $doc_file ]]; then
  if [[ -f $doc_file ]] && grep -qF "$begin" "$doc_file"; then
    awk -v begin="$begin" -v end="$end" -v table="$work/table" '
      $0 == begin { while ((getline line < table) > 0) print line; skip = 1; next }
      $0 == end { skip = 0; next }
      !skip' "$doc_file" >"$work/report" && cat "$work/report" >"$doc_file"
  else
    cat "$work/table" >>"$doc_file"
  fi
  echo "fault_sweep: the table in $doc_file is updated"
fi

((violations == 0))
