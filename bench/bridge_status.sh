#!/usr/bin/env bash
# Requests per second for GET /status with a new connection per request, the agent
# against nginx serving the same body from a static file, measured in the same run.
# Also the time from process start to the first answered /status (driver scan included).
# Usage: bench/bridge_status.sh [seconds-per-wrk-run]   (needs 127.0.0.1:9095 and :9096 free)
set -euo pipefail
cd "$(dirname "$0")/.."
duration=${1:-10}
./scripts/install-deps
./scripts/build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

work=$(mktemp -d)
chmod 755 "$work"  # nginx workers run as another user
agent_pid=""
nginx_pid=""
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cp build/release/bin/dorvek-agent build/release/bin/dorvek-card-helper "$work/"
"$work/dorvek-agent" -b > /dev/null 2>&1 &
agent_pid=$!

mkdir -p "$work/www"
curl -s --retry 50 --retry-connrefused --retry-delay 0 http://127.0.0.1:9095/status > "$work/www/status"
cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/nginx-error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:9096;
    root $work/www;
    location = /status { default_type application/json; }
  }
}
CONF
mkdir -p "$work/tmp"
nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
for _ in $(seq 50); do curl -sf http://127.0.0.1:9096/status > /dev/null && break; sleep 0.1; done
cmp -s "$work/www/status" <(curl -s http://127.0.0.1:9096/status) || { echo "nginx does not serve the same body"; exit 1; }

rps() {  # connections url -> requests per second
  local threads=$(( $1 < 2 ? 1 : 2 ))
  wrk -t"$threads" -c"$1" -d"${duration}s" -H "Connection: close" "$2" | awk '/Requests\/sec/ {print $2}'
}

printf '%-14s %12s %12s %8s\n' connections agent_rps nginx_rps ratio
for connections in 1 16; do
  agent=$(rps "$connections" http://127.0.0.1:9095/status)
  nginx=$(rps "$connections" http://127.0.0.1:9096/status)
  printf '%-14s %12.0f %12.0f %8.2f\n' "$connections" "$agent" "$nginx" "$(echo "$agent / $nginx" | bc -l)"
done

kill "$agent_pid"; wait "$agent_pid" 2>/dev/null || true; agent_pid=""
build/release/bench/startup_time "$work/dorvek-agent" 9
