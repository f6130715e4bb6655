#!/usr/bin/env bash
# A 100 MiB download onto a file system that barely holds it, and onto one that cannot. nginx of
# our own on 127.0.0.1 serves a random file; for each size of free space a fresh file system is
# mounted (tmpfs, or a loop-mounted ext4 made so that its free space is that size) and
# tolvane-cli, `curl -o`, wget and aria2c (one connection and eight) each fetch the file into it,
# every client onto an empty one. Per run it prints whether the file came out complete and
# identical, the exit status, how long the client took, the bytes nginx sent, what the client left
# on the disk and the reason it gave (the mount's path shows as MOUNT). It prints figures; it
# asserts nothing.
# Runs as root (mounts); installs wget and aria2 when missing.
#
#   bench/free_space.sh                        uses build/release (configured and built when missing)
#   FS=ext4 bench/free_space.sh                loop-mounted ext4 instead of tmpfs
#   FREE_MIB="150 105 50" FILE_MIB=100 CLIENTS="tolvane curl wget aria2 aria2-x8" TIMEOUT=120 \
#     TOLVANE_CLI=path bench/free_space.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
free_sizes=${FREE_MIB:-"150 105 50"}
file_mib=${FILE_MIB:-100}
fs=${FS:-tmpfs}
clients=${CLIENTS:-"tolvane curl wget aria2 aria2-x8"}
timeout_s=${TIMEOUT:-120}
source "$root/bench/nginx.sh"
cli=${TOLVANE_CLI:-$root/build/release/app/tolvane-cli}

[ "$(id -u)" = 0 ] || { echo "free_space.sh: must run as root (it mounts file systems)" >&2; exit 2; }
case $fs in tmpfs | ext4) ;; *) echo "free_space.sh: FS is tmpfs or ext4" >&2; exit 2 ;; esac

missing=
command -v wget >/dev/null || missing="$missing wget"
command -v aria2c >/dev/null || missing="$missing aria2"
[ "$fs" = ext4 ] && ! command -v mkfs.ext4 >/dev/null && missing="$missing e2fsprogs"
if [ -n "$missing" ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null 2>&1 ||
    { apt-get update -q >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing >/dev/null; }
fi

if [ ! -x "$cli" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_BENCH=ON \
    -DTOLVANE_BUILD_UI=OFF >/dev/null
  cmake --build "$build" -j4 --target tolvane-cli >/dev/null
  cli="$build/app/tolvane-cli"
fi
cli=$(realpath "$cli")

work=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-free.XXXXXX")
mnt="$work/mnt"
cleanup() {
  bench_nginx_stop
  mountpoint -q "$mnt" 2>/dev/null && umount "$mnt"
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www" "$work/nginx" "$work/home" "$mnt"
head -c $((file_mib * 1024 * 1024)) /dev/urandom >"$work/www/big.bin"
source_file="$work/www/big.bin"
bench_nginx_start "$work/www" "$work/nginx"
log="$work/nginx/access.log"
url="http://127.0.0.1:$bench_nginx_port/big.bin"
cat "$source_file" >/dev/null

avail_of() { df -B1 --output=avail "$1" | tail -1 | tr -d ' '; }

# An empty file system on $mnt whose free space is $1 MiB. ext4 keeps some of its size for its
# journal and tables: the image is made, measured and made again that much larger.
mount_free() {
  local want=$(($1 * 1024 * 1024))
  mountpoint -q "$mnt" && umount "$mnt"
  if [ "$fs" = tmpfs ]; then
    mount -t tmpfs -o "size=$want" tmpfs "$mnt"
    return
  fi
  local size=$want
  for _ in 1 2 3; do
    rm -f "$work/disk.img"
    truncate -s "$size" "$work/disk.img"
    mkfs.ext4 -q -F -m 0 "$work/disk.img" >/dev/null
    mount -o loop "$work/disk.img" "$mnt"
    local avail
    avail=$(avail_of "$mnt")
    [ "$avail" -ge "$want" ] && return
    umount "$mnt"
    size=$((size + want - avail + 1024 * 1024))
  done
  mount -o loop "$work/disk.img" "$mnt"
}

# The first line of a client's output that says why it stopped (empty when it said nothing).
reason_of() {
  local client=$1 out=$2 err=$3 line=
  case $client in
    tolvane) line=$(grep -m1 '^tolvane-cli: ' "$err" | sed 's/^tolvane-cli: //') ;;
    aria2*) line=$(grep -h -m1 -E 'Exception:|errorCode=' "$out" "$err" | sed 's/^.*Exception: //') ;;
    *) line=$(grep -h -v '^[[:space:]]*$' "$err" | tail -1) ;;
  esac
  printf '%s' "$line" | tr '\t\r' '  ' | cut -c1-110
}

