#pragma once
// Text-to-integer conversion of the widget layer.

#include <cstdint>
#include <string>

namespace qx::widgets {

// The decimal value of `text`: an optional sign and at least one digit,
// nothing else (no blanks, no hex prefix), within the signed 32-bit range.
// Throws EConvertError naming the text otherwise.
std::int32_t StrToInt(const std::string& text);

}  // namespace qx::widgets
