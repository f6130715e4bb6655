#!/usr/bin/env bash
# How much free space a download needs: a 100 MiB file fetched by `tolvane-cli` (and by `curl -o`
# for comparison) onto small tmpfs mounts of our own, from an nginx of our own on 127.0.0.1. On
# 105 MiB the file must complete; on 50 MiB tolvane must end at once with the reason and without
# fetching the file (nginx's bytes sent are shown). Needs root for the mounts; prints figures and
# asserts nothing.
#
#   bench/free_space.sh                 uses build/release (configured and built when missing)
#   TOLVANE_CLI=path FILE_MIB=100 SIZES="105 50" bench/free_space.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
file_mib=${FILE_MIB:-100}
sizes=${SIZES:-"105 50"}
source "$root/bench/nginx.sh"
cli=${TOLVANE_CLI:-$root/build/release/app/tolvane-cli}

if [ "$(id -u)" != 0 ]; then
  echo "free_space: mounting tmpfs needs root; nothing measured" >&2
  exit 0
fi
if [ ! -x "$cli" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_BENCH=ON \
    -DTOLVANE_BUILD_UI=OFF >/dev/null
  cmake --build "$build" -j2 --target tolvane-cli >/dev/null
  cli="$build/app/tolvane-cli"
fi
cli=$(realpath "$cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-space.XXXXXX")
mounts=()
cleanup() {
  bench_nginx_stop
  for m in "${mounts[@]}"; do umount "$m" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/nginx"
head -c $((file_mib * 1024 * 1024)) /dev/urandom >"$work/www/file.bin"
bench_nginx_start "$work/www" "$work/nginx" ""
url="http://127.0.0.1:$bench_nginx_port/file.bin"
log="$work/nginx/access.log"

sent() { awk '{ s += $3 } END { print s + 0 }' "$log"; }

printf '%-8s %-8s %-10s %8s %12s  %s\n' tool "free" result "wall s" "bytes sent" reason
for size in $sizes; do
  for tool in tolvane curl; do
    disk="$work/disk-$tool-$size"
    mkdir -p "$disk"
    mount -t tmpfs -o "size=${size}m" tmpfs "$disk"
    mounts+=("$disk")
    : >"$log"
    start=$(date +%s.%N)
    if [ "$tool" = tolvane ]; then
      "$cli" --dir "$disk" "$url" >"$work/out" 2>"$work/err" && rc=0 || rc=$?
    else
      curl -sS -o "$disk/file.bin" "$url" 2>"$work/err" && rc=0 || rc=$?
    fi
    end=$(date +%s.%N)
    if [ "$rc" = 0 ] && cmp -s "$disk/file.bin" "$work/www/file.bin"; then
      result=completed
    else
      result="failed($rc)"
    fi
    reason=$(grep -o 'needs [^"]*\|No space left on device\|Failure writing output[^"]*' "$work/err" | head -1 || true)
    printf '%-8s %-8s %-10s %8.2f %12s  %s\n' "$tool" "${size}M" "$result" \
      "$(echo "$end - $start" | bc)" "$(sent)" "$reason"
    umount "$disk"
    mounts=("${mounts[@]:0:${#mounts[@]}-1}")
  done
done
