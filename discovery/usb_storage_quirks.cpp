/*
 * Looks up one device's flags in a quirks list, and finds such a list on a kernel command line.
 * CommandLineQuirks returns text in the form QuirkFlagsFor takes as its parameter, and the flags
 * found there are in the form HasIgnoreUasFlag reads. No result differs from an empty string,
 * which means the word or entry was there with nothing after it.
 */
#include "discovery/usb_storage_quirks.h"

#include <cctype>

namespace qx::discovery::host {
namespace {

// Takes exactly four digits, with no prefix or padding. "2f1a" builds up as 2, 47, 753, 12058.
std::optional<unsigned> HexId(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    unsigned value = 0;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(c))
                                                       ? c - '0'
                                                       : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
    }
    return value;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::optional<std::string> QuirkFlagsFor(std::string_view parameter, std::string_view vendorId,
                                         std::string_view productId) {
    const std::optional<unsigned> vendor = HexId(vendorId);
    const std::optional<unsigned> product = HexId(productId);
    // Two empty optionals compare equal, so without this check an ID that is not valid hex would
    // match a malformed entry below.
    if (!vendor || !product) return std::nullopt;
    while (!parameter.empty()) {
        const std::size_t comma = parameter.find(',');
        const std::string_view entry = parameter.substr(0, comma);
        // The last entry needs its own case: npos + 1 wraps to 0, so substr would return the whole
        // list again and the loop would not end.
        parameter = comma == std::string_view::npos ? std::string_view() : parameter.substr(comma + 1);
        const std::size_t first = entry.find(':');
        const std::size_t second = first == std::string_view::npos ? first : entry.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        if (HexId(entry.substr(0, first)) == vendor && HexId(entry.substr(first + 1, second - first - 1)) == product) {
            // In "2f1a:0753:u" the colons are at 4 and 9, which leaves "u".
            return std::string(entry.substr(second + 1));
        }
    }
    return std::nullopt;
}

bool HasIgnoreUasFlag(std::string_view flags) {
    for (char c : flags) {
        if (c == 'u' || c == 'U') return true;
    }
    return false;
}

std::optional<std::string> CommandLineQuirks(std::string_view commandLine) {
    std::optional<std::string> found;
    std::size_t at = 0;
    while (at < commandLine.size()) {
        while (at < commandLine.size() && IsBlank(commandLine[at])) ++at;
        std::size_t end = at;
        while (end < commandLine.size() && !IsBlank(commandLine[end])) ++end;
        const std::string_view word = commandLine.substr(at, end - at);
        for (std::string_view key : {"usb-storage.quirks=", "usb_storage.quirks="}) {
            // Overwrites an earlier find, so the last word wins whichever spelling it uses.
            if (word.substr(0, key.size()) == key) found = std::string(word.substr(key.size()));
        }
        at = end;
    }
    return found;
}

}  // namespace qx::discovery::host
