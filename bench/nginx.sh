# Sourced by the bench scripts: an nginx of their own on a free port of 127.0.0.1.
#   bench_nginx_start ROOT WORK [EXTRA]   serves ROOT; keeps its files in WORK; EXTRA goes into
#                                         the server block (e.g. "location /slow/ { limit_rate 8m; }")
# Sets bench_nginx_pid and bench_nginx_port; its access log (uri status bytes_sent range) is
# WORK/access.log. bench_nginx_stop ends it.
bench_nginx_pid=
bench_nginx_port=

bench_nginx_try() {
  local root=$1 w=$2 extra=$3 port=$4
  {
    echo "daemon off;"
    echo "master_process off;"
    [ "$(id -u)" = 0 ] && echo "user root;"
    echo "pid $w/nginx.pid;"
    echo "error_log $w/error.log warn;"
    echo "events { worker_connections 256; }"
    echo "http {"
    echo "  log_format sent '\$request_uri \$status \$bytes_sent \$http_range';"
    echo "  access_log $w/access.log sent;"
    for kind in client_body proxy fastcgi uwsgi scgi; do echo "  ${kind}_temp_path $w/$kind;"; done
    echo "  default_type application/octet-stream;"
    echo "  sendfile on; tcp_nopush on; gzip off;"
    echo "  server { listen 127.0.0.1:$port; root $root; $extra }"
    echo "}"
  } >"$w/nginx.conf"
  rm -f "$w/nginx.pid"
  "${NGINX:-/usr/sbin/nginx}" -p "$w" -c "$w/nginx.conf" -e "$w/error.log" &
  bench_nginx_pid=$!
  for _ in $(seq 50); do
    [ -s "$w/nginx.pid" ] && return 0
    kill -0 "$bench_nginx_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$bench_nginx_pid" 2>/dev/null || true
  bench_nginx_pid=
  return 1
}

bench_nginx_start() {
  mkdir -p "$2"
  for _ in $(seq 20); do
    local candidate=$((20000 + RANDOM % 20000))
    if bench_nginx_try "$1" "$2" "${3:-}" "$candidate"; then
      bench_nginx_port=$candidate
      return 0
    fi
  done
  echo "nginx did not start; see $2/error.log" >&2
  return 1
}

bench_nginx_stop() {
  if [ -n "$bench_nginx_pid" ]; then
    kill "$bench_nginx_pid" 2>/dev/null || true
    wait "$bench_nginx_pid" 2>/dev/null || true
    bench_nginx_pid=
  fi
}
