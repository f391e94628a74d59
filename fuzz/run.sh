#!/usr/bin/env bash
# Runs the fuzz targets built in BUILD, each for SECONDS, from the seeds (taken from the
# tests by seeds.py) and the corpus the earlier runs left in BUILD/corpus. A finding is
# kept in BUILD/findings/<target>/ and fails the run; each target's log is BUILD/logs/.
# Usage: run.sh BUILD SECONDS [target...]   (targets by name, as in fuzz/<name>.cpp)
set -uo pipefail
build=$1 seconds=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)

python3 "$here/seeds.py" "$build/seeds" >/dev/null || exit 1
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$build"/fuzz_*; do [ -x "$f" ] && targets+=("${f##*/fuzz_}"); done
fi

# Inputs longer than libFuzzer's default of 4096 bytes where the parser has a bound to reach.
declare -A FUZZ_FLAGS=(
  [markdown]="-max_len=12000"
  [lyrics]="-max_len=8192"
)

export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=()
for t in "${targets[@]}"; do
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/logs"
  log="$build/logs/$t.log"
  # shellcheck disable=SC2086
  "$build/fuzz_$t" "$build/corpus/$t" "$build/seeds/$t" -max_total_time="$seconds" -timeout=5 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$build/findings/$t/" ${FUZZ_FLAGS[$t]:-} >"$log" 2>&1
  status=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  cov=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -1)
  if [ $status -eq 0 ]; then
    printf '%-14s ok      %10s runs  %s\n' "$t" "${runs:-?}" "$cov"
  else
    printf '%-14s FOUND   see %s and %s\n' "$t" "$log" "$build/findings/$t/"
    failed+=("$t")
  fi
done
[ ${#failed[@]} -eq 0 ] || { echo "fuzz: findings in ${failed[*]}"; exit 1; }
