#pragma once
// The names a device gives itself in its standard INQUIRY answer: vendor,
// product and revision, as the output shows them.

#include <array>
#include <cstdint>
#include <string>

namespace qx::cli {

struct InquiryStrings {
    std::string vendor;    // bytes 8-15
    std::string product;   // bytes 16-31
    std::string revision;  // bytes 32-35
};

// Each field without the spaces and NULs that pad it at either end, and any
// byte that is no printable ASCII character shown as '?': the device chose
// these bytes, and they reach a terminal.
InquiryStrings ReadInquiryStrings(const std::array<std::uint8_t, 40>& inquiry);

}  // namespace qx::cli
