#!/usr/bin/env bash
# Several downloads at once. nginx on 127.0.0.1 serves three files behind a limit per connection
# (LIMIT, 1m: a server that holds each connection to 1 MiB/s); tolvane-cli fetches all three
# with -j 1 and with -j 3, in turn, PAIRS times. Printed for each run: wall time, whether every
# file is identical, the most connections nginx had open at one moment, and whether the three
# files' requests overlapped (from nginx's own log: end time and duration of each request).
# Then one -j 3 run under a client limit (CLIENT_LIMIT MiB/s for all three together), sampled
# four times a second, with the rate over every 10-s window and the largest deviation.
# It prints figures; it asserts nothing.
#
#   bench/at_once.sh              uses build/release (configured and built when missing)
#   TOLVANE_CLI=path FILE_MIB=48 PAIRS=3 CLIENT_LIMIT=6 bench/at_once.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
file_mib=${FILE_MIB:-48}
pairs=${PAIRS:-3}
limit=${LIMIT:-1m}
client_limit=${CLIENT_LIMIT:-6}
cli=${TOLVANE_CLI:-$root/build/release/app/tolvane-cli}
source "$root/bench/nginx.sh"

if [ ! -x "$cli" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_UI=OFF \
    -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j2 --target tolvane-cli >/dev/null
  cli="$build/app/tolvane-cli"
fi
cli=$(realpath "$cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-at-once.XXXXXX")
cleanup() {
  bench_nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
for name in a b c; do head -c $((file_mib * 1024 * 1024)) /dev/urandom >"$work/www/$name.bin"; done
cat "$work"/www/*.bin >/dev/null
bench_nginx_start "$work/www" "$work/nginx" \
  "limit_rate $limit; access_log $work/nginx/requests.log timed;" \
  "log_format timed '\$msec \$request_time \$connection \$request_uri';"
urls=()
for name in a b c; do urls+=("http://127.0.0.1:$bench_nginx_port/$name.bin"); done

# From the request log (one line per request at its end: end time, seconds, connection, path):
# the most connections open at one moment (a connection is open from its first request's start
# to its last one's end) and whether every file had a request running while each other did.
cat >"$work/overlap.py" <<'PY'
import sys
spans, files = {}, {}
for line in open(sys.argv[1]):
    end, took, conn, uri = line.split()[:4]
    end, took = float(end), float(took)
    a, b = spans.get(conn, (end - took, end))
    spans[conn] = (min(a, end - took), max(b, end))
    a, b = files.get(uri, (end - took, end))
    files[uri] = (min(a, end - took), max(b, end))
edges = sorted([(a, 1) for a, _ in spans.values()] + [(b, -1) for _, b in spans.values()],
               key=lambda e: (e[0], e[1]))
most = now = 0
for _, step in edges:
    now += step
    most = max(most, now)
overlap = max(a for a, _ in files.values()) < min(b for _, b in files.values()) if files else False
print(most, "yes" if overlap else "no")
PY

# Runs tolvane-cli on the three URLs with the given options; prints "wall identical".
run_once() {
  local out="$work/out"
  rm -rf "$out"
  mkdir -p "$out"
  : >"$work/nginx/requests.log"
  local began=$EPOCHREALTIME
  (cd "$out" && TOLVANE_HOME="$out" "$cli" --dir "$out" "$@" "${urls[@]}" >/dev/null 2>"$work/cli.err") || true
  local wall
  wall=$(awk -v n="$EPOCHREALTIME" -v b="$began" 'BEGIN { printf "%.2f", n - b }')
  local same=yes
  for name in a b c; do cmp -s "$out/$name.bin" "$work/www/$name.bin" || same=no; done
  echo "$wall $same"
}

echo "load before: $(uptime)"
echo "== three files of $file_mib MiB, nginx limit_rate $limit per connection, $pairs pairs =="
printf "%-6s %-5s %8s %10s %17s %17s\n" jobs round "wall s" identical "most connections" "files overlapped"
declare -A walls
for round in $(seq "$pairs"); do
  for jobs in 1 3; do
    read -r wall same < <(run_once -j "$jobs")
    read -r most overlapped < <(python3 "$work/overlap.py" "$work/nginx/requests.log")
    walls[$jobs]+="$wall "
    printf "%-6s %-5s %8s %10s %17s %17s\n" "-j $jobs" "$round" "$wall" "$same" "$most" "$overlapped"
  done
done
median() { tr ' ' '\n' | grep . | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
m1=$(echo "${walls[1]}" | median)
m3=$(echo "${walls[3]}" | median)
echo "median wall: -j 1 $m1 s, -j 3 $m3 s, ratio $(awk -v a="$m3" -v b="$m1" 'BEGIN { printf "%.3f", a / b }')"

echo
echo "== -j 3 under --limit-rate ${client_limit}M for all three; 10-s windows from 2 s on, every 0.5 s =="
out="$work/out"
rm -rf "$out"
mkdir -p "$out"
(cd "$out" && TOLVANE_HOME="$out" exec "$cli" --dir "$out" -j 3 --limit-rate "${client_limit}M" "${urls[@]}" \
  >/dev/null 2>"$work/cli.err") &
pid=$!
began=$EPOCHREALTIME
: >"$work/samples"
while kill -0 "$pid" 2>/dev/null; do
  now=$EPOCHREALTIME
  # What the client has written so far (the data files' lengths are reserved at their start).
  bytes=$(awk '$1 == "wchar:" { print $2 }' "/proc/$pid/io" 2>/dev/null || true)
  [ -n "$bytes" ] || break
  awk -v n="$now" -v b="$began" -v x="$bytes" 'BEGIN { printf "%.3f %d\n", n - b, x }' >>"$work/samples"
  sleep 0.25
done
wait "$pid" || true
same=yes
for name in a b c; do cmp -s "$out/$name.bin" "$work/www/$name.bin" || same=no; done
printf "%8s %11s %9s %9s %12s %10s\n" windows "mean MiB/s" min max "worst dev %" identical
read -r count mean low high worst < <(python3 "$root/bench/rates.py" "$work/samples" windows "$client_limit")
printf "%8s %11s %9s %9s %12s %10s\n" "$count" "$mean" "$low" "$high" "$worst" "$same"
echo "load after: $(uptime)"
