# shellcheck shell=bash
# Wall time per stage of a test run, sourced by the test scripts.
# `stage NAME` prints the stage's heading and, when QX_STAGE_TIMES names a
# file (scripts/test.sh sets it for the scripts it runs), adds the time it
# starts there: a stage ends where the next one starts. test.sh prints the
# table when the run ends, passed or failed.

stage() {
  echo "== $*"
  if [ -n "${QX_STAGE_TIMES:-}" ]; then echo "$(date +%s) $*" >>"$QX_STAGE_TIMES"; fi
}

# The table of QX_STAGE_TIMES up to now; the last stage is the one a
# failure stopped in when `ended` is "failed".
print_stage_times() {  # ended
  local ended=$1 now
  now=$(date +%s)
  [ -s "${QX_STAGE_TIMES:-}" ] || return 0
  echo "== wall time per stage (seconds)"
  awk -v now="$now" -v ended="$ended" '
    { start[NR] = $1; name[NR] = substr($0, length($1) + 2) }
    END {
      for (i = 1; i <= NR; i++) {
        finish = i < NR ? start[i + 1] : now
        label = name[i]
        if (i == NR && ended == "failed") label = label " (failed here)"
        printf "%6d  %s\n", finish - start[i], label
      }
      printf "%6d  total\n", now - start[1]
    }' "$QX_STAGE_TIMES"
}
