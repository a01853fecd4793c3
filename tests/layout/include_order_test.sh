#!/usr/bin/env bash
# The include-order check passes on this tree and catches an upward include
# planted in a copy of it.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
check=$top/scripts/check-include-order.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

"$check" "$top" >/dev/null

for folder in platform device transport ident config discovery selection sim app cli fuzz; do
  cp -r "$top/$folder" "$scratch/"
done
"$check" "$scratch" >/dev/null

plant() {  # plant FILE INCLUDE: expects the check to name FILE
  local file=$1 include=$2
  cp "$scratch/$file" "$scratch/$file.kept"
  printf '#include "%s"\n' "$include" >>"$scratch/$file"
  if "$check" "$scratch" 2>"$scratch/said"; then
    echo "FAIL: $file including $include went unnoticed" >&2
    exit 1
  fi
  grep -q "^$file:[0-9]*: .*$include" "$scratch/said" || {
    echo "FAIL: the check did not name $file" >&2
    cat "$scratch/said" >&2
    exit 1
  }
  mv "$scratch/$file.kept" "$scratch/$file"
}

plant device/device_entry.h discovery/enumeration.h
plant transport/pass_through.h selection/page_write.h
plant platform/backend.cpp device/device_entry.h
plant selection/page_read.cpp sim/sim_pc.h
plant sim/bridge.cpp cli/output/report.h
# The rooms of the command-line tool, each below the next.
plant cli/output/report.cpp cli/bridge/features.h
plant cli/bridge/features.cpp cli/command_line/options.h
plant cli/command_line/options.cpp cli/files/page_backup.h
plant cli/files/page_backup.cpp cli/steps/feature_write.h
plant cli/linux/linux_devices.h cli/steps/command_support.h
plant cli/steps/feature_write.cpp cli/commands/commands.h
plant cli/commands/set_command.cpp cli/tool_run.h
plant cli/tool_run.cpp fuzz/harnesses.h

# A room the check has no floor for is named, not passed over.
mkdir "$scratch/cli/elsewhere"
printf '#include "cli/output/report.h"\n' >"$scratch/cli/elsewhere/new_part.cpp"
if "$check" "$scratch" 2>"$scratch/said" || ! grep -q "^cli/elsewhere/new_part.cpp: " "$scratch/said"; then
  echo "FAIL: a file in a room without a floor went unnoticed" >&2
  exit 1
fi
rm -r "$scratch/cli/elsewhere"

# The same floor and the floors below stay allowed.
printf '#include "platform/hex_text.h"\n#include "discovery/refresh.h"\n' >>"$scratch/selection/page_read.cpp"
printf '#include "cli/output/report.h"\n#include "cli/files/page_backup.h"\n' >>"$scratch/cli/commands/set_command.cpp"
"$check" "$scratch" >/dev/null
echo "include order check: passes the tree, catches planted upward includes"
