/*
 * Replaces each byte outside printable ASCII with a question mark, keeping the text's length.
 */
#include "cli/printable_text.h"

namespace qx::cli {

std::string PrintableText(std::string_view text) {
    std::string shown(text);
    for (char& c : shown) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) c = '?';
    }
    return shown;
}

}  // namespace qx::cli
