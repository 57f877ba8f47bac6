#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan+UBSan) and runs each for a bounded time on
# its seed corpus plus the regression cases kept in fuzz/regressions/<target>/.
#   fuzz/run.sh [seconds-per-target] [target...]
# Prints each target's executions and coverage; fails when a target finds a crash, and
# keeps the crashing input in build/fuzz/findings/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(base64 signing_request stamp_placement document_link bridge_request inspection signing)

./scripts/install-deps
CC=clang CXX=clang++ ./scripts/build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDORVEK_FUZZ=ON > /dev/null
rm -rf build/fuzz/seeds && fuzz/make_seeds.sh build/fuzz/seeds build/fuzz/fuzz/sign_seed 2> /dev/null

status=0
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$corpus" "$findings"
  inputs=("$corpus" "build/fuzz/seeds/$target")
  [ -d "fuzz/regressions/$target" ] && inputs+=("fuzz/regressions/$target")
  options=()
  case $target in inspection | signing) options+=(-dict="$PWD/fuzz/pdf.dict") ;; esac
  log=build/fuzz/$target.log
  # Every input is bounded in size and time, so no run can hang or grow without end.
  if ! (cd "$findings" && ASAN_OPTIONS=detect_leaks=1 "$OLDPWD/build/fuzz/fuzz/${target}_fuzz" \
        -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=200000 -print_final_stats=1 "${options[@]}" \
        "${inputs[@]/#/$OLDPWD/}" > "$OLDPWD/$log" 2>&1); then
    echo "$target: FAILED (see $log; inputs kept in $findings)"
    status=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -1)
  coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -1)
  echo "$target: executions=${runs:-0} ${coverage:-cov: ?}"
done
exit $status
