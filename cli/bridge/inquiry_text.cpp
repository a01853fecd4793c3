/*
 * Cuts three fixed byte ranges out of the INQUIRY answer, trims them and makes the rest printable.
 */
#include "cli/bridge/inquiry_text.h"

#include <string_view>

#include "cli/output/printable_text.h"

namespace qx::cli {
namespace {

std::string Field(const std::array<std::uint8_t, 40>& inquiry, std::size_t from, std::size_t length) {
    std::string_view text(reinterpret_cast<const char*>(inquiry.data()) + from, length);
    // The length 2 keeps the NUL in the set, where a plain C string would end.
    constexpr std::string_view Padding(" \0", 2);
    const std::size_t first = text.find_first_not_of(Padding);
    // A field of padding alone ends here, as substr would throw for npos.
    if (first == std::string_view::npos) return {};
    text = text.substr(first, text.find_last_not_of(Padding) - first + 1);
    return PrintableText(text);
}

}  // namespace

InquiryStrings ReadInquiryStrings(const std::array<std::uint8_t, 40>& inquiry) {
    return {Field(inquiry, 8, 8), Field(inquiry, 16, 16), Field(inquiry, 32, 4)};
}

}  // namespace qx::cli
