#!/usr/bin/env bash
# Side by side on one machine: `curl -o` against `tolvane-cli`, both fetching from an nginx of our
# own on 127.0.0.1. Two scenarios: a 1 GiB file at full speed, and a 256 MiB file with every
# connection held to 8 MiB/s (the ceiling for eight connections is then size / 64 MiB/s).
# slowrange is tolvane alone, twice over: once with every connection at RATE_MIB MiB/s, once with
# the request for the last eighth held to a quarter of it; it prints the two times side by side
# and their ratio. slowresume is the same file with every request that begins in the first half
# of the last eighth held to TAIL_KIB KiB/s: once uninterrupted, once killed (SIGKILL) just after
# its first cut and run again, the two runs' times added. Both run for each size in SLOW_MIB.
# After a warm-up the tools take turns (A B A B, PAIRS pairs), each run after a `sync` that is not
# timed, so no run pays for the writeback of the one before. Per scenario it prints the medians of
# the time to Completed, the process wall time, CPU (user+sys) and peak RSS of the client, the
# bytes nginx sent per byte of the file, and whether every file came out identical; curl is shown
# twice, alone and followed by a sync of its file (Tolvane's completion is durable, curl's is
# not), with the ratios to both and to the ceiling. At full speed a third takes its turns too:
# `dd bs=1M conv=fdatasync` of the same file, the disk's own durable write of those bytes, with
# tolvane's ratio to it. It prints figures; it asserts nothing.
#
#   bench/compare.sh                 uses build/release (configured and built when missing)
#   TOLVANE_CLI=path bench/compare.sh
#   PAIRS=3 BIG_MIB=1024 SLOW_MIB=256 SCENARIOS="full throttled" bench/compare.sh
#   SCENARIOS=slowrange SLOW_MIB="128 256 1024" RATE_MIB=4 bench/compare.sh
#                                    one slow range beside all fast, at each size
#   SCENARIOS=slowresume SLOW_MIB=128 RATE_MIB=4 TAIL_KIB=384 bench/compare.sh
#                                    a slow tail, uninterrupted and killed after its first cut
#   SCENARIOS=large LARGE_GIB=5 bench/compare.sh   a sparse file past 4 GiB with random windows,
#                                                  one pair, compared whole
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
pairs=${PAIRS:-3}
big_mib=${BIG_MIB:-1024}
slow_sizes=${SLOW_MIB:-256}
slow_mib=${slow_sizes%% *}
rate_kib=$(( ${RATE_MIB:-4} * 1024 ))
tail_kib=${TAIL_KIB:-384}
large_gib=${LARGE_GIB:-5}
scenarios=${SCENARIOS:-"full throttled"}
source "$root/bench/nginx.sh"
cli=${TOLVANE_CLI:-$root/build/release/app/tolvane-cli}

