/*
 * Parses a complete string as a signed decimal integer and throws when any part of it does not
 * fit.
 */
#include "app/widgets/convert.h"

#include <charconv>

#include "app/widgets/exception.h"

namespace qx::widgets {

std::int32_t StrToInt(const std::string& text) {
    const char* first = text.data();
    const char* last = first + text.size();
    // from_chars takes a minus sign but not a plus sign.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-') ++first;
    std::int32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, 10);
    // Empty text fails, "12a" leaves end at the 'a', and "2147483648" is one above the maximum and
    // sets error.
    if (first == last || error != std::errc{} || end != last) {
        throw EConvertError("'" + text + "' is not a valid integer value");
    }
    return value;
}

}  // namespace qx::widgets
