// How a bridge's names reach the output: the INQUIRY strings it chose, and
// the USB IDs read from the instance ID discovery keeps.

#include <gtest/gtest.h>

#include <cstring>

#include "cli/bridge/inquiry_text.h"
#include "cli/bridge/usb_ids.h"

namespace qx::cli {
namespace {

TEST(BridgeNames, UsbIdsComeOnlyFromAUsbDevicesInstanceId) {
    struct Case {
        const char* id;
        const char* vendor;  // null: no IDs
        const char* product;
    };
    const Case cases[] = {
        {"usb\\vid_2f1a&pid_0753\\2a0b1c0d0e10", "2f1a", "0753"},       // Linux, and Windows lower-cased
        {"USB\\VID_2F1A&PID_07AB\\00A1B2C3D4E5", "2f1a", "07ab"},       // as Windows writes it
        {"usb\\vid_2f1a&pid_0753&mi_00\\6&1a2b3c&0&0000", "2f1a", "0753"},  // an interface of a composite device
        {"usb\\vid_2f1a&pid_0753\\&2-1.3", "2f1a", "0753"},            // a location-based ID
        {"usb\\vid_2f1a&pid_0753", "2f1a", "0753"},
        {"", nullptr, nullptr},                                         // an enclosure: no parent known
        {"1394\\qx&bridge\\0011", nullptr, nullptr},                    // an SBP-2 bridge
        {"usb\\vid_2f1a&pid_07530\\x", nullptr, nullptr},               // five digits
        {"usb\\vid_2f1g&pid_0753\\x", nullptr, nullptr},
        {"usb\\vid_2f1&pid_0753\\x", nullptr, nullptr},
        {"usb\\vid_2f1a&pid_075", nullptr, nullptr},
        {"usbstor\\disk&ven_qx\\0011&0", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const std::optional<UsbIds> ids = UsbIdsOfInstanceId(c.id);
        ASSERT_EQ(ids.has_value(), c.vendor != nullptr);
        if (!ids) continue;
        EXPECT_EQ(ids->vendorId, c.vendor);
        EXPECT_EQ(ids->productId, c.product);
    }
}

TEST(BridgeNames, InquiryStringsAreTrimmedAndMadePrintable) {
    std::array<std::uint8_t, 40> inquiry{};
    std::memcpy(inquiry.data() + 8, " QX\0\0\0\0\0", 8);                // leading space, NUL padding
    std::memcpy(inquiry.data() + 16, "\x1b[2J\x9b" "BRIDGE  A     ", 16);  // an escape sequence, a C1 control
    std::memcpy(inquiry.data() + 32, "    ", 4);                         // nothing but padding
    const InquiryStrings strings = ReadInquiryStrings(inquiry);
    EXPECT_EQ(strings.vendor, "QX");
    EXPECT_EQ(strings.product, "?[2J?BRIDGE  A");
    EXPECT_EQ(strings.revision, "");
}

}  // namespace
}  // namespace qx::cli
