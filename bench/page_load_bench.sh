#!/usr/bin/env bash
# Loading a 100-page document into the desktop page in headless Chromium: first page and
# last page drawn (target: the first page within 1 s).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps
./scripts/build build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
PAGE_TEST_HOST="$PWD/build/release/tests/page_test_host" node web/tests/page_load_bench.mjs
