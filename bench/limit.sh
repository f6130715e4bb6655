#!/usr/bin/env bash
# How well tolvane-cli keeps to a speed limit. nginx on 127.0.0.1 serves 256 MiB at full speed;
# tolvane-cli fetches it under limits of 1, 4 and 16 MiB/s, once over eight connections and once
# over one (a second path that refuses ranges). The client's own bytes (the part files or the
# target growing, sampled four times a second) give the rate over every 10-second window that
# starts 2 s or more into the run, and the largest deviation from the limit. Then one run whose
# limit is changed through --limit-file while it runs (4 -> 1 -> 16 MiB/s), with the rate of each
# second and how long each change took to show.
# It prints figures; it asserts nothing.
#
#   bench/limit.sh                   uses build/release (configured and built when missing)
#   TOLVANE_CLI=path LIMITS="1 4 16" RUN_SECONDS=24 bench/limit.sh   (LIMITS="": the change only)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
limits=${LIMITS-"1 4 16"}
run_seconds=${RUN_SECONDS:-24}
size_mib=${SIZE_MIB:-256}
nginx=${NGINX:-/usr/sbin/nginx}
cli=${TOLVANE_CLI:-$root/build/release/app/tolvane-cli}

if [ ! -x "$cli" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_UI=OFF \
    -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j2 --target tolvane-cli >/dev/null
  cli="$build/app/tolvane-cli"
fi
cli=$(realpath "$cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-limit.XXXXXX")
nginx_pid=
cleanup() {
  if [ -n "$nginx_pid" ]; then kill "$nginx_pid" 2>/dev/null || true; wait "$nginx_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/whole" "$work/nginx"
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$work/www/file.bin"
ln "$work/www/file.bin" "$work/www/whole/file.bin"
cat "$work/www/file.bin" >/dev/null

# The second path answers every request whole (no ranges), so the client uses one connection.
cat >"$work/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
$([ "$(id -u)" = 0 ] && echo "user root;")
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:PORT;
    root $work/www;
    location /whole/ { max_ranges 0; }
  }
}
CONF

port=
for _ in $(seq 20); do
  candidate=$((20000 + RANDOM % 20000))
  sed "s/PORT/$candidate/" "$work/nginx/nginx.conf" >"$work/nginx/run.conf"
  rm -f "$work/nginx/nginx.pid"
  "$nginx" -p "$work/nginx" -c "$work/nginx/run.conf" -e "$work/nginx/error.log" &
  nginx_pid=$!
  for _ in $(seq 30); do [ -s "$work/nginx/nginx.pid" ] && break; sleep 0.1; done
  if [ -s "$work/nginx/nginx.pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then port=$candidate; break; fi
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
done
[ -n "$port" ] || { echo "nginx did not start; see $work/nginx/error.log" >&2; exit 1; }

# Runs tolvane-cli on a path for run_seconds (or until done) with the given options, writing
# "seconds bytes" samples to $work/samples. Bytes are what the client has written so far
# (wchar of /proc/PID/io: the data file, whose length is reserved at the start, plus a few
# tracking lines), until the file is whole.
run_sampled() {
  local path=$1
  shift
  local out="$work/out"
  rm -rf "$out"
  mkdir -p "$out"
  (cd "$out" && TOLVANE_HOME="$out" exec "$cli" --dir "$out" "$@" "http://127.0.0.1:$port$path" \
    >/dev/null 2>"$work/cli.err") &
  local pid=$!
  local began=$EPOCHREALTIME
  : >"$work/samples"
  while kill -0 "$pid" 2>/dev/null; do
    local now bytes
    now=$EPOCHREALTIME
    bytes=$(awk '$1 == "wchar:" { print $2 }' "/proc/$pid/io" 2>/dev/null || true)
    [ -n "$bytes" ] || break
    [ "$bytes" -ge $((size_mib * 1024 * 1024)) ] && break
    awk -v n="$now" -v b="$began" -v x="$bytes" 'BEGIN { printf "%.3f %d\n", n - b, x }' >>"$work/samples"
    # A change of the limit due by now ("seconds:RATE" words in $changes) is written to the
    # limit file, and its time noted in $work/changes.
    if [ -n "${changes:-}" ]; then
      local due=${changes%% *}
      if awk -v n="$now" -v b="$began" -v d="${due%%:*}" 'BEGIN { exit !(n - b >= d) }'; then
        echo "${due#*:}" >"$work/limit.new"
        mv "$work/limit.new" "$work/limit"
        awk -v n="$EPOCHREALTIME" -v b="$began" -v r="${due#*:}" 'BEGIN { printf "%.3f %s\n", n - b, r }' >>"$work/changes"
        [ "$changes" = "$due" ] && changes= || changes=${changes#* }
      fi
    fi
    if awk -v n="$now" -v b="$began" -v r="$run_seconds" 'BEGIN { exit !(n - b >= r) }'; then break; fi
    sleep 0.25
  done
  kill -INT "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# The figures from the samples come from bench/rates.py.
echo "load before: $(uptime)"
echo "== ${size_mib} MiB from nginx at full speed, ${run_seconds} s per run; 10-s windows from 2 s on, every 0.5 s =="
printf "%-10s %-12s %8s %11s %9s %9s %12s\n" limit connections windows "mean MiB/s" min max "worst dev %"
for limit in $limits; do
  for mode in eight one; do
    path=/file.bin
    [ "$mode" = one ] && path=/whole/file.bin
    run_sampled "$path" --limit-rate "${limit}M"
    read -r count mean low high worst < <(python3 "$root/bench/rates.py" "$work/samples" windows "$limit")
    printf "%-10s %-12s %8s %11s %9s %9s %12s\n" "${limit} MiB/s" "$mode" "$count" "$mean" "$low" "$high" "$worst"
  done
done

echo
echo "== one run over eight connections, the limit changed through --limit-file: 4 MiB/s, at 8 s 1 MiB/s, at 16 s 16 MiB/s =="
echo 4M >"$work/limit"
: >"$work/changes"
changes="8:1M 16:16M" run_seconds=26 run_sampled /file.bin --limit-file "$work/limit"
python3 "$root/bench/rates.py" "$work/samples" seconds "$work/changes"
echo "load after: $(uptime)"
