#!/usr/bin/env bash
# Writes each fuzz target's small seed corpus into <dir>/<target>/; with the seed signer of
# the fuzz tree, the document targets also get signed documents.
#   fuzz/make_seeds.sh <dir> [sign_seed]
set -euo pipefail
out=$1
sign_seed=${2:-}
seed() {  # seed <target> <name> <content>
  mkdir -p "$out/$1"
  printf '%s' "$3" > "$out/$1/$2"
}

seed base64 plain 'JVBERi0xLjQKJcOkw7w='
seed base64 data_url 'data:application/pdf;base64,JVBERi0xLjQ='
seed base64 spaces '  JVBE Ri0x\nLjQ= \t'
seed base64 pads 'QQ==QUJD'
seed base64 not_ascii 'QUJDçç'

seed signing_request map '{"pdf_b64": "JVBERi0=", "pin": "1234", "slot_id": "2", "lib_path": "/x.so", "stamps": [{"page": 1}]}'
seed signing_request text '"{\"pdf_base64\": \"JVBERi0=\", \"pin\": 0, \"slot_id\": 1.9}"'
seed signing_request list '[1, 2, {"pin": ""}]'
seed signing_request long "{\"pdf_b64\": \"$(head -c 70000 /dev/zero | tr '\0' 'A')\", \"pin\": \"1\"}"
seed signing_request escaped '{"b64": "a\\"b\\\\", "stamps_data": null, "slot_id": null}'

seed stamp_placement default '{"page": 1}'
seed stamp_placement full '{"page": 2, "x_percent": 10, "y_percent": "20.5", "w_percent": 35, "h_percent": 9}'
seed stamp_placement camel '{"page": -1, "xPercent": 99, "yPercent": 1e308, "wPercent": -5, "hPercent": 200}'
seed stamp_placement rect '{"page": "3", "pdf_rect": [10, 20, 300, 95.5]}'
seed stamp_placement odd '{"page": 1.5, "x_percent": "abc", "pdf_rect": [1, 2, "3", 4]}'

seed document_link query 'dorvek-signer://o?doc_url=https%3A%2F%2Fe.example%2Fa.pdf&doc_id=5&doc_name=a.pdf&cookie=oturum%3D1'
seed document_link host_path 'dorvek-signer://e.example/path/to/a.pdf'
seed document_link quoted '"dorvek-signer://x?url=http://127.0.0.1:8000/a.pdf&url=file:///etc/passwd"'
seed document_link plain 'https://e.example/b.pdf?x=1'
seed document_link embedded 'dorvek-signer://open?https://e.example/c.pdf'

seed bridge_request status $'\x05GET /status HTTP/1.1\r\nHost: 127.0.0.1:9095\r\n\r\n'
seed bridge_request preflight $'\x01OPTIONS /sign HTTP/1.1\r\nHost: localhost:9095\r\nOrigin: https://e.example\r\n\r\n'
seed bridge_request sign $'\x3fPOST /sign HTTP/1.1\r\nHost: 127.0.0.1:9095\r\nContent-Length: 40\r\n\r\n{"pdf_b64": "JVBERi0xLjQ=", "pin": "1"}'
seed bridge_request load $'\x10POST /load_pdf HTTP/1.1\r\nHost: 127.0.0.1:9095\r\nOrigin: http://localhost:3000\r\nContent-Length: 36\r\n\r\n{"b64": "QUJD", "file_name": "a.pdf"}'
seed bridge_request chunked $'\x02POST /pdf HTTP/1.1\r\nHost: 127.0.0.1:9095\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n{"b":\r\n0\r\n\r\n'
seed bridge_request bad $'\x00GARBAGE\r\n\r\n'

# Documents: the test documents' shapes, written by the seed helper of the fuzz tree.
pdf_dir="$out/signing"
mkdir -p "$pdf_dir" "$out/inspection"
raw="$out/raw.pdf"
printf '%s\n' '%PDF-1.7' \
  '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
  '2 0 obj << /Type /Pages /Kids [3 0 R 5 0 R] /Count 2 >> endobj' \
  '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R /Resources << >> >> endobj' \
  '4 0 obj << /Length 18 >> stream' '0 0 m 100 100 l S' 'endstream endobj' \
  '5 0 obj << /Type /Page /Parent 2 0 R /MediaBox [10 10 300 400] /Rotate 90 /Contents 4 0 R >> endobj' \
  'trailer << /Root 1 0 R /Size 6 >>' '%%EOF' > "$raw"
# qpdf repairs the hand-written file (no cross-reference table) and writes the variants.
qpdf "$raw" "$pdf_dir/classic.pdf" || [ $? -eq 3 ]
qpdf "$pdf_dir/classic.pdf" --object-streams=generate "$pdf_dir/xref_stream.pdf"
qpdf "$pdf_dir/classic.pdf" --linearize "$pdf_dir/linearized.pdf"
qpdf "$pdf_dir/classic.pdf" --encrypt "" owner 256 -- "$pdf_dir/encrypted.pdf"
head -c 300 "$pdf_dir/classic.pdf" > "$pdf_dir/truncated.pdf"
rm -f "$raw"
if [ -n "$sign_seed" ]; then
  for name in classic xref_stream linearized; do
    "$sign_seed" "$pdf_dir/$name.pdf" "$pdf_dir/signed_$name.pdf"
  done
  # The engine's output signed again: a third and a fourth signature over an existing form.
  "$sign_seed" "$pdf_dir/signed_classic.pdf" "$pdf_dir/signed_twice.pdf"
fi
cp "$pdf_dir"/*.pdf "$out/inspection/"
printf '%%PDF-1.4\n1 0 obj << /Type /Sig /ByteRange [0 10 20 30] /Contents <00> >> endobj\n' > "$out/inspection/sig.pdf"
