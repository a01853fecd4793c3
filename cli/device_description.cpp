/*
 * Turns a discovered device entry into the JSON object the tool shows. EntryJson gathers the list
 * line, the kind from EntryKind and the entry's fields, and the helpers convert fixed-size
 * character fields and identify data on the way. Everything comes from the entry itself; no
 * command is sent to the device.
 */
#include "cli/device_description.h"

#include "cli/identify_text.h"
#include "discovery/device_list_line.h"

namespace qx::cli {
namespace {

using discovery::TDeviceEntry;

// A text field up to its NUL, or its full capacity when it has none.
template <std::size_t Capacity>
std::string FieldText(const char (&field)[Capacity]) {
    // The bound is tested before the character, so a full field without a NUL is not read past its
    // end.
    std::size_t length = 0;
    while (length < Capacity && field[length] != '\0') ++length;
    return std::string(field, length);
}

nlohmann::json Letters(const char (&field)[discovery::LetterFieldSize]) {
    nlohmann::json letters = nlohmann::json::array();
    for (char letter : field) {
        // The list ends at the first character outside A to Z: D, E, NUL gives ["D", "E"].
        if (letter < 'A' || letter > 'Z') break;
        letters.push_back(std::string(1, letter));
    }
    return letters;
}

nlohmann::json Port(int port, std::int32_t present, const std::uint8_t* identify) {
    // The identify data is read only for a present port; an absent one has no model, serial or
    // firmware keys.
    nlohmann::json json = {{"port", port}, {"present", present != 0}};
    if (present != 0) {
        const IdentifyStrings strings = ReadIdentifyStrings(identify);
        json["model"] = strings.model;
        json["serial"] = strings.serial;
        json["firmware"] = strings.firmware;
    }
    return json;
}

}  // namespace

const char* EntryKind(const TDeviceEntry& entry) {
    const std::string path = FieldText(entry.DevicePath);
    // The order decides: the UASP flag wins over the path, and a path containing both "ses" and
    // "cdrom" counts as an enclosure.
    if (entry.IsUasp != 0) return "uasp";
    if (discovery::ContainsNoCase(path.c_str(), "ses")) return "enclosure";
    if (discovery::ContainsNoCase(path.c_str(), "cdrom")) return "cdrom";
    return "disk";
}

nlohmann::json EntryJson(int index, const TDeviceEntry& entry) {
    return {
        {"index", index},
        {"line", discovery::DeviceListLine(entry)},
        {"kind", EntryKind(entry)},
        {"path", FieldText(entry.DevicePath)},
        {"parent_id", FieldText(entry.ParentId)},
        {"uasp", entry.IsUasp != 0},
        {"drive_letters", {{"port0", Letters(entry.Port0Letters)}, {"port1", Letters(entry.Port1Letters)}}},
        {"storage_number",
         {{"device_type", entry.StorageNumber.DeviceType},
          {"device_number", entry.StorageNumber.DeviceNumber},
          {"partition_number", entry.StorageNumber.PartitionNumber}}},
        {"packet_device", entry.IsPacketDevice != 0},
        {"ports",
         nlohmann::json::array(
             {Port(0, entry.Port0Present, entry.Port0Identify), Port(1, entry.Port1Present, entry.Port1Identify)})},
    };
}

}  // namespace qx::cli
