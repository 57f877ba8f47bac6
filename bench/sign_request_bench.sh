#!/usr/bin/env bash
# POST /sign end to end on the built agent (Demo identity, 3 stamps) for 1, 20 and 100 MB,
# against the engine alone and the floor, with the agent's peak memory above its baseline.
# Needs 127.0.0.1:9095 free.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps
./scripts/build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

work=$(mktemp -d)
agent_pid=""
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2> /dev/null || true
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp build/release/bin/dorvek-agent build/release/bin/dorvek-card-helper "$work/"
"$work/dorvek-agent" -b > /dev/null 2>&1 &
agent_pid=$!
curl -s --retry 50 --retry-connrefused --retry-delay 1 http://127.0.0.1:9095/status > /dev/null

for size in 1 20 100; do
  build/release/bench/sign_request_probe "$agent_pid" "$size"
done
