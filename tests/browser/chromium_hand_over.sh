#!/usr/bin/env bash
# The hand-over in a real browser: Debian's chromium in its new headless mode, with the extension
# from the build tree, opens a page on a local nginx that sets a session cookie and a
# SameSite=Strict one and clicks its own link to a file behind them. With the host manifest in the
# profile the window (offscreen, its own TOLVANE_HOME) must get the URL and fetch the file in parts
# with both cookies, and the browser must save nothing. Then, each in a browser of its own: a link
# from 127.0.0.1 to a file on localhost (another site) hands over the Lax cookie but not the Strict
# one; a form that posts for its file leaves the download to the browser; the same file once more
# is not fetched again; without the manifest the browser downloads the file itself.
# usage: chromium_hand_over.sh <build folder>
set -euo pipefail
build=$(cd "$1" && pwd)
extension="$build/share/tolvane/browser/chromium"
host_manifest="$build/native-hosts/build/chromium/org.tolvane.native_host.json"
host="$build/app/tolvane-native-host"
window="$build/app/tolvane"
for need in "$extension/manifest.json" "$host_manifest" "$window" "$host"; do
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
  for log in nginx/access.log window.log chromium-*.log; do
    for file in "$work"/$log; do
      [ -f "$file" ] && { echo "--- ${file#"$work/"}" >&2; tail -n 30 "$file" >&2; }
    done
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
tight="t$RANDOM$RANDOM"
lax="l$RANDOM$RANDOM"
strict="x$RANDOM$RANDOM"
# The download folder is there already, as after a first run (a new one brings a note first).
mkdir -p "$work/www/files" "$work/www/cross" "$work/www/post" "$work/nginx" "$work/home/Download" \
  "$work/user" "$work/run"
chmod 700 "$work/run"
head -c $((3 * 1024 * 1024 + 77)) /dev/urandom > "$work/www/files/big.bin"
head -c $((2 * 1024 * 1024 + 11)) /dev/urandom > "$work/www/cross/cross.bin"
head -c $((2 * 1024 * 1024 + 13)) /dev/urandom > "$work/www/post/posted.bin"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$work/www/page.html" <<HTML
<!DOCTYPE html><html><body>
<a id="file" href="/files/big.bin">the file</a>
<script>setTimeout(function () { document.getElementById("file").click(); }, 300);</script>
</body></html>
HTML
# Cookies for localhost, then a page on 127.0.0.1, another site, that links to a file there.
cat > "$work/www/login.html" <<HTML
<!DOCTYPE html><html><body>
<script>setTimeout(function () { location.href = "http://127.0.0.1:$port/cross.html"; }, 300);</script>
</body></html>
HTML
cat > "$work/www/cross.html" <<HTML
<!DOCTYPE html><html><body>
<a id="file" href="http://localhost:$port/cross/cross.bin">the file on another site</a>
<script>setTimeout(function () { document.getElementById("file").click(); }, 300);</script>
</body></html>
HTML
cat > "$work/www/post.html" <<HTML
<!DOCTYPE html><html><body>
<form id="form" method="post" action="/post/posted.bin"><input name="what" value="posted"></form>
<script>setTimeout(function () { document.getElementById("form").submit(); }, 300);</script>
</body></html>
HTML