# One run onto a fresh file system: prints "complete rc seconds sent used_MiB left | reason".
run_one() {
  local client=$1 free=$2
  mount_free "$free"
  local file="$mnt/big.bin" out="$work/client.out" err="$work/client.err"
  local before
  before=$(wc -l <"$log")
  sync
  local began=$EPOCHREALTIME status=0
  case $client in
    tolvane)
      (cd "$work" && TOLVANE_HOME="$work/home" timeout "$timeout_s" "$cli" --dir "$mnt" "$url") \
        >"$out" 2>"$err" || status=$?
      ;;
    curl) timeout "$timeout_s" curl -sS -o "$file" "$url" >"$out" 2>"$err" || status=$? ;;
    wget) timeout "$timeout_s" wget --no-config -nv -O "$file" "$url" >"$out" 2>"$err" || status=$? ;;
    aria2 | aria2-x8)
      local connections=1
      [ "$client" = aria2-x8 ] && connections=8
      timeout "$timeout_s" aria2c --no-conf --console-log-level=error --summary-interval=0 \
        --enable-color=false --download-result=hide -x "$connections" -s "$connections" -k1M \
        -d "$mnt" -o big.bin "$url" >"$out" 2>"$err" || status=$?
      ;;
    *) echo "free_space.sh: unknown client $client" >&2; return 1 ;;
  esac
  local seconds
  seconds=$(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }')
  # nginx logs a request when it has finished with it.
  sleep 0.5
  local sent
  sent=$(tail -n +"$((before + 1))" "$log" | awk '$1 == "/big.bin" { s += $3 } END { print s + 0 }')
  local complete=no
  if [ "$status" = 0 ] && cmp -s "$file" "$source_file"; then complete=yes; fi
  local used left
  used=$(df -B1 --output=used "$mnt" | tail -1 | tr -d ' ')
  # What stands in the folder afterwards: the target's size (or "none") and how many files beside it.
  left=$(find "$mnt" -mindepth 1 -maxdepth 1 ! -name lost+found -printf '%f %s\n' | awk '
    $1 == "big.bin" { target = $2 } $1 != "big.bin" { others++ }
    END { printf "target=%s,+%d", (target == "" ? "none" : sprintf("%.1fMiB", target / 1048576)), others }')
  # A client that completed has nothing to explain (wget's -nv names the file it saved).
  local reason=
  [ "$complete" = yes ] || reason=$(reason_of "$client" "$out" "$err")
  [ "$status" = 124 ] && reason="timed out after $timeout_s s${reason:+; $reason}"
  echo "$complete $status $seconds $sent $used $left | ${reason//$mnt/MOUNT}"
}

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
echo "tolvane-cli $cli (commit $commit); $fs; $file_mib MiB file; load before: $(uptime)"
for free in $free_sizes; do
  mount_free "$free"
  avail=$(avail_of "$mnt")
  echo
  echo "== $fs with $(awk -v a="$avail" 'BEGIN { printf "%.1f", a / 1048576 }') MiB free, $file_mib MiB file =="
  printf "%-9s %-9s %4s %8s %11s %9s %-20s %s\n" client complete rc "time s" "sent MiB" "used MiB" left reason
  for client in $clients; do
    read -r complete status seconds sent used left rest < <(run_one "$client" "$free")
    reason=${rest#|}
    reason=${reason# }
    printf "%-9s %-9s %4s %8s %11s %9s %-20s %s\n" "$client" "$complete" "$status" "$seconds" \
      "$(awk -v s="$sent" 'BEGIN { printf "%.1f", s / 1048576 }')" \
      "$(awk -v s="$used" 'BEGIN { printf "%.1f", s / 1048576 }')" "$left" "$reason"
  done
done
echo
echo "load after: $(uptime)"
