/*
 * Helpers for searching, copying and reading the text fields of device entries, plus a device
 * number query passed to the installed system backend.
 */
#include "device/device_entry.h"

#include <cctype>
#include <cstring>

#include "platform/backend.h"

namespace qx::device {

int ContainsNoCase(const char* text, const char* pattern) {
    // Signed lengths let the loop bound go negative when the pattern is longer than the text, so
    // nothing is compared.
    const int textLength = static_cast<int>(std::strlen(text));
    const int m = static_cast<int>(std::strlen(pattern));
    for (int i = 0; i < textLength - m; ++i) {
        int k = 0;
        while (k < m && std::toupper(static_cast<unsigned char>(text[i + k])) ==
                            std::toupper(static_cast<unsigned char>(pattern[k]))) {
            ++k;
        }
        if (k == m) return 1;
    }
    return 0;
}

int GetDeviceNumber(const char* path, StorageDeviceNumber& number) {
    return platform::System().QueryDeviceNumber(path, number) ? 1 : 0;
}

bool CopyTextField(char* field, int capacity, const char* value) {
    const std::size_t length = std::strlen(value);
    // The terminator needs room too: a capacity of 8 takes at most 7 characters.
    if (length >= static_cast<std::size_t>(capacity)) return false;
    std::memcpy(field, value, length + 1);
    return true;
}

std::string FieldText(const char* field, std::size_t capacity) {
    std::size_t length = 0;
    while (length < capacity && field[length] != '\0') ++length;
    return std::string(field, length);
}

}  // namespace qx::device
