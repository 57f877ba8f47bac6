#!/usr/bin/env bash
# sign_pdf_pades with the Demo identity on 1, 20 and 100 MB documents with 1 and 3 stamps,
# against the floor (k x (SHA-256 + one copy), measured in the same process) and against
# poppler's pdfsig adding one signature (adbe.pkcs7.detached: its -etsi does not work with
# -add-signature in this version) to the same file with a key in
# an NSS database made here.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps
./scripts/build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
probe=build/release/bench/pades_probe

openssl req -x509 -newkey rsa:2048 -nodes -subj "/CN=Bench Signer" -keyout "$work/key.pem" -out "$work/cert.pem" -days 30 2> /dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -name bench -passout pass: -out "$work/bench.p12"
mkdir "$work/nss"
certutil -N -d "sql:$work/nss" --empty-password
pk12util -i "$work/bench.p12" -d "sql:$work/nss" -W '' > /dev/null

for size in 1 20 100; do
  for stamps in 1 3; do
    $probe "$size" "$stamps" "$work/doc-$size.pdf"
  done
  start=$(date +%s%N)
  for run in 1 2 3; do
    rm -f "$work/pdfsig-out.pdf"
    pdfsig -nssdir "sql:$work/nss" -nick bench -add-signature -new-signature-field-name S1 \
      "$work/doc-$size.pdf" "$work/pdfsig-out.pdf" > /dev/null
  done
  pdfsig_ms=$(( ($(date +%s%N) - start) / 3000000 ))
  ours=$($probe "$size" 1 | sed -n 's/.*sign_ms=\([0-9.]*\).*/\1/p')
  echo "size_mb=$size pdfsig_one_signature_ms=$pdfsig_ms agent_one_signature_ms=$ours pdfsig_over_agent=$(echo "$pdfsig_ms / $ours" | bc -l | cut -c1-5)"
done
