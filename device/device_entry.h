#pragma once
// One discovered device and the table that holds them, with the two helpers
// every discovery pass shares.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/windows_system.h"

namespace qx::device {

using platform::StorageDeviceNumber;

inline constexpr int MaxDevices = 256;

// A plain record of fixed layout, filled in place and copied whole.
struct TDeviceEntry {
    char Port0Letters[8];        // drive letters, A-Z, ascending; unused characters NUL, no terminator when full
    char Port1Letters[8];
    char ParentId[128];          // lower-cased parent instance ID, NUL-terminated
    char DevicePath[260];        // interface path, NUL-terminated
    std::int32_t Port0Present;
    std::int32_t Port1Present;
    std::uint8_t Port0Identify[512];
    std::uint8_t Port1Identify[512];
    StorageDeviceNumber StorageNumber;
    std::int32_t IsPacketDevice;
    std::int32_t IsUasp;
    // Optical entries: drive letters of the bridge's volumes that lie on
    // neither port by their IDENTIFY data, or on a bridge whose ports are not
    // known; same form as the other letter fields.
    char UnknownPortLetters[8];
};

inline constexpr int LetterFieldSize = sizeof(TDeviceEntry::Port0Letters);
inline constexpr int ParentIdSize = sizeof(TDeviceEntry::ParentId);
inline constexpr int DevicePathSize = sizeof(TDeviceEntry::DevicePath);

// 1 when `pattern` occurs in `text` ignoring letter case, at a start position
// before length(text) - length(pattern); a match that ends exactly at the end
// of the text is not found.
int ContainsNoCase(const char* text, const char* pattern);

// Reads the storage device number of a device or volume path; nonzero on success.
int GetDeviceNumber(const char* path, StorageDeviceNumber& number);

// Copies a NUL-terminated `value` into a text field of `capacity` characters.
// Returns false and leaves the field untouched when the value does not fit:
// a cut path or instance ID could name another device, so callers leave the
// device out instead of storing a shortened value.
bool CopyTextField(char* field, int capacity, const char* value);

// A text field's value: up to its NUL, or its whole capacity when it has none.
std::string FieldText(const char* field, std::size_t capacity);
template <std::size_t Capacity>
std::string FieldText(const char (&field)[Capacity]) {
    return FieldText(field, Capacity);
}

}  // namespace qx::device
