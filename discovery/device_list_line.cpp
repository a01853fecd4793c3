/*
 * Builds the text of a device's list line and extracts the pieces of it that serve as names. The
 * one-argument `DeviceListLine` derives kind and letters from the entry and passes them to the
 * three-argument form, which does the formatting for both.
 */
#include "discovery/device_list_line.h"

#include <algorithm>

namespace qx::discovery {
namespace {

// The letters of both fields, each followed by ": ".
std::string LetterPart(const TDeviceEntry& entry) {
    std::string part;
    for (char letter : EntryLetters(entry)) {
        part += letter;
        part += ": ";
    }
    return part;
}

}  // namespace

// The order decides: the UASP flag wins over any word in the path, and a path holding both "ses"
// and "cdrom" counts as an enclosure.
DeviceKind ListLineKind(const TDeviceEntry& entry) {
    const std::string path = FieldText(entry.DevicePath);
    if (entry.IsUasp != 0) return DeviceKind::Uasp;
    if (ContainsNoCase(path.c_str(), "ses")) return DeviceKind::Enclosure;
    if (ContainsNoCase(path.c_str(), "cdrom")) return DeviceKind::Cdrom;
    return DeviceKind::Disk;
}

std::string DeviceListLine(const TDeviceEntry& entry, DeviceKind kind, const std::string& drivePart) {
    const std::string parent = FieldText(entry.ParentId);
    switch (kind) {
        case DeviceKind::Uasp: return "<UASP device>" + parent + "<< " + drivePart + ">>";
        case DeviceKind::Enclosure: return "<SES device><<" + FieldText(entry.DevicePath) + ">>";
        case DeviceKind::Cdrom: return "<CD-ROM>" + parent + "<< " + drivePart + ">>";
        // A disk has no marker, so it leaves the switch for the plain line below.
        case DeviceKind::Disk: break;
    }
    return parent + "<< " + drivePart + ">>";
}

std::string DeviceListLine(const TDeviceEntry& entry) {
    return DeviceListLine(entry, ListLineKind(entry), LetterPart(entry));
}

std::string FieldLetters(const char (&field)[LetterFieldSize]) {
    std::string letters;
    for (char letter : field) {
        if (letter < 'A' || letter > 'Z') break;
        letters += letter;
    }
    return letters;
}

std::string EntryLetters(const TDeviceEntry& entry) {
    std::string letters = FieldLetters(entry.Port0Letters) + FieldLetters(entry.UnknownPortLetters);
    // Sorted before port 1 is added, so only the first two fields mix: port 0 "EG", unknown "F"
    // and port 1 "D" give "EFGD".
    std::sort(letters.begin(), letters.end());
    return letters + FieldLetters(entry.Port1Letters);
}

std::string ListedSerial(const TDeviceEntry& entry) { return SerialOfParentId(FieldText(entry.ParentId)); }

std::string SerialOfParentId(const std::string& parentId) {
    const std::size_t slash = parentId.rfind('\\');
    // An ID ending in a backslash gives an empty serial, since `substr` may start exactly at the
    // end.
    return slash == std::string::npos ? std::string() : parentId.substr(slash + 1);
}

}  // namespace qx::discovery
