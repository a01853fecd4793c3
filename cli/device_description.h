#pragma once
// A device entry as the tool shows it: its list line and its JSON object.

#include <nlohmann/json.hpp>
#include <string>

#include "discovery/device_entry.h"

namespace qx::cli {

// "uasp", "enclosure", "cdrom" or "disk": the kind the list line marks.
const char* EntryKind(const discovery::TDeviceEntry& entry);

// Every field of the entry a user needs, with its index and list line.
nlohmann::json EntryJson(int index, const discovery::TDeviceEntry& entry);

}  // namespace qx::cli
