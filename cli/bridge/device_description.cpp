/*
 * Builds the JSON object that describes one entry of a DeviceTable. EntryJson takes the raw entry
 * and its listing by the same index, fills the fixed keys with the help of Letters, Port and
 * KindName, then lays the listing's extra keys over them and adds the host facts last. The table
 * must have been filled by a discovery run or Adopt first.
 */
#include "cli/bridge/device_description.h"

#include "cli/bridge/bridges.h"
#include "cli/bridge/host_view.h"
#include "cli/bridge/identify_text.h"
#include "discovery/device_list_line.h"

namespace qx::cli {
namespace {

using device::FieldText;
using device::TDeviceEntry;

nlohmann::json Letters(const char (&field)[device::LetterFieldSize]) {
    nlohmann::json letters = nlohmann::json::array();
    // A bare char would be stored as a number, so each letter is wrapped in a one-character
    // string.
    for (char letter : discovery::FieldLetters(field)) letters.push_back(std::string(1, letter));
    return letters;
}

nlohmann::json Port(int port, std::int32_t present, const std::uint8_t* identify) {
    nlohmann::json json = {{"port", port}, {"present", present != 0}};
    // The identify data is read only for a present port; an absent one yields just {"port": 1,
    // "present": false}.
    if (present != 0) {
        const IdentifyStrings strings = ReadIdentifyStrings(identify);
        json["model"] = strings.model;
        json["serial"] = strings.serial;
        json["firmware"] = strings.firmware;
    }
    return json;
}

}  // namespace

const char* KindName(discovery::DeviceKind kind) {
    switch (kind) {
        case discovery::DeviceKind::Uasp: return "uasp";
        case discovery::DeviceKind::Enclosure: return "enclosure";
        case discovery::DeviceKind::Cdrom: return "cdrom";
        case discovery::DeviceKind::Disk: break;
    }
    return "disk";
}

nlohmann::json EntryJson(const DeviceTable& devices, int index) {
    const TDeviceEntry& entry = devices.Entry(index);
    // The entries keep MaxDevices slots, so for an index from Count() up to there it is Listed
    // that throws.
    const ListedDevice& listed = devices.Listed(index);
    nlohmann::json json = {
        {"index", devices.WholeList() ? nlohmann::json(devices.IndexOf(index)) : nlohmann::json(nullptr)},
        {"line", listed.line},
        {"kind", KindName(listed.kind)},
        {"path", FieldText(entry.DevicePath)},
        {"parent_id", FieldText(entry.ParentId)},
        {"bridge", BridgeId(devices, index)},
        {"serial", discovery::ListedSerial(entry)},
        {"uasp", entry.IsUasp != 0},
        {"drive_letters",
         {{"port0", Letters(entry.Port0Letters)},
          {"port1", Letters(entry.Port1Letters)},
          {"unknown_port", Letters(entry.UnknownPortLetters)}}},
        {"storage_number",
         {{"device_type", entry.StorageNumber.DeviceType},
          {"device_number", entry.StorageNumber.DeviceNumber},
          {"partition_number", entry.StorageNumber.PartitionNumber}}},
        {"packet_device", entry.IsPacketDevice != 0},
        {"ports",
         nlohmann::json::array(
             {Port(0, entry.Port0Present, entry.Port0Identify), Port(1, entry.Port1Present, entry.Port1Identify)})},
    };
    // update overwrites keys of the same name and throws on a null value, hence the test.
    if (listed.extra.is_object()) json.update(listed.extra);
    if (listed.host) json["host"] = HostFactsJson(*listed.host);
    return json;
}

}  // namespace qx::cli
