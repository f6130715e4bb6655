#!/usr/bin/env bash
# Many small files in one call: COUNT files of SIZE_KIB KiB from an nginx of our own on 127.0.0.1,
# fetched by one `tolvane-cli` run with all the URLs and by one `wget -i` run of the same list.
# After a warm-up the two take turns (PAIRS pairs), each run after an untimed `sync`. Per tool it
# prints the median wall time, the requests and the TCP connections nginx saw per run (its
# $connection numbers) and whether every file came out identical. It prints figures; it asserts
# nothing.
#
#   bench/small_files.sh             uses build/release (configured and built when missing)
#   TOLVANE_CLI=path COUNT=100 SIZE_KIB=64 PAIRS=3 bench/small_files.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
count=${COUNT:-100}
size_kib=${SIZE_KIB:-64}
pairs=${PAIRS:-3}
source "$root/bench/nginx.sh"
cli=${TOLVANE_CLI:-$root/build/release/app/tolvane-cli}

if [ ! -x "$cli" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_BENCH=ON \
    -DTOLVANE_BUILD_UI=OFF >/dev/null
  cmake --build "$build" -j2 --target tolvane-cli >/dev/null
  cli="$build/app/tolvane-cli"
fi
cli=$(realpath "$cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-small.XXXXXX")
cleanup() {
  bench_nginx_stop
  [ -n "${KEEP:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/nginx" "$work/out"
for i in $(seq -w 1 "$count"); do head -c $((size_kib * 1024)) /dev/urandom >"$work/www/f$i.bin"; done
cat "$work/www/"*.bin >/dev/null

bench_nginx_start "$work/www" "$work/nginx" "" \
  "log_format conns '\$connection \$request_uri'; access_log $work/nginx/conns.log conns;"
log="$work/nginx/conns.log"
: >"$work/urls"
for i in $(seq -w 1 "$count"); do echo "http://127.0.0.1:$bench_nginx_port/f$i.bin" >>"$work/urls"; done

# One run: prints "wall requests connections identical".
run_one() {
  local tool=$1
  local out="$work/out/$tool"
  rm -rf "$out"
  mkdir -p "$out"
  local before
  before=$(wc -l <"$log")
  sync
  local status=0
  local began=$EPOCHREALTIME
  case $tool in
    wget)
      wget -q -i "$work/urls" -P "$out" || status=$?
      ;;
    tolvane)
      mapfile -t urls <"$work/urls"
      (cd "$out" && TOLVANE_HOME="$out" "$cli" --dir "$out" "${urls[@]}" >/dev/null \
        2>"$work/cli.err") || status=$?
      ;;
  esac
  local wall
  wall=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.3f", b - a }')
  # nginx logs a request when it has finished with it.
  sleep 0.5
  local requests connections
  requests=$(tail -n +"$((before + 1))" "$log" | wc -l)
  connections=$(tail -n +"$((before + 1))" "$log" | awk '{ print $1 }' | sort -u | wc -l)
  local identical=yes
  [ "$status" = 0 ] || identical=no
  for f in "$work/www/"*.bin; do
    cmp -s "$f" "$out/$(basename "$f")" || identical=no
  done
  echo "$wall $requests $connections $identical"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

: >"$work/wget.runs"
: >"$work/tolvane.runs"
run_one wget >/dev/null
run_one tolvane >/dev/null
for _ in $(seq "$pairs"); do
  run_one wget >>"$work/wget.runs"
  run_one tolvane >>"$work/tolvane.runs"
done
echo "== $count files of $size_kib KiB in one call, $pairs pairs after a warm-up, medians =="
printf "%-8s %8s %9s %12s %s\n" tool "wall s" requests connections identical
for tool in wget tolvane; do
  f="$work/$tool.runs"
  wall=$(cut -d' ' -f1 "$f" | median)
  requests=$(cut -d' ' -f2 "$f" | median)
  connections=$(cut -d' ' -f3 "$f" | median)
  same=$(awk '$4 != "yes" { bad++ } END { print bad ? "NO (" bad " of " NR ")" : "yes" }' "$f")
  eval "${tool}_wall=$wall"
  printf "%-8s %8s %9s %12s %s\n" "$tool" "$wall" "$requests" "$connections" "$same"
done
awk -v t="$tolvane_wall" -v w="$wget_wall" 'BEGIN { printf "tolvane/wget: wall %.2f x\n", t / w }'
