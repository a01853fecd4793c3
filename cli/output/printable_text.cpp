/*
 * Replaces unprintable bytes one for one, so a two-byte UTF-8 letter shows as two question marks.
 */
#include "cli/output/printable_text.h"

namespace qx::cli {

std::string PrintableText(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        // Where char is signed, 0x9B would otherwise compare as a negative number.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '?';
    }
    return shown;
}

std::string EchoedArgument(std::string_view word) {
    constexpr std::size_t EchoLimit = 200;
    if (word.size() <= EchoLimit) return PrintableText(word);
    return PrintableText(word.substr(0, EchoLimit)) + "...";
}

}  // namespace qx::cli
