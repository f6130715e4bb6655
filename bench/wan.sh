#!/usr/bin/env bash
# tolvane-cli beside curl, wget, aria2c and axel over an emulated WAN: a delayed (optionally lossy
# or rate-limited) link between two network namespaces, nginx on one side, the clients on the
# other. The harness that builds the link, runs the clients in turn and prints the tables is not
# part of this repository: it lives in the shared folder beside the checkout
# (`../shared/bench-wan/run.sh`; BENCH_WAN names another folder) and installs the tools it lacks
# itself. This script only finds it, gives it the Release tolvane-cli and passes everything else
# through: its variables (SCENARIOS, N, RTT_MS, JITTER_MS, LINK, QUEUE_MS, LOSS, LIMIT, S1_MIB,
# S2_MIB, S3_MIB, S4_FILES, S4_KIB, SERVER_CC, CLIENTS, TIMEOUT, WAN_DIR) come from the
# environment, its arguments from ours. Runs as root (namespaces). It prints figures; it asserts
# nothing.
#
#   bench/wan.sh                                 every scenario, N=3 (about half an hour)
#   SCENARIOS="4 1 3 2 5a" N=1 bench/wan.sh      100 small files, one big file, 1 MiB/s per
#                                                connection, 0.5 % loss, HTTPS
#   RTT_MS=40 LOSS=1 SCENARIOS=2 bench/wan.sh
#   TOLVANE_CLI=path bench/wan.sh                another build (default build/release, configured
#                                                and built when missing)
#   TOLVANE_ARGS="-j 5" SCENARIOS=4 bench/wan.sh  tolvane-cli with these options before the URLs
#   bench/wan.sh clean                           what a killed run left behind
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

harness=${BENCH_WAN:-}
if [ -z "$harness" ]; then
  # The shared folder sits beside the checkout; a worktree one folder deeper finds it too.
  for candidate in "$root/../shared/bench-wan" "$root/../../shared/bench-wan"; do
    if [ -x "$candidate/run.sh" ]; then harness=$candidate; break; fi
  done
fi
if [ -z "$harness" ] || [ ! -x "$harness/run.sh" ]; then
  echo "wan.sh: no run.sh in ${harness:-../shared/bench-wan beside the checkout}; set BENCH_WAN" >&2
  exit 2
fi
harness=$(cd "$harness" && pwd)

if [ "${1:-}" = clean ]; then exec "$harness/run.sh" clean; fi

cli=${TOLVANE_CLI:-$root/build/release/app/tolvane-cli}
if [ ! -x "$cli" ]; then
  build="$root/build/release"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BUILD_BENCH=ON \
    -DTOLVANE_BUILD_UI=OFF >/dev/null
  cmake --build "$build" -j4 --target tolvane-cli >/dev/null
  cli="$build/app/tolvane-cli"
fi
# The harness runs the clients from its own folders: the path must not depend on ours.
cli=$(realpath "$cli")
# Options of our own go in through a wrapper, since the harness calls the client by path alone.
if [ -n "${TOLVANE_ARGS:-}" ]; then
  wrapper_dir=$(mktemp -d "${TMPDIR:-/tmp}/tolvane-wan.XXXXXX")
  trap 'rm -rf "$wrapper_dir"' EXIT
  read -r -a extra <<<"$TOLVANE_ARGS"
  printf '#!/bin/sh\nexec %q' "$cli" >"$wrapper_dir/tolvane-cli"
  printf ' %q' "${extra[@]}" >>"$wrapper_dir/tolvane-cli"
  printf ' "$@"\n' >>"$wrapper_dir/tolvane-cli"
  chmod +x "$wrapper_dir/tolvane-cli"
  chmod 755 "$wrapper_dir"
  echo "tolvane-cli options: $TOLVANE_ARGS"
  cli=$wrapper_dir/tolvane-cli
fi

commit=$(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)
dirty=$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null | head -1)
echo "tolvane-cli $cli (commit $commit${dirty:+, with local changes})"
echo "load before: $(uptime)"
status=0
TOLVANE=$cli "$harness/run.sh" "$@" || status=$?
echo "load after: $(uptime)"
exit "$status"
