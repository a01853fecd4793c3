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

# The floor of a path (a file of the tree or an include), by its folders.
floor_of() {
  local path=$1
  case $path in
    platform/*) echo 0 ;;
    device/*) echo 10 ;;
    transport/*) echo 20 ;;
    ident/* | config/*) echo 30 ;;
    discovery/*) echo 40 ;;
    selection/*) echo 50 ;;
    sim/*) echo 60 ;;
    cli/output/*) echo 70 ;;
    cli/bridge/*) echo 71 ;;
    cli/command_line/*) echo 72 ;;
    cli/files/* | cli/linux/*) echo 73 ;;
    cli/steps/*) echo 74 ;;
    cli/commands/*) echo 75 ;;
    cli/*/*) echo "" ;;  # a room the check does not know: reported below
    app/* | cli/*) echo 76 ;;
    fuzz/*) echo 80 ;;
    *) echo "" ;;
  esac
}

problems=0
cd "$tree"
while IFS= read -r -d '' file; do
  source_floor=$(floor_of "$file")
  if [ -z "$source_floor" ]; then
    echo "$file: a room of cli/ without a floor in this check" >&2
    problems=$((problems + 1))
    continue
  fi
  line_number=0
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    included=${BASH_REMATCH[1]}
    [[ $included == */* ]] || continue
    target_floor=$(floor_of "$included")
    [ -n "$target_floor" ] || continue
    if ((target_floor > source_floor)); then
      echo "$file:$line_number: ${file%/*}/ includes $included, a floor above it" >&2
      problems=$((problems + 1))
    fi
  done <"$file"
done < <(find platform device transport ident config discovery selection sim app cli fuzz \
           -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' -o -name '*.in' \) -print0 2>/dev/null)

if ((problems)); then
  echo "include order: $problems problem(s)" >&2
  exit 1
fi
echo "include order: every include points to the same floor or one below"
