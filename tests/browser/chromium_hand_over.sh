#!/usr/bin/env bash
# The hand-over in a real browser: Debian's chromium in its new headless mode, with the extension
# from the build tree, opens a page on a local nginx that sets a session cookie and clicks its own
# link to a file behind that cookie. With the host manifest in the profile the window (offscreen,
# its own TOLVANE_HOME) must get the URL and fetch the file in parts with the cookie, and the
# browser must save nothing; without the manifest the browser must download the file itself.
# usage: chromium_hand_over.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
extension="$build/share/tolvane/browser/chromium"
host_manifest="$build/native-hosts/build/chromium/org.tolvane.native_host.json"
window="$build/app/tolvane"
for need in "$extension/manifest.json" "$host_manifest" "$window" "$build/app/tolvane-native-host"; do
  [ -e "$need" ] || { echo "missing $need" >&2; exit 1; }
done
command -v chromium >/dev/null || { echo "chromium is not installed" >&2; exit 1; }
command -v nginx >/dev/null || [ -x /usr/sbin/nginx ] || { echo "nginx is not installed" >&2; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  for log in nginx/access.log window.log chromium1.log chromium2.log; do
    [ -f "$work/$log" ] && { echo "--- $log" >&2; tail -n 30 "$work/$log" >&2; }
  done
  exit 1
}
# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

secret="s$RANDOM$RANDOM"
# The download folder is there already, as after a first run (a new one brings a note first).
mkdir -p "$work/www/files" "$work/nginx" "$work/home/Download" "$work/user" "$work/run"
chmod 700 "$work/run"
head -c $((3 * 1024 * 1024 + 77)) /dev/urandom > "$work/www/files/big.bin"
cat > "$work/www/page.html" <<HTML
<!DOCTYPE html><html><body>
<a id="file" href="/files/big.bin">the file</a>
<script>setTimeout(function () { document.getElementById("file").click(); }, 300);</script>
</body></html>
HTML

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
root_user=""
[ "$(id -u)" = 0 ] && root_user="user root;"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off; master_process off; $root_user
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
  log_format seen '\$request_uri|\$status|\$http_range|\$http_cookie';
  access_log $work/nginx/access.log seen;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/html html; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location = /page.html { add_header Set-Cookie "session=$secret; Path=/; HttpOnly"; }
    location /files/ {
      if (\$cookie_session != "$secret") { return 403; }
      add_header Content-Disposition 'attachment; filename="big.bin"';
    }
  }
}
CONF
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
wait_for 10 curl -sf -o /dev/null "http://127.0.0.1:$port/page.html" || fail "nginx did not start"

export TOLVANE_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" HOME="$work/user"
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
TOLVANE_DEBUG_LOG="$work/trace.log" "$window" > "$work/window.log" 2>&1 &
window_pid=$!
pids+=($window_pid)
wait_for 30 test -S "$work/run/Tolvane Download Accelerator" || fail "the window did not listen"

sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
# One headless run on a fresh profile; the browser's own downloads go to $2.
start_chromium() {
  local profile=$1 downloads=$2 log=$3
  mkdir -p "$profile/Default" "$downloads"
  printf '{"download":{"default_directory":"%s","prompt_for_download":false}}' "$downloads" \
    > "$profile/Default/Preferences"
  timeout 90 chromium --headless=new "${sandbox[@]}" --disable-gpu --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --load-extension="$extension" \
    "http://127.0.0.1:$port/page.html" > "$log" 2>&1 &
  chromium_pid=$!
  pids+=($chromium_pid)
}
stop_chromium() {
  kill "$chromium_pid" 2>/dev/null || true
  wait "$chromium_pid" 2>/dev/null || true
}

same_file() { cmp -s "$work/www/files/big.bin" "$1"; }

# First run: the host manifest in the profile, so the window takes the download over.
mkdir -p "$work/profile1/NativeMessagingHosts"
cp "$host_manifest" "$work/profile1/NativeMessagingHosts/"
start_chromium "$work/profile1" "$work/browser1" "$work/chromium1.log"
wait_for 60 same_file "$work/home/Download/big.bin" || fail "the window did not download the file"
stop_chromium
[ -z "$(ls -A "$work/browser1")" ] || fail "the browser saved something itself: $(ls -A "$work/browser1")"

parts=$(grep -c "^/files/big.bin|206|bytes=[0-9]*-[0-9]*|session=$secret\$" "$work/nginx/access.log" || true)
[ "$parts" -ge 8 ] || fail "nginx saw $parts part requests with the cookie, not 8 or more"
without=$(grep "^/files/" "$work/nginx/access.log" | grep -vc "|session=$secret\$" || true)
[ "$without" = 0 ] || fail "$without requests for the file came without the cookie"

# The window's queue holds the URL: closed as on SIGTERM, it has saved it.
kill -TERM "$window_pid"
wait_for 20 sh -c "! kill -0 $window_pid 2>/dev/null" || fail "the window did not close"
grep -aq "http://127.0.0.1:$port/files/big.bin" "$work/home/savedata.dat" ||
  fail "the window's queue does not hold the URL"
grep -aq "$secret" "$work/home/savedata.dat" && fail "the cookie was written into the queue file"
grep -aq "big.bin" "$work/trace.log" || fail "the window's trace is empty"
grep -aq "$secret" "$work/trace.log" && fail "the cookie is in the window's trace"

# Second run: no host manifest, so the browser keeps its download.
before=$(grep -c "^/files/big.bin|" "$work/nginx/access.log")
start_chromium "$work/profile2" "$work/browser2" "$work/chromium2.log"
wait_for 60 same_file "$work/browser2/big.bin" || fail "the browser did not download the file itself"
stop_chromium
after=$(grep -c "^/files/big.bin|" "$work/nginx/access.log")
[ $((after - before)) = 1 ] || fail "expected one request from the browser, saw $((after - before))"
echo "chromium hand-over: $parts part requests with the cookie; the browser's own download works without the host"
