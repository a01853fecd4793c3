// The device list's line per entry.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "discovery/device_list_line.h"

namespace qx::discovery {
namespace {

// Checks the text shown for one table entry, together with the kind and serial taken from it, on
// entries built by hand, so no simulated PC is needed. Entry fills one TDeviceEntry, and the two
// table-driven tests pass such entries to DeviceListLine, ListLineKind and ListedSerial. The last
// test calls the search ContainsNoCase directly, because its handling of the end of the text
// explains the "ses" cases of the first test.
TDeviceEntry Entry(const char* path, const char* parent, const char* port0, const char* port1, int uasp) {
    // The zeroing ends short letter fields: the copies below write no terminator, so "E" is
    // followed by the zero bytes left here.
    TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, path);
    std::strcpy(entry.ParentId, parent);
    // A full letter field has no terminator: copy the letters alone.
    std::memcpy(entry.Port0Letters, port0, std::min(std::strlen(port0), sizeof entry.Port0Letters));
    std::memcpy(entry.Port1Letters, port1, std::min(std::strlen(port1), sizeof entry.Port1Letters));
    entry.IsUasp = uasp;
    return entry;
}

TEST(DeviceListLine, KindsAndLetters) {
    struct Case {
        TDeviceEntry entry;
        const char* line;
    };
    // The rows also fix which label wins. "ses" in the path beats "cdrom", and such a line shows
    // the device path in place of parent and letters. The UASP flag beats "cdrom" too: the fifth
    // row has both and reads "<UASP device>".
    const Case cases[] = {
        {Entry("\\\\?\\usbstor#disk&ven_qx#1", "usb\\vid_1", "E", "", 0), "usb\\vid_1<< E: >>"},
        {Entry("\\\\?\\scsi#disk&ven_qx#1", "usb\\vid_1", "E", "", 1), "<UASP device>usb\\vid_1<< E: >>"},
        {Entry("\\\\?\\usbstor#disk#1", "p", "", "", 0), "p<< >>"},
        {Entry("\\\\?\\usbstor#cdrom&ven_qx#1", "p", "EF", "G", 0), "<CD-ROM>p<< E: F: G: >>"},
        {Entry("\\\\?\\usbstor#cdrom&ven_qx#1", "p", "E", "", 1), "<UASP device>p<< E: >>"},
        {Entry("\\\\?\\scsi#enclosure&ven_qx#ses1", "", "", "", 0), "<SES device><<\\\\?\\scsi#enclosure&ven_qx#ses1>>"},
        {Entry("\\\\?\\usbstor#cdrom&sEs#1", "p", "E", "", 0), "<SES device><<\\\\?\\usbstor#cdrom&sEs#1>>"},
        // "ses" at the very end of the path is not found.
        {Entry("\\\\?\\usbstor#disk#ses", "p", "", "", 0), "p<< >>"},
        // Letters stop at the first character that is no upper-case letter.
        {Entry("\\\\?\\usbstor#disk#1", "p", "Ee", "", 0), "p<< E: >>"},
        {Entry("\\\\?\\usbstor#disk#1", "p", "ABCDEFGH", "IJ", 0),
         "p<< A: B: C: D: E: F: G: H: I: J: >>"},
    };
    for (const Case& c : cases) EXPECT_EQ(DeviceListLine(c.entry), c.line);
}

// The serial is what follows the last backslash of the parent id. An id that ends in a backslash,
// or has none, gives an empty serial.
TEST(DeviceListLine, KindAndSerialOfTheLine) {
    const struct {
        TDeviceEntry entry;
        DeviceKind kind;
        const char* serial;
    } cases[] = {
        {Entry("\\\\?\\usbstor#disk&ven_qx#1", "usb\\vid_2f1a&pid_0753\\3c4d5e6f7a8b", "E", "", 0), DeviceKind::Disk,
         "3c4d5e6f7a8b"},
        {Entry("\\\\?\\usbstor#cdrom&ven_qx#1", "usb\\vid_1\\a", "", "", 1), DeviceKind::Uasp, "a"},
        {Entry("\\\\?\\usbstor#cdrom&ven_qx#1", "usb\\vid_1\\", "", "", 0), DeviceKind::Cdrom, ""},
        {Entry("\\\\?\\usbstor#cdrom&sEs#1", "noslash", "", "", 0), DeviceKind::Enclosure, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.DevicePath);
        EXPECT_EQ(ListLineKind(c.entry), c.kind);
        EXPECT_EQ(ListedSerial(c.entry), c.serial);
    }
}

// A match counts only if it starts before text length minus needle length. In "abcses" the match
// starts at 3 and 6 - 3 = 3, so the result is 0; one more character makes the limit 4 and the
// result 1. By the same rule an empty needle is found in "a" but not in "".
TEST(ContainsNoCase, LastPositionIsNotTested) {
    EXPECT_EQ(ContainsNoCase("\\\\?\\USBSTOR#disk", "usbstor"), 1);
    EXPECT_EQ(ContainsNoCase("x\\UsbStor#", "usbstor"), 1);
    EXPECT_EQ(ContainsNoCase("abcses", "ses"), 0);
    EXPECT_EQ(ContainsNoCase("abcsesx", "ses"), 1);
    EXPECT_EQ(ContainsNoCase("ses", "ses"), 0);
    EXPECT_EQ(ContainsNoCase("a", ""), 1);
    EXPECT_EQ(ContainsNoCase("", ""), 0);
}

}  // namespace
}  // namespace qx::discovery
