/*
 * Builds the lower-case instance ID of a USB device from its sysfs facts, ending in the serial
 * when that is usable and in the port path otherwise.
 */
#include "discovery/linux/usb_instance_id.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace qx::discovery::sysfs {
namespace {

constexpr std::string_view Refused = ",&\\/<>";

std::string LowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsHexId(const std::string& id) {
    // The cast matters: isxdigit is undefined for a negative char.
    return id.size() == 4 && std::all_of(id.begin(), id.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

bool HasWellFormedIds(const UsbFacts& usb) {
    return IsHexId(usb.idVendor) && IsHexId(usb.idProduct) && !usb.deviceName.empty() &&
           std::all_of(usb.deviceName.begin(), usb.deviceName.end(),
                       [](char c) { return (c >= '0' && c <= '9') || c == '-' || c == '.'; });
}

bool IsUsableSerial(const std::string& serial) {
    return !serial.empty() && serial.size() <= MaxSerialInId && std::all_of(serial.begin(), serial.end(), [](char c) {
               // Bytes from 0x80 up fail one of the two bounds, whether char is signed or not.
               return c > ' ' && c < 0x7F && Refused.find(c) == std::string_view::npos;
           });
}

std::string UsbInstanceId(const UsbFacts& usb) {
    const std::string tail = usb.serial && IsUsableSerial(*usb.serial) ? *usb.serial : "&" + usb.deviceName;
    // Lower-casing covers the serial too, so "AB12" and "ab12" give the same ID.
    return LowerCase("usb\\vid_" + usb.idVendor + "&pid_" + usb.idProduct + "\\" + tail);
}

}  // namespace qx::discovery::sysfs
