#!/usr/bin/env bash
# Fails when a file of a lower floor includes a file of a higher one.
#   scripts/check-include-order.sh [TREE]      (TREE: the checkout, by default this one)
#
# The floors, from the ground up; a file may include its own floor and the
# ones below it. sim/ and fuzz/ stand beside the system's code and import
# downward only: nothing of the system includes them, and the entry points
# of app/ and cli/ may choose the simulated PC. tests/ may include anything.
# The command-line tool's rooms have floors of their own inside cli/: what it
# prints, what it knows of a bridge, the command line, the files it reads and
# writes (and its Linux device facts), the steps its commands share, the
# commands, and at the top the run itself.
set -euo pipefail
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}

# The floor of a path (a file of the tree or an include), by its folders, in
# `floor` (empty: none).
floor_of() {
  case $1 in
    platform/*) floor=0 ;;
    device/*) floor=10 ;;
    transport/*) floor=20 ;;
    ident/* | config/*) floor=30 ;;
    discovery/*) floor=40 ;;
    selection/*) floor=50 ;;
    sim/*) floor=60 ;;
    cli/output/*) floor=70 ;;
    cli/bridge/*) floor=71 ;;
    cli/command_line/*) floor=72 ;;
    cli/files/* | cli/linux/*) floor=73 ;;
    cli/steps/*) floor=74 ;;
    cli/commands/*) floor=75 ;;
    cli/*/*) floor="" ;;  # a room the check does not know: reported below
    app/* | cli/*) floor=76 ;;
    fuzz/*) floor=80 ;;
    *) floor="" ;;
  esac
}

problems=0
cd "$tree"
sources=()
while IFS= read -r -d '' file; do
  floor_of "$file"
  if [ -z "$floor" ]; then
    echo "$file: a room of cli/ without a floor in this check" >&2
    problems=$((problems + 1))
    continue
  fi
  sources+=("$file")
done < <(find platform device transport ident config discovery selection sim app cli fuzz \
           -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' -o -name '*.in' \) -print0 2>/dev/null)

# One grep over every file for its quoted includes: FILE:LINE:TEXT.
include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"]+"'
while IFS= read -r found; do
  file=${found%%:*}
  rest=${found#*:}
  line_number=${rest%%:*}
  [[ ${rest#*:} =~ \"([^\"]+)\" ]] || continue
  included=${BASH_REMATCH[1]}
  [[ $included == */* ]] || continue
  floor_of "$included"
  target_floor=$floor
  [ -n "$target_floor" ] || continue
  floor_of "$file"
  if ((target_floor > floor)); then
    echo "$file:$line_number: ${file%/*}/ includes $included, a floor above it" >&2
    problems=$((problems + 1))
  fi
done < <(if ((${#sources[@]})); then grep -H -n -E "$include_pattern" "${sources[@]}" || true; fi)

if ((problems)); then
  echo "include order: $problems problem(s)" >&2
  exit 1
fi
echo "include order: every include points to the same floor or one below"
