// Naming a listed device: by index, path, instance ID or serial, and what a
// name that fits no device or several devices gives.

#include <gtest/gtest.h>

#include <cstring>

#include "discovery/device_choice.h"

namespace qx::discovery {
namespace {

TDeviceEntry Entry(const char* path, const char* parent) {
    TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, path);
    std::strcpy(entry.ParentId, parent);
    return entry;
}

using Outcome = TDeviceChoice::Outcome;

TEST(ChooseDevice, ByIndexPathInstanceIdOrSerialIgnoringCase) {
    const TDeviceEntry table[] = {
        Entry("\\\\?\\usbstor#disk&ven_qx#1#{53f56307}", "usb\\vid_2f1a&pid_0753\\2a0b1c0d0e10"),
        Entry("\\\\?\\usbstor#disk&ven_qx#2#{53f56307}", "usb\\vid_2f1a&pid_0753\\3c4d5e6f7a8b"),
        // A bridge's disk and CD-ROM interfaces share its serial.
        Entry("\\\\?\\usbstor#disk&ven_qx#3#{53f56307}", "usb\\vid_2f1a&pid_0713\\00a1b2c3d4e5"),
        Entry("\\\\?\\usbstor#cdrom&ven_qx#3#{53f56308}", "usb\\vid_2f1a&pid_0713\\00a1b2c3d4e5"),
        // An enclosure has no parent ID: only its index and path name it.
        Entry("\\\\?\\scsi#enclosure&ven_qx#4#{1790c9ec}", ""),
        // A serial of digits only is also some device's index.
        Entry("\\\\?\\usbstor#disk&ven_qx#5#{53f56307}", "usb\\vid_2f1a&pid_0753\\1"),
    };
    const int count = 6;
    struct Case {
        std::optional<std::string> name;
        Outcome result;
        std::vector<int> candidates;
    };
    const Case cases[] = {
        {"1", Outcome::Ambiguous, {1, 5}},
        {"0", Outcome::Chosen, {0}},
        {"4", Outcome::Chosen, {4}},
        {"6", Outcome::NotFound, {}},
        {"99999999999999999999", Outcome::NotFound, {}},
        {"\\\\?\\USBSTOR#DISK&VEN_QX#2#{53F56307}", Outcome::Chosen, {1}},
        {"USB\\VID_2F1A&PID_0753\\2A0B1C0D0E10", Outcome::Chosen, {0}},
        {"3C4D5E6F7A8B", Outcome::Chosen, {1}},
        {"00a1b2c3d4e5", Outcome::Ambiguous, {2, 3}},
        {"\\\\?\\usbstor#cdrom&ven_qx#3#{53f56308}", Outcome::Chosen, {3}},
        {"2a0b1c0d0e1", Outcome::NotFound, {}},
        {"", Outcome::NotFound, {}},
        {std::nullopt, Outcome::Ambiguous, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.value_or("(none)"));
        const TDeviceChoice choice = ChooseDevice(table, count, c.name);
        EXPECT_EQ(choice.Result, c.result);
        EXPECT_EQ(choice.Candidates, c.candidates);
        EXPECT_EQ(choice.Index, c.result == Outcome::Chosen ? c.candidates.front() : -1);
    }
}

TEST(ChooseDevice, LeavingTheNameOutNeedsExactlyOneDevice) {
    const TDeviceEntry one[] = {Entry("\\\\?\\usbstor#disk#1", "usb\\vid_1\\a")};
    const TDeviceChoice only = ChooseDevice(one, 1, std::nullopt);
    EXPECT_EQ(only.Result, Outcome::Chosen);
    EXPECT_EQ(only.Index, 0);
    EXPECT_EQ(ChooseDevice(one, 0, std::nullopt).Result, Outcome::NoDevices);
    EXPECT_EQ(ChooseDevice(one, 0, "0").Result, Outcome::NoDevices);
}

}  // namespace
}  // namespace qx::discovery
