#!/usr/bin/env bash
# Two figures of how the engine waits: the most threads tolvane-cli runs while it fetches a file in
# eight parts (every connection held to 4 MiB/s so the parts run for seconds), and the CPU an idle
# window takes over a minute. It prints figures; it asserts nothing.
#
#   bench/threads_idle.sh             uses build/release (configured and built when missing)
#   BUILD=build/plain IDLE_SECONDS=60 bench/threads_idle.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${BUILD:-$root/build/release}")
idle_seconds=${IDLE_SECONDS:-60}
source "$root/bench/nginx.sh"

if [ ! -x "$build/app/tolvane-cli" ] || [ ! -x "$build/app/tolvane" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_UI=ON >/dev/null
  cmake --build "$build" -j2 --target tolvane-cli tolvane >/dev/null
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-threads.XXXXXX")
window_pid=
cleanup() {
  [ -n "$window_pid" ] && kill "$window_pid" 2>/dev/null || true
  bench_nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/slow" "$work/out" "$work/home"
head -c $((128 << 20)) /dev/urandom >"$work/www/slow/file.bin"
bench_nginx_start "$work/www" "$work/nginx" "location /slow/ { limit_rate 4m; }"

# Threads of the CLI, sampled every 20 ms while it runs.
TOLVANE_HOME="$work/home" "$build/app/tolvane-cli" --dir "$work/out" \
  "http://127.0.0.1:$bench_nginx_port/slow/file.bin" >/dev/null 2>&1 &
cli_pid=$!
most=0
while kill -0 "$cli_pid" 2>/dev/null; do
  now=$(awk '/^Threads:/ {print $2}' "/proc/$cli_pid/status" 2>/dev/null || echo 0)
  [ "${now:-0}" -gt "$most" ] && most=$now
  sleep 0.02
done
wait "$cli_pid" && status=ok || status="failed ($?)"
cmp -s "$work/www/slow/file.bin" "$work/out/file.bin" && same=identical || same=DIFFERENT
echo "eight-part download: at most $most threads in tolvane-cli; $status, $same"

# An idle window: CPU ticks (user+sys) over idle_seconds, after a few seconds to settle.
ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} TOLVANE_HOME="$work/home" HOME="$work/home" \
  "$build/app/tolvane" >/dev/null 2>&1 &
window_pid=$!
sleep 5
kill -0 "$window_pid" 2>/dev/null || { echo "the window did not stay up" >&2; exit 1; }
first=$(ticks "$window_pid")
sleep "$idle_seconds"
last=$(ticks "$window_pid")
hz=$(getconf CLK_TCK)
awk -v t=$((last - first)) -v hz="$hz" -v s="$idle_seconds" -v th="$(awk '/^Threads:/ {print $2}' "/proc/$window_pid/status")" \
  'BEGIN { printf "idle window: %.2f s of CPU in %d s = %.3f %% of a core (%d threads)\n", t / hz, s, 100 * t / hz / s, th }'