root_user=""
[ "$(id -u)" = 0 ] && root_user="user root;"
cat > "$work/nginx/nginx.conf" <<CONF
daemon off; master_process off; $root_user
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 64; }
http {
  # The method as it came (error_page below turns a POST into a GET) ends the line.
  log_format seen '\$request_method|\$request_uri|\$status|\$http_range|\$http_cookie|\$request';
  access_log $work/nginx/access.log seen;
  client_body_temp_path $work/nginx/body; proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi; uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { text/html html; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    location = /page.html {
      add_header Set-Cookie "session=$secret; Path=/; HttpOnly";
      add_header Set-Cookie "tight=$tight; Path=/; SameSite=Strict";
    }
    location /files/ {
      if (\$cookie_session != "$secret") { return 403; }
      add_header Content-Disposition 'attachment; filename="big.bin"';
    }
    location = /login.html {
      add_header Set-Cookie "lax=$lax; Path=/; SameSite=Lax";
      add_header Set-Cookie "strict=$strict; Path=/; SameSite=Strict";
    }
    location /cross/ {
      if (\$cookie_lax != "$lax") { return 403; }
      add_header Content-Disposition 'attachment; filename="cross.bin"';
    }
    # A file that a form posts for (a static file answers a POST with 405 otherwise).
    location /post/ {
      error_page 405 =200 \$uri;
      add_header Content-Disposition 'attachment; filename="posted.bin"' always;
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

# The host as the browser starts it, with each answer it gives also kept in answers.log.
cat > "$work/host.sh" <<SH
#!/bin/sh
"$host" "\$@" | tee -a "$work/answers.log"
SH
chmod +x "$work/host.sh"
sed "s|\"path\": *\"[^\"]*\"|\"path\": \"$work/host.sh\"|" "$host_manifest" > "$work/host.json"
grep -q "$work/host.sh" "$work/host.json" || fail "could not point the host manifest at the wrapper"
touch "$work/answers.log"
# Answers are framed JSON with no line ends: each holds "taken" once.
answers() { grep -ao '"taken"' "$work/answers.log" | wc -l; }
more_answers_than() { [ "$(answers)" -gt "$1" ]; }

sandbox=()
[ "$(id -u)" = 0 ] && sandbox=(--no-sandbox)
# One headless run on a fresh profile ($1) opening $2, with the host or without; the browser's own
# downloads go to $work/browser-$1.
start_chromium() {
  local name=$1 url=$2 with_host=$3 attempt=${4:-1}
  local profile="$work/profile-$name"
  mkdir -p "$profile/Default" "$work/browser-$name"
  printf '{"download":{"default_directory":"%s","prompt_for_download":false}}' \
    "$work/browser-$name" > "$profile/Default/Preferences"
  if [ "$with_host" = host ]; then
    mkdir -p "$profile/NativeMessagingHosts"
    cp "$work/host.json" "$profile/NativeMessagingHosts/org.tolvane.native_host.json"
  fi
  timeout 90 chromium --headless=new "${sandbox[@]}" --disable-gpu --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$profile" --load-extension="$extension" "$url" \
    > "$work/chromium-$name-$attempt.log" 2>&1 &
  chromium_pid=$!
  pids+=($chromium_pid)
}
stop_chromium() {
  kill "$chromium_pid" 2>/dev/null || true
  wait "$chromium_pid" 2>/dev/null || true
}
requests_of() { grep -c "^GET|$1|" "$work/nginx/access.log" || true; }
more_requests_of() { [ "$(requests_of "$1")" -gt "$2" ]; }
# As start_chromium, until the page is asked for: on a busy machine a headless start now and then
# never loads the page it was given (its network service restarts), sometimes twice in a row, so
# such a start is made again, up to three times in all.
open_in_chromium() {
  local path before
  path=$(sed -E 's|^https?://[^/]+||' <<<"$2")
  before=$(requests_of "$path")
  for attempt in 1 2 3; do
    start_chromium "$@" "$attempt"
    if wait_for 30 more_requests_of "$path" "$before"; then
      return 0
    fi
    stop_chromium
    rm -rf "$work/profile-$1"
  done
  fail "chromium did not open $2"
}
browser_saved_nothing() { [ -z "$(ls -A "$work/browser-$1")" ]; }
# Requests for $1 (a path) whose cookie header holds $2 and, when given, does not hold $3.
count_requests() {
  local lines
  lines=$(grep "^[A-Z]*|$1|" "$work/nginx/access.log" | grep -F -- "$2" || true)
  [ -n "${3:-}" ] && lines=$(grep -vF -- "$3" <<<"$lines" || true)
  grep -c . <<<"$lines" || true
}
same_file() { cmp -s "$1" "$2"; }
big="$work/www/files/big.bin"

# Same site: the window takes the download over with both cookies on every part.
open_in_chromium same "http://127.0.0.1:$port/page.html" host
wait_for 60 same_file "$big" "$work/home/Download/big.bin" || fail "the window did not download the file"
stop_chromium
browser_saved_nothing same || fail "the browser saved something itself: $(ls -A "$work/browser-same")"
parts=$(grep -E "^GET\|/files/big.bin\|206\|bytes=[0-9]+-[0-9]+\|" "$work/nginx/access.log" |
  grep -F "session=$secret" | grep -cF "tight=$tight" || true)
[ "$parts" -ge 8 ] || fail "nginx saw $parts part requests with both cookies, not 8 or more"
all=$(count_requests /files/big.bin "")
with_both=$(grep "^[A-Z]*|/files/big.bin|" "$work/nginx/access.log" | grep -F "session=$secret" |
  grep -cF "tight=$tight" || true)
[ "$all" = "$with_both" ] || fail "$((all - with_both)) requests for the file lacked a cookie"

# Another site's page links to the file: its Lax cookie goes along, its Strict one does not.
open_in_chromium cross "http://localhost:$port/login.html" host
wait_for 60 same_file "$work/www/cross/cross.bin" "$work/home/Download/cross.bin" ||
  fail "the window did not download the file linked from another site"
stop_chromium
browser_saved_nothing cross || fail "the browser saved something itself: $(ls -A "$work/browser-cross")"
cross_parts=$(grep -E "^GET\|/cross/cross.bin\|206\|" "$work/nginx/access.log" | grep -cF "lax=$lax" || true)
[ "$cross_parts" -ge 1 ] || fail "no part request for the cross-site file came with its Lax cookie"
[ "$(count_requests /cross/cross.bin "strict=$strict")" = 0 ] ||
  fail "the Strict cookie went with a file linked from another site"

# A form posts for the file: another program cannot repeat that, so the browser keeps it.
open_in_chromium post "http://127.0.0.1:$port/post.html" host
wait_for 60 same_file "$work/www/post/posted.bin" "$work/browser-post/posted.bin" ||
  fail "the browser did not keep the posted download"
stop_chromium
[ "$(grep -c "|/post/posted.bin|" "$work/nginx/access.log")" = 1 ] ||
  fail "the posted file was asked for more than once: $(grep "|/post/posted.bin|" "$work/nginx/access.log")"
grep -q "|200|.*|POST /post/posted.bin " "$work/nginx/access.log" || fail "the posted file was not posted for"
[ ! -e "$work/home/Download/posted.bin" ] || fail "the window downloaded the posted file"

# The same file once more: the window has it, so neither it nor the browser fetches it again.
# A window that tells the host so answers at once; one that does not yet ("taken" only once its
# own question about the existing file is answered) leaves this case out.
parts_before=$(grep -cE "^GET\|/files/big.bin\|206\|" "$work/nginx/access.log" || true)
again_answer="left out: the window does not answer \"already in the list\""
if grep -aqF "already in the list" "$window" "$host"; then
  answered=$(answers)
  open_in_chromium again "http://127.0.0.1:$port/page.html" host
  wait_for 30 more_answers_than "$answered" || fail "the host gave no answer for the file again"
  grep -aqE '"answer" *: *"listed"' "$work/answers.log" ||
    fail "the host did not answer that the file is in the list: $(tr -c '[:print:]' ' ' < "$work/answers.log")"
  wait_for 30 browser_saved_nothing again ||
    fail "the browser kept the file the window has: $(ls -A "$work/browser-again")"
  stop_chromium
  again_answer="already in the list"
fi

# The window's queue holds each URL once: closed as on SIGTERM, it has saved it.
kill -TERM "$window_pid"
wait_for 20 sh -c "! kill -0 $window_pid 2>/dev/null" || fail "the window did not close"
parts_after=$(grep -cE "^GET\|/files/big.bin\|206\|" "$work/nginx/access.log" || true)
[ "$parts_after" = "$parts_before" ] || fail "the window fetched the file it had once more"
[ "$(ls "$work/home/Download" | grep -c '^big')" = 1 ] ||
  fail "the window's folder holds more than one copy: $(ls "$work/home/Download")"
[ "$(grep -ao "http://127.0.0.1:$port/files/big.bin" "$work/home/savedata.dat" | wc -l)" = 1 ] ||
  fail "the window's queue does not hold the URL exactly once"
grep -aq "http://localhost:$port/cross/cross.bin" "$work/home/savedata.dat" ||
  fail "the window's queue does not hold the cross-site URL"
for value in "$secret" "$tight" "$lax" "$strict"; do
  grep -aq "$value" "$work/home/savedata.dat" && fail "a cookie was written into the queue file"
  grep -aq "$value" "$work/trace.log" && fail "a cookie is in the window's trace"
done
grep -aq "big.bin" "$work/trace.log" || fail "the window's trace is empty"

# No host manifest: the browser keeps its download.
before=$(grep -c "|/files/big.bin|" "$work/nginx/access.log")
open_in_chromium alone "http://127.0.0.1:$port/page.html" none
wait_for 60 same_file "$big" "$work/browser-alone/big.bin" || fail "the browser did not download the file itself"
stop_chromium
after=$(grep -c "|/files/big.bin|" "$work/nginx/access.log")
[ $((after - before)) = 1 ] || fail "expected one request from the browser, saw $((after - before))"
echo "chromium hand-over: $parts part requests with both cookies; cross-site: $cross_parts parts with" \
  "the Lax cookie, none with the Strict one; the posted download kept by the browser; the file" \
  "again: $again_answer; the browser's own download works without the host"
