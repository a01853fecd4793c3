#include "discovery/device_list_line.h"

namespace qx::discovery {
namespace {

// Letters up to the first character that is no upper-case letter; never past
// the field, which has no terminator when full.
void AppendLetters(std::string& text, const char (&field)[LetterFieldSize]) {
    for (char letter : field) {
        if (letter < 'A' || letter > 'Z') break;
        text += letter;
        text += ": ";
    }
}

// Text fields are NUL-terminated within their capacity; a field without a
// terminator is read only up to its end.
std::string FieldText(const char* field, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && field[length] != '\0') ++length;
    return std::string(field, length);
}

// The letters of both fields, each followed by ": ".
std::string LetterPart(const TDeviceEntry& entry) {
    std::string letters;
    AppendLetters(letters, entry.Port0Letters);
    AppendLetters(letters, entry.Port1Letters);
    return letters;
}

}  // namespace

EntryClass ClassByPath(const TDeviceEntry& entry) {
    const std::string path = FieldText(entry.DevicePath, sizeof entry.DevicePath);
    if (ContainsNoCase(path.c_str(), "ses")) return EntryClass::Enclosure;
    if (ContainsNoCase(path.c_str(), "cdrom")) return EntryClass::Cdrom;
    return EntryClass::Disk;
}

std::string DeviceListLine(const TDeviceEntry& entry, EntryClass entryClass, const std::string& drivePart) {
    const std::string parent = FieldText(entry.ParentId, sizeof entry.ParentId);
    if (entry.IsUasp != 0) return "<UASP device>" + parent + "<< " + drivePart + ">>";
    switch (entryClass) {
        case EntryClass::Enclosure:
            return "<SES device><<" + FieldText(entry.DevicePath, sizeof entry.DevicePath) + ">>";
        case EntryClass::Cdrom:
            return "<CD-ROM>" + parent + "<< " + drivePart + ">>";
        case EntryClass::Disk:
            break;
    }
    return parent + "<< " + drivePart + ">>";
}

std::string DeviceListLine(const TDeviceEntry& entry) {
    return DeviceListLine(entry, ClassByPath(entry), LetterPart(entry));
}

}  // namespace qx::discovery
