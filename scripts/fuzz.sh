#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/, replays each target's regression inputs
# (fuzz/regressions/<target>/), then fuzzes each target for SECONDS (default 60) on every core.
# Prints each target's executions, speed, coverage and findings, and exits 1 after a finding, with the
# input that reproduces it. The corpus each run grows is kept in build-fuzz/fuzz/corpus/ for the next.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz
out=$build/fuzz

CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DFRAMELOOM_FUZZ=ON -DFRAMELOOM_BUILD_APP=OFF \
  -DFRAMELOOM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzzers
rm -rf "$out/seeds"
"$out/make_fuzz_seeds" "$out/seeds"

# The same limits for every input: memory (a larger single allocation fails too), time, and the
# readers' own messages on standard output left out.
limits=(-rss_limit_mb=512 -timeout=10 -close_fd_mask=1)
failed=0
passed=0

# The report of the first failure in a log: a broken check, a sanitizer's error, a leak, a timeout.
show_failure() {
  grep -v -E '^#[0-9]+: cov:' "$1" | awk '/FUZZ_CHECK failed|ERROR|runtime error/ { shown = 1 } shown && n++ < 50'
}

printf '%-18s %12s %8s %6s  %s\n' target executions exec/s cov findings
while read -r target dictionary; do
  fuzzer=$out/${target}_fuzzer
  log=$out/logs/$target.log
  findings=$out/findings/$target
  rm -rf "$findings"
  mkdir -p "$out/logs" "$out/corpus/$target" "$findings"

  regressions=(fuzz/regressions/"$target"/*)
  if [ -e "${regressions[0]}" ] && ! "$fuzzer" "${limits[@]}" "${regressions[@]}" </dev/null >"$log" 2>&1; then
    printf '%-18s regression fails:\n' "$target"
    show_failure "$log"
    failed=$((failed + 1))
    continue
  fi

  dict=()
  [ "$dictionary" != - ] && dict=(-dict="$dictionary")
  status=0
  "$fuzzer" "${limits[@]}" "${dict[@]}" -fork="$(nproc)" -ignore_crashes=0 -ignore_timeouts=0 \
    -ignore_ooms=0 -print_funcs=0 -max_total_time="$seconds" -artifact_prefix="$findings/" \
    "$out/corpus/$target" "$out/seeds/$target" </dev/null >"$log" 2>&1 || status=$?
  # The fork mode's progress lines: "#<executions>: cov: <edges> ft: ... time: <seconds>s ...".
  stats=$(grep -E '^#[0-9]+: cov:' "$log" | tail -n 1 |
    sed -E 's/^#([0-9]+): cov: ([0-9]+) .* time: ([0-9]+)s .*/\1 \2 \3/') || true
  read -r executions cov seconds_run <<<"${stats:-? ? 0}"
  rate=?
  [ "$seconds_run" -gt 0 ] && rate=$((executions / seconds_run))
  artifacts=("$findings"/*)
  if [ "$status" -ne 0 ] || [ -e "${artifacts[0]}" ]; then
    printf '%-18s %12s %8s %6s  FOUND\n' "$target" "$executions" "$rate" "$cov"
    show_failure "$log"
    # The input itself too, for a run whose folder does not outlive it (CI).
    grep -m 1 '^Base64:' "$log" || true
    for artifact in "${artifacts[@]}"; do
      [ -e "$artifact" ] && echo "reproduce with: $fuzzer $artifact"
    done
    failed=$((failed + 1))
  else
    printf '%-18s %12s %8s %6s  none\n' "$target" "$executions" "$rate" "$cov"
    passed=$((passed + 1))
  fi
done <"$out/targets.txt"
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
