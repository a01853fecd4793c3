#!/usr/bin/env bash
# Fails when a file of a lower floor includes a file of a higher one.
#   scripts/check-include-order.sh [TREE]      (TREE: the checkout, by default this one)
#
# The floors, from the ground up; a file may include its own floor and the
# ones below it. sim/ and fuzz/ stand beside the system's code and import
# downward only: nothing of the system includes them, and the entry points
# of app/ and cli/ may choose the simulated PC. tests/ may include anything.
set -euo pipefail
tree=${1:-$(cd "$(dirname "$0")/.." && pwd)}

floor_of() {
  case $1 in
    platform) echo 0 ;;
    device) echo 1 ;;
    transport) echo 2 ;;
    ident | config) echo 3 ;;
    discovery) echo 4 ;;
    selection) echo 5 ;;
    sim) echo 6 ;;
    app | cli) echo 7 ;;
    fuzz) echo 8 ;;
    *) echo "" ;;
  esac
}

problems=0
cd "$tree"
while IFS= read -r -d '' file; do
  source_floor=$(floor_of "${file%%/*}")
  [ -n "$source_floor" ] || continue
  line_number=0
  while IFS= read -r line; do
    line_number=$((line_number + 1))
    [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
    included=${BASH_REMATCH[1]}
    [[ $included == */* ]] || continue
    target_floor=$(floor_of "${included%%/*}")
    [ -n "$target_floor" ] || continue
    if ((target_floor > source_floor)); then
      echo "$file:$line_number: ${file%%/*}/ includes $included, a floor above it" >&2
      problems=$((problems + 1))
    fi
  done <"$file"
done < <(find platform device transport ident config discovery selection sim app cli fuzz \
           -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' -o -name '*.in' \) -print0 2>/dev/null)

if ((problems)); then
  echo "include order: $problems upward include(s)" >&2
  exit 1
fi
echo "include order: every include points to the same floor or one below"
