/*
 * Cuts the model, serial and firmware fields out of IDENTIFY data, putting each word's two
 * characters in reading order, trimming the padding and making the rest printable.
 */
#include "cli/bridge/identify_text.h"

#include "cli/output/printable_text.h"

namespace qx::cli {
namespace {

std::string WordsText(const std::uint8_t* identify, int firstWord, int wordCount) {
    std::string text;
    for (int word = firstWord; word < firstWord + wordCount; ++word) {
        // The odd byte holds a word's first character: word 27 adds byte 55, then byte 54.
        text += static_cast<char>(identify[2 * word + 1]);
        text += static_cast<char>(identify[2 * word]);
    }
    const auto isPadding = [](char c) { return c == ' ' || c == '\0'; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isPadding(text[begin])) ++begin;
    while (end > begin && isPadding(text[end - 1])) --end;
    return PrintableText(std::string_view(text).substr(begin, end - begin));
}

}  // namespace

IdentifyStrings ReadIdentifyStrings(const std::uint8_t* identify) {
    return {WordsText(identify, 27, 20), WordsText(identify, 10, 10), WordsText(identify, 23, 4)};
}

}  // namespace qx::cli
