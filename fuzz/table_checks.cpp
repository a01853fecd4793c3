/*
 * Checks a device table field by field and returns one finding for each broken rule, naming the
 * entry's index. The small helpers judge single fields, and TableProblems runs them over the
 * entries in use. Whether a path is known comes from the guard, so the table must have been filled
 * through that same guard.
 */
#include "fuzz/table_checks.h"

#include <cstring>

namespace qx::fuzz {
namespace {

// Looks for the NUL only inside the field, so it can be asked of a field that may be full.
bool Terminated(const char* field, std::size_t size) { return std::memchr(field, '\0', size) != nullptr; }

// Reads up to the NUL, so the text must already have passed Terminated. Only ASCII A to Z count as
// upper case.
bool HasUpperCase(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'A' && *text <= 'Z') return true;
    }
    return false;
}

// A..Z in ascending order, then only NULs; full without a terminator is allowed.
bool LettersWellFormed(const char (&letters)[device::LetterFieldSize]) {
    // Starting from NUL, which is below 'A', lets any first letter pass the ascending test.
    char previous = '\0';
    bool ended = false;
    for (const char letter : letters) {
        if (letter == '\0') {
            ended = true;
            continue;
        }
        // C, D, F, NUL passes. D, C fails as descending, C, C as a duplicate, and C, NUL, D
        // because a letter follows the end.
        if (ended || letter < 'A' || letter > 'Z' || letter <= previous) return false;
        previous = letter;
    }
    return true;
}

bool IsFlag(std::int32_t value) { return value == 0 || value == 1; }

}  // namespace

Findings TableProblems(const device::TDeviceEntry* table, int count, const SeamGuard& guard) {
    // A bad count ends the check at once, because the loop would otherwise read outside the table.
    if (count < 0 || count > device::MaxDevices) return {"device count " + std::to_string(count) + " out of range"};
    Findings findings;
    for (int index = 0; index < count; ++index) {
        const device::TDeviceEntry& entry = table[index];
        const std::string at = "entry " + std::to_string(index) + ": ";
        if (!Terminated(entry.DevicePath, sizeof entry.DevicePath)) {
            findings.push_back(at + "device path not terminated");
        } else if (entry.DevicePath[0] == '\0' || !guard.IsListed(entry.DevicePath)) {
            findings.push_back(at + "device path empty or never listed by the system");
        }
        if (!Terminated(entry.ParentId, sizeof entry.ParentId)) {
            findings.push_back(at + "parent ID not terminated");
        } else if (HasUpperCase(entry.ParentId)) {
            findings.push_back(at + "parent ID not lower-cased");
        }
        if (!LettersWellFormed(entry.Port0Letters) || !LettersWellFormed(entry.Port1Letters)) {
            findings.push_back(at + "letter field holds something other than ascending drive letters");
        }
        if (!IsFlag(entry.IsUasp) || !IsFlag(entry.IsPacketDevice) || !IsFlag(entry.Port0Present) ||
            !IsFlag(entry.Port1Present)) {
            findings.push_back(at + "a flag other than 0 or 1");
        }
    }
    return findings;
}

}  // namespace qx::fuzz
