#!/usr/bin/env bash
# Many small files in one call: nginx on 127.0.0.1 serves COUNT files of SIZE_KIB KiB; tolvane-cli
# fetches all of them given on one command line, and `wget -i` the same list. Every run starts in
# an empty folder and every file is compared with the served one. Prints each run's wall time,
# the requests nginx answered, and the medians of RUNS runs (alternating, tolvane first).
# It prints figures; it asserts nothing.
#
#   bench/small_files.sh                 uses build/release (configured and built when missing)
#   TOLVANE_CLI=path COUNT=100 SIZE_KIB=64 RUNS=3 bench/small_files.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
count=${COUNT:-100}
size_kib=${SIZE_KIB:-64}
runs=${RUNS:-3}
cli=${TOLVANE_CLI:-$root/build/release/app/tolvane-cli}

if [ ! -x "$cli" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_UI=OFF \
    -DTOLVANE_BUILD_TESTS=OFF -DTOLVANE_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j2 --target tolvane-cli >/dev/null
  cli="$build/app/tolvane-cli"
fi
cli=$(realpath "$cli")

# shellcheck source=bench/nginx.sh
. "$root/bench/nginx.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-small.XXXXXX")
cleanup() {
  bench_nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/nginx" "$work/home"
urls=()
for i in $(seq 1 "$count"); do
  head -c $((size_kib * 1024)) /dev/urandom >"$work/www/f$i.bin"
done
bench_nginx_start "$work/www" "$work/nginx"
for i in $(seq 1 "$count"); do urls+=("http://127.0.0.1:$bench_nginx_port/f$i.bin"); done
printf '%s\n' "${urls[@]}" >"$work/list.txt"

# One run: wall seconds, then the requests it cost nginx; fails when a file is not the served one.
run_one() {
  local who=$1 out="$work/out"
  rm -rf "$out" "$work/home"
  mkdir -p "$out" "$work/home"
  local before
  before=$(wc -l <"$work/nginx/access.log")
  local start end
  start=$(date +%s.%N)
  if [ "$who" = tolvane ]; then
    TOLVANE_HOME="$work/home" "$cli" --dir "$out" "${urls[@]}" >/dev/null 2>"$work/err" ||
      { cat "$work/err" >&2; return 1; }
  else
    wget -q -P "$out" -i "$work/list.txt"
  fi
  end=$(date +%s.%N)
  for i in $(seq 1 "$count"); do
    cmp -s "$work/www/f$i.bin" "$out/f$i.bin" || { echo "f$i.bin differs ($who)" >&2; return 1; }
  done
  local after
  after=$(wc -l <"$work/nginx/access.log")
  echo "$(echo "$end - $start" | bc -l) $((after - before))"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "$count files of $size_kib KiB, $runs runs each; $(uptime)"
: >"$work/tolvane.txt"
: >"$work/wget.txt"
for r in $(seq 1 "$runs"); do
  read -r t q < <(run_one tolvane)
  printf 'run %d  tolvane-cli %.3f s, %d requests\n' "$r" "$t" "$q"
  echo "$t" >>"$work/tolvane.txt"
  read -r t q < <(run_one wget)
  printf 'run %d  wget -i      %.3f s, %d requests\n' "$r" "$t" "$q"
  echo "$t" >>"$work/wget.txt"
done
tm=$(median <"$work/tolvane.txt")
wm=$(median <"$work/wget.txt")
printf 'median  tolvane-cli %.3f s  wget -i %.3f s  ratio %.2f\n' "$tm" "$wm" "$(echo "$tm / $wm" | bc -l)"
