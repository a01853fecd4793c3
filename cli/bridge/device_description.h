#pragma once
// A device entry as the tool shows it: its list line and its JSON object.

#include <nlohmann/json.hpp>
#include <string>

#include "cli/bridge/device_table.h"

namespace qx::cli {

// "uasp", "enclosure", "cdrom" or "disk": the kind the list line marks.
const char* KindName(discovery::DeviceKind kind);

// Every field of the entry a user needs, with its index (null when the table
// is not the whole list), list line, kind and the listing's own keys.
nlohmann::json EntryJson(const DeviceTable& devices, int index);

}  // namespace qx::cli