if [ ! -x "$cli" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_BENCH=ON \
    -DTOLVANE_BUILD_UI=OFF >/dev/null
  cmake --build "$build" -j2 --target tolvane-cli >/dev/null
  cli="$build/app/tolvane-cli"
fi
# The runs happen in other folders: a path given relative to here must still name the program.
cli=$(realpath "$cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-compare.XXXXXX")
cleanup() {
  bench_nginx_stop
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/slow" "$work/www/even" "$work/www/slowrange" "$work/www/slowtail" \
  "$work/nginx" "$work/out"
[[ " $scenarios " == *" full "* ]] && head -c $((big_mib * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"
[[ " $scenarios " == *" throttled "* ]] &&
  head -c $((slow_mib * 1024 * 1024)) /dev/urandom >"$work/www/slow/slow.bin"

# A regular expression for the decimal numbers from lo to hi, both included.
number_range_regex() {
  python3 - "$1" "$2" <<'PY'
import sys

def parts(lo, hi):
    # Split [lo, hi] into runs that share a prefix and end in whole digit spans.
    if lo > hi:
        return []
    a, b = str(lo), str(hi)
    if len(a) < len(b):
        return parts(lo, 10 ** len(a) - 1) + parts(10 ** len(a), hi)
    if a == b:
        return [a]
    i = 0
    while a[i] == b[i]:
        i += 1
    head, rest = a[:i], len(a) - i - 1
    if a[i + 1:] == "0" * rest and b[i + 1:] == "9" * rest:
        return [head + "[%s-%s]" % (a[i], b[i]) + "[0-9]" * rest]
    out = []
    low_top = int(head + a[i] + "9" * rest)
    out += parts(lo, low_top)
    if int(a[i]) + 1 <= int(b[i]) - 1:
        out.append(head + "[%d-%d]" % (int(a[i]) + 1, int(b[i]) - 1) + "[0-9]" * rest)
    out += parts(int(head + b[i] + "0" * rest), hi)
    return out

print("|".join(parts(int(sys.argv[1]), int(sys.argv[2]))))
PY
}

# Per size: one file, served at even rates, with the last eighth's own request slow, and with
# every request into the first half of the last eighth slow. The last eighth's request begins at
# seven eighths (the file splits into eight equal ranges).
slowrange_starts=
slowtail_regex=
for mib in $slow_sizes; do
  [[ " $scenarios " == *" slowrange "* || " $scenarios " == *" slowresume "* ]] || break
  head -c $((mib * 1024 * 1024)) /dev/urandom >"$work/www/even/slow-$mib.bin"
  ln "$work/www/even/slow-$mib.bin" "$work/www/slowrange/slow-$mib.bin"
  ln "$work/www/even/slow-$mib.bin" "$work/www/slowtail/slow-$mib.bin"
  start=$((mib * 1024 * 1024 / 8 * 7))
  slowrange_starts+="${slowrange_starts:+|}$start"
  slowtail_regex+="${slowtail_regex:+|}$(number_range_regex "$start" $((start + mib * 1024 * 1024 / 16 - 1)))"
done
if [[ " $scenarios " == *" large "* ]]; then
  # Holes read as zeros; random 2 MiB windows centred on every sixteenth of the file (the part
  # boundaries among them), on 2^31 and 2^32, and at both ends make a misplaced byte show in the
  # whole-file comparison.
  size_mib=$((large_gib << 10))
  truncate -s $((large_gib << 30)) "$work/www/large.img"
  centres="$(seq -s ' ' $((size_mib / 16)) $((size_mib / 16)) $((size_mib - 1))) 2048 4096"
  for centre in 1 $centres $((size_mib - 1)); do
    [ "$centre" -lt "$size_mib" ] || continue
    dd if=/dev/urandom of="$work/www/large.img" bs=64K count=32 conv=notrunc status=none \
      seek=$(( (centre - 1) * 16 ))
  done
fi

bench_nginx_start "$work/www" "$work/nginx" \
  "location /slow/ { limit_rate 8m; } location /even/ { limit_rate ${rate_kib}k; }
   location /slowrange/ { limit_rate \$range_rate; } location /slowtail/ { limit_rate \$tail_rate; }" \
  "map \$http_range \$range_rate { \"~^bytes=(${slowrange_starts:-x})-\" $((rate_kib / 4))k; default ${rate_kib}k; }
   map \$http_range \$tail_rate { \"~^bytes=(${slowtail_regex:-x})-\" ${tail_kib}k; default ${rate_kib}k; }"
port=$bench_nginx_port
log="$work/nginx/access.log"

# Page cache warm, so neither tool pays for the server's disk.
cat "$work/www/"*.bin "$work/www/slow/"*.bin "$work/www/even/"*.bin >/dev/null 2>&1 || true

# One run: prints "wall cpu rss_kib bytes_sent identical to_completed synced". to_completed is the
# time until tolvane-cli reports the entry Completed (its state lines, stamped as they come); the
# process may go on a little after that, removing the tracking set. synced
# is, for curl, its wall time plus that of a sync of the file it wrote (for tolvane, its wall).
run_one() {
  local tool=$1 path=$2 source=$3
  local out="$work/out/$tool"
  rm -rf "$out"
  mkdir -p "$out"
  local file="$out/$(basename "$path")"
  local url="http://127.0.0.1:$port$path"
  local before
  before=$(wc -l <"$log")
  # Whatever earlier runs left dirty goes to disk now, outside every measurement.
  sync
  local began=$EPOCHREALTIME
  local status=0
  local synced=
  case $tool in
    curl)
      /usr/bin/time -q -f "%e %U %S %M" -o "$work/time" curl -s -o "$file" "$url" || status=$?
      local sync_began=$EPOCHREALTIME
      sync -d "$file" || status=$?
      synced=$(awk -v a="$sync_began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
      ;;
    dd)
      # The disk's own durable write of the same bytes, from the page cache.
      /usr/bin/time -q -f "%e %U %S %M" -o "$work/time" \
        dd if="$source" of="$file" bs=1M conv=fdatasync status=none || status=$?
      ;;
    tolvane)
      (cd "$out" && TOLVANE_HOME="$out" /usr/bin/time -q -f "%e %U %S %M" -o "$work/time" \
        stdbuf -oL "$cli" --dir "$out" "$url" 2>"$work/cli.err" |
        while IFS= read -r line; do echo "$EPOCHREALTIME $line"; done >"$work/stamps") || status=$?
      ;;
  esac
  # nginx logs a request when it has finished with it.
  sleep 0.5
  local sent
  sent=$(tail -n +"$((before + 1))" "$log" | awk -v p="$path" '$1 == p { s += $3 } END { print s + 0 }')
  local identical=no
  if [ "$status" = 0 ] && cmp -s "$file" "$source"; then identical=yes; fi
  read -r wall user sys rss <"$work/time"
  local cpu
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.2f", u + s }')
  local done_at=$wall
  if [ "$tool" = tolvane ]; then
    done_at=$(awk -v b="$began" '$2 == "Completed" { printf "%.2f", $1 - b; found = 1; exit }
      END { if (!found) print "nan" }' "$work/stamps")
    synced=$wall
  else
    synced=$(awk -v w="$wall" -v s="$synced" 'BEGIN { printf "%.2f", w + s }')
  fi
  echo "$wall $cpu $rss $sent $identical $done_at $synced"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

scenario() {
  local name=$1 path=$2 source=$3 ceiling=$4 with_dd=${5:-}
  local size
  size=$(stat -c %s "$source")
  local tools="curl tolvane"
  [ -n "$with_dd" ] && tools="curl tolvane dd"
  local tool
  for tool in $tools; do : >"$work/$tool.runs"; done
  run_one curl "$path" "$source" >/dev/null
  run_one tolvane "$path" "$source" >/dev/null
  for _ in $(seq "$pairs"); do
    for tool in $tools; do run_one "$tool" "$path" "$source" >>"$work/$tool.runs"; done
  done
  echo "== $name: $((size / 1024 / 1024)) MiB, $pairs pairs after a warm-up, medians =="
  printf "%-10s %10s %8s %8s %9s %12s %s\n" tool "to done s" "wall s" "cpu s" "rss MiB" "sent/size" identical
  dd_wall=0
  for tool in $tools; do
    local f="$work/$tool.runs"
    local wall cpu rss sent same done_at synced
    wall=$(cut -d' ' -f1 "$f" | median)
    done_at=$(cut -d' ' -f6 "$f" | median)
    synced=$(cut -d' ' -f7 "$f" | median)
    cpu=$(cut -d' ' -f2 "$f" | median)
    rss=$(cut -d' ' -f3 "$f" | median)
    sent=$(cut -d' ' -f4 "$f" | median)
    same=$(awk '$5 != "yes" { bad++ } END { print bad ? "NO (" bad " of " NR ")" : "yes" }' "$f")
    eval "${tool}_wall=$wall ${tool}_cpu=$cpu ${tool}_done=$done_at ${tool}_synced=$synced"
    local rss_mib ratio
    rss_mib=$(awk -v r="$rss" 'BEGIN { printf "%.1f", r / 1024 }')
    ratio=$(awk -v s="$sent" -v z="$size" 'BEGIN { printf "%.4f", s / z }')
    printf "%-10s %10s %8s %8s %9s %12s %s\n" "$tool" "$done_at" "$wall" "$cpu" "$rss_mib" "$ratio" "$same"
    if [ "$tool" = curl ]; then
      printf "%-10s %10s %8s %8s %9s %12s %s\n" "curl+sync" "$synced" "$synced" "$cpu" "$rss_mib" "$ratio" "$same"
    fi
  done
  awk -v tw="$tolvane_wall" -v td="$tolvane_done" -v cw="$curl_wall" -v cs="$curl_synced" \
    -v tc="$tolvane_cpu" -v cc="$curl_cpu" -v ceil="$ceiling" -v dw="$dd_wall" 'BEGIN {
    printf "tolvane/curl: wall %.2f x, to done %.2f x, cpu %.2f x\n", tw / cw, td / cw, (cc > 0 ? tc / cc : 0)
    printf "tolvane/(curl+sync): wall %.2f x, to done %.2f x", tw / cs, td / cs
    if (dw > 0) printf "\ntolvane/(dd conv=fdatasync): wall %.2f x, to done %.2f x", tw / dw, td / dw
    if (ceil > 0) printf "\ntolvane/ceiling (%.2f s): wall %.3f x, to done %.3f x", ceil, tw / ceil, td / ceil
    printf "\n"
  }'
  echo
}

# tolvane alone, all ranges fast and one range slow taking turns; median wall and to-done times.
slow_range() {
  local mib=$1
  local source="$work/www/even/slow-$mib.bin"
  : >"$work/fast.runs"
  : >"$work/oneslow.runs"
  run_one tolvane "/even/slow-$mib.bin" "$source" >/dev/null
  for _ in $(seq "$pairs"); do
    run_one tolvane "/even/slow-$mib.bin" "$source" >>"$work/fast.runs"
    run_one tolvane "/slowrange/slow-$mib.bin" "$source" >>"$work/oneslow.runs"
  done
  echo "== one slow range: $mib MiB, $((rate_kib / 1024)) MiB/s per connection, the last eighth's request at $((rate_kib / 4)) KiB/s, $pairs pairs =="
  printf "%-10s %8s %10s %12s %s\n" case "wall s" "to done s" "sent/size" identical
  local size
  size=$(stat -c %s "$source")
  local c
  for c in fast oneslow; do
    local f="$work/$c.runs"
    local wall done_at sent same
    wall=$(cut -d' ' -f1 "$f" | median)
    done_at=$(cut -d' ' -f6 "$f" | median)
    sent=$(cut -d' ' -f4 "$f" | median)
    same=$(awk '$5 != "yes" { bad++ } END { print bad ? "NO (" bad " of " NR ")" : "yes" }' "$f")
    eval "${c}_wall=$wall ${c}_done=$done_at"
    printf "%-10s %8s %10s %12.4f %s\n" "$c" "$wall" "$done_at" \
      "$(awk -v s="$sent" -v z="$size" 'BEGIN { print s / z }')" "$same"
  done
  awk -v sw="$oneslow_wall" -v fw="$fast_wall" -v sd="$oneslow_done" -v fd="$fast_done" 'BEGIN {
    printf "one slow / all fast: wall %.2f x, to done %.2f x (without cutting: about 4 x)\n", sw / fw, sd / fd
  }'
  echo
}

# One slow-tail run killed with SIGKILL as soon as its trace shows the first cut, then the same
# command again to its end: prints "first_s second_s total_s bytes_sent identical".
killed_run() {
  local path=$1 source=$2
  local out="$work/out/killed"
  rm -rf "$out"
  mkdir -p "$out"
  local file="$out/$(basename "$path")"
  local url="http://127.0.0.1:$port$path"
  local before
  before=$(wc -l <"$log")
  sync
  local began=$EPOCHREALTIME
  (cd "$out" && TOLVANE_HOME="$out" TOLVANE_DEBUG_LOG="$out/trace.log" exec "$cli" --dir "$out" "$url" \
    >/dev/null 2>&1) &
  local pid=$!
  local cut=no
  while kill -0 "$pid" 2>/dev/null; do
    if grep -q " cut at " "$out/trace.log" 2>/dev/null; then
      kill -9 "$pid" 2>/dev/null || true
      cut=yes
      break
    fi
    sleep 0.02
  done
  wait "$pid" 2>/dev/null || true
  local first
  first=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  [ "$cut" = yes ] || echo "warning: the first run ended without a cut" >&2
  local status=0
  local second_began=$EPOCHREALTIME
  (cd "$out" && TOLVANE_HOME="$out" "$cli" --dir "$out" "$url" >/dev/null 2>&1) || status=$?
  local second
  second=$(awk -v a="$second_began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  sleep 0.5
  local sent
  sent=$(tail -n +"$((before + 1))" "$log" | awk -v p="$path" '$1 == p { s += $3 } END { print s + 0 }')
  local identical=no
  if [ "$status" = 0 ] && cmp -s "$file" "$source"; then identical=yes; fi
  echo "$first $second $(awk -v a="$first" -v b="$second" 'BEGIN { printf "%.2f", a + b }') $sent $identical"
}

# The slow tail uninterrupted and killed after its first cut, taking turns; medians.
slow_resume() {
  local mib=$1
  local source="$work/www/even/slow-$mib.bin"
  local path="/slowtail/slow-$mib.bin"
  : >"$work/whole.runs"
  : >"$work/killed.runs"
  run_one tolvane "$path" "$source" >/dev/null
  for _ in $(seq "$pairs"); do
    run_one tolvane "$path" "$source" >>"$work/whole.runs"
    killed_run "$path" "$source" >>"$work/killed.runs"
  done
  local size
  size=$(stat -c %s "$source")
  local whole whole_sent whole_same killed first second killed_sent killed_same
  whole=$(cut -d' ' -f1 "$work/whole.runs" | median)
  whole_sent=$(cut -d' ' -f4 "$work/whole.runs" | median)
  whole_same=$(awk '$5 != "yes" { bad++ } END { print bad ? "NO (" bad " of " NR ")" : "yes" }' "$work/whole.runs")
  first=$(cut -d' ' -f1 "$work/killed.runs" | median)
  second=$(cut -d' ' -f2 "$work/killed.runs" | median)
  killed=$(cut -d' ' -f3 "$work/killed.runs" | median)
  killed_sent=$(cut -d' ' -f4 "$work/killed.runs" | median)
  killed_same=$(awk '$5 != "yes" { bad++ } END { print bad ? "NO (" bad " of " NR ")" : "yes" }' "$work/killed.runs")
  echo "== slow tail resumed: $mib MiB, $((rate_kib / 1024)) MiB/s per connection, the first half of the last eighth at $tail_kib KiB/s, $pairs pairs =="
  printf "%-14s %8s %8s %8s %12s %s\n" case "run 1 s" "run 2 s" "total s" "sent/size" identical
  printf "%-14s %8s %8s %8s %12.4f %s\n" uninterrupted "$whole" - "$whole" \
    "$(awk -v s="$whole_sent" -v z="$size" 'BEGIN { print s / z }')" "$whole_same"
  printf "%-14s %8s %8s %8s %12.4f %s\n" "killed, again" "$first" "$second" "$killed" \
    "$(awk -v s="$killed_sent" -v z="$size" 'BEGIN { print s / z }')" "$killed_same"
  awk -v k="$killed" -v w="$whole" 'BEGIN { printf "killed and resumed / uninterrupted: %.2f x\n", k / w }'
  echo
}

echo "load before: $(uptime)"
for s in $scenarios; do
  case $s in
    full) scenario "full speed" /big.bin "$work/www/big.bin" 0 with-dd ;;
    throttled)
      scenario "8 MiB/s per connection" /slow/slow.bin "$work/www/slow/slow.bin" \
        "$(awk -v m="$slow_mib" 'BEGIN { print m / 64 }')"
      ;;
    large) pairs=1 scenario "sparse, past 4 GiB" /large.img "$work/www/large.img" 0 ;;
    slowrange) for mib in $slow_sizes; do slow_range "$mib"; done ;;
    slowresume) for mib in $slow_sizes; do slow_resume "$mib"; done ;;
  esac
done
echo "load after: $(uptime)"
