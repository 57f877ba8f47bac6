#!/usr/bin/env bash
# The smart-card layer against pkcs11-tool on the same SoftHSM2 token, in the same run:
# a listing and one signature with login, each as a whole process (hyperfine), plus the
# in-process costs and the driver scan's duration (Google Benchmark).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps
./scripts/build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
module=/usr/lib/softhsm/libsofthsm2.so
mkdir -p "$work/tokens"
printf 'directories.tokendir = %s/tokens\nobjectstore.backend = file\nlog.level = ERROR\n' "$work" > "$work/softhsm2.conf"
export SOFTHSM2_CONF="$work/softhsm2.conf"
slot=$(softhsm2-util --init-token --free --label BENCH --so-pin 5678 --pin 1234 | sed -n 's/.*reassigned to slot \([0-9]*\).*/\1/p')
openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=Bench Signer" -keyout "$work/key.pem" -out "$work/cert.pem" -days 30 2> /dev/null
openssl x509 -in "$work/cert.pem" -outform DER -out "$work/cert.der"
p11() { pkcs11-tool --module "$module" --token-label BENCH "$@" > /dev/null 2>&1; }
p11 --login --pin 1234 --write-object "$work/key.pem" --type privkey --id 01
p11 --login --pin 1234 --write-object "$work/cert.der" --type cert --id 01 --label bench
head -c 51 /dev/urandom > "$work/digest-info.bin"

probe=build/release/bench/pkcs11_probe
hyperfine -N --warmup 3 --runs 30 --export-json "$work/list.json" \
  "$probe list $module" "pkcs11-tool --module $module --list-objects --type cert" > /dev/null
hyperfine -N --warmup 3 --runs 30 --export-json "$work/sign.json" \
  "$probe sign $module $slot 1234 01" \
  "pkcs11-tool --module $module --slot $slot --login --pin 1234 --sign --mechanism RSA-PKCS --id 01 --input-file $work/digest-info.bin --output-file $work/signature.bin" > /dev/null

report() {  # json label
  python3 - "$1" "$2" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
ours, theirs = runs[0]["mean"] * 1000, runs[1]["mean"] * 1000
print(f"{sys.argv[2]:<22} agent {ours:8.2f} ms   pkcs11-tool {theirs:8.2f} ms   ratio {ours / theirs:5.2f}")
PY
}
echo "whole process, mean of 30 runs:"
report "$work/list.json" "listing"
report "$work/sign.json" "signature with login"

echo "calls within one process (in_helper:1: through a kept card helper):"
BENCH_MODULE=$module BENCH_SLOT=$slot BENCH_CARD_HELPER=build/release/bin/dorvek-card-helper build/release/bench/pkcs11_bench --benchmark_min_time=0.5 2> /dev/null | grep -E '^(list|sign|driver)'
