/*
 * Extracts three text fields from ATA IDENTIFY data: model (words 27 to 46), serial number (10 to
 * 19) and firmware revision (23 to 26). The buffer must hold at least 94 bytes.
 */
#include "cli/identify_text.h"

namespace qx::cli {
namespace {

std::string WordsText(const std::uint8_t* identify, int firstWord, int wordCount) {
    std::string text;
    for (int word = firstWord; word < firstWord + wordCount; ++word) {
        // ATA strings keep the first character in a word's high byte: bytes 0x42 0x41 give "AB".
        for (const std::uint8_t byte : {identify[2 * word + 1], identify[2 * word]}) {
            text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : byte == 0 ? '\0' : '?';
        }
    }
    const auto isPadding = [](char c) { return c == ' ' || c == '\0'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isPadding(text[begin])) ++begin;
    while (end > begin && isPadding(text[end - 1])) --end;
    // Zero bytes become '?' only after trimming, so zero padding vanishes while an inner zero
    // stays visible.
    std::string trimmed = text.substr(begin, end - begin);
    for (char& c : trimmed) {
        if (c == '\0') c = '?';
    }
    return trimmed;
}

}  // namespace

IdentifyStrings ReadIdentifyStrings(const std::uint8_t* identify) {
    return {WordsText(identify, 27, 20), WordsText(identify, 10, 10), WordsText(identify, 23, 4)};
}

}  // namespace qx::cli
