#!/usr/bin/env bash
# Runs a benchmark program briefly with CSV output, as scripts collect the figures, and checks
# that it ends well and that every case reports every counter (the CSV output stops the program
# when a later case has a counter the first did not).
#   bench/check_csv.sh build/test/bench/bench_physics_step
set -euo pipefail
program="$1"
csv="$("$program" --benchmark_format=csv --benchmark_min_time=0.001 2>/dev/null)" || {
  echo "$program failed with CSV output" >&2
  exit 1
}
printf '%s\n' "$csv" | awk -F, -v program="$program" '
  /^name,/ {
    for (i = 1; i <= NF; ++i) if ($i == "error_message") first = i + 1
    for (i = first; i <= NF; ++i) counter[i] = $i
    header = NF
    next
  }
  header && NF > 0 {
    if ($9 == "true") next  # a case that could not run (no GL context, ...) has no figures
    for (i = first; i <= header; ++i)
      if (i > NF || $i == "") {
        printf "%s: %s has no %s\n", program, $1, counter[i] > "/dev/stderr"
        bad = 1
      }
    rows++
  }
  END {
    if (!header || !rows) { print program ": no figures" > "/dev/stderr"; exit 1 }
    exit bad
  }'
