#!/usr/bin/env bash
# The installed package in a real browser: Debian's chromium, started as a user starts it
# (/usr/bin/chromium, on an X server of its own, a fresh profile, no --load-extension and no host
# manifest in the profile), must have the extension from the package and hand a large download on
# a page to the installed window (/usr/bin/tolvane, offscreen, its own TOLVANE_HOME) through the
# system-wide host manifest, and the browser must save nothing itself.
# usage: packaged_hand_over.sh   (with the tolvane package installed)
set -euo pipefail
for need in /usr/bin/tolvane /usr/bin/tolvane-native-host /usr/bin/chromium /usr/bin/xvfb-run \
    /etc/chromium/native-messaging-hosts/org.tolvane.native_host.json \
    /usr/share/chromium/extensions/tolvane/manifest.json; do
  [ -e "$need" ] || { echo "missing $need" >&2; exit 1; }
done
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
  for log in nginx/access.log window.log chromium.log; do
    [ -f "$work/$log" ] && { echo "--- $log" >&2; tail -n 30 "$work/$log" >&2; }
  done
  exit 1
}
wait_for() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

mkdir -p "$work/www/files" "$work/nginx" "$work/home/Download" "$work/user" "$work/run" \
  "$work/profile/Default" "$work/browser"
chmod 700 "$work/run"
head -c $((5 * 1024 * 1024 + 13)) /dev/urandom > "$work/www/files/large.bin"
cat > "$work/www/page.html" <<HTML
<!DOCTYPE html><html><body>
<a id="file" href="/files/large.bin">the file</a>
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
  log_format seen '\$request_uri|\$status|\$http_range';
  access_log $work/nginx/access.log seen;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/html html; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location /files/ { add_header Content-Disposition 'attachment; filename="large.bin"'; }
  }
}
CONF
"$nginx_bin" -c "$work/nginx/nginx.conf" -p "$work/nginx" &
pids+=($!)
wait_for 10 curl -sf -o /dev/null "http://127.0.0.1:$port/page.html" || fail "nginx did not start"

export TOLVANE_HOME="$work/home" XDG_RUNTIME_DIR="$work/run" HOME="$work/user"
QT_QPA_PLATFORM=offscreen /usr/bin/tolvane > "$work/window.log" 2>&1 &
pids+=($!)
wait_for 30 test -S "$work/run/Tolvane Download Accelerator" || fail "the window did not listen"

printf '{"download":{"default_directory":"%s","prompt_for_download":false}}' "$work/browser" \
  > "$work/profile/Default/Preferences"
sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
setsid timeout 120 xvfb-run -a /usr/bin/chromium "${sandbox[@]}" --disable-gpu --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --remote-debugging-port=0 --user-data-dir="$work/profile" about:blank > "$work/chromium.log" 2>&1 &
chromium_pid=$!
pids+=($chromium_pid)

same_file() { cmp -s "$work/www/files/large.bin" "$1"; }
# The browser runs the extension from the package, under the project's id (the one the host
# manifest allows); once it does, the page is opened.
devtools() {  # devtools <request> [curl options]
  local request=$1 debug_port
  shift
  debug_port=$(head -n 1 "$work/profile/DevToolsActivePort" 2>/dev/null) || return 1
  curl -sf "$@" "http://127.0.0.1:$debug_port/json/$request"
}
extension_runs() { devtools list | grep -q "chrome-extension://hpgglgpjhcandbhndkbfcjodjdlgkjbd/"; }
wait_for 60 extension_runs || fail "the browser does not run the extension"
devtools "new?http://127.0.0.1:$port/page.html" -X PUT >/dev/null || fail "could not open the page"

# Either the window fetched the file or the browser saved it itself.
landed() { same_file "$work/home/Download/large.bin" || same_file "$work/browser/large.bin"; }
wait_for 90 landed && same_file "$work/home/Download/large.bin" ||
  fail "the window did not download the file (the browser holds: $(ls -A "$work/browser"))"
kill -TERM -- "-$chromium_pid" 2>/dev/null || true
wait "$chromium_pid" 2>/dev/null || true
wait_for 30 sh -c "! kill -0 $chromium_pid 2>/dev/null" || fail "chromium did not end"
[ -z "$(ls -A "$work/browser")" ] || fail "the browser saved something itself: $(ls -A "$work/browser")"
parts=$(grep -c "^/files/large.bin|206|bytes=" "$work/nginx/access.log" || true)
[ "$parts" -ge 8 ] || fail "nginx saw $parts part requests, not 8 or more"
echo "packaged hand-over: the fresh profile has the extension; the window fetched the file in $parts parts"
