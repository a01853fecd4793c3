// The simulated Linux desk's answer to a USB port reset: the firmware starts
// again (from its saved page or not), and the device is enumerated anew only
// when what it shows the host changed, with the names the kernel would give.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "sim/linux/linux_desk.h"
#include "sim/scenario.h"

namespace qx::sim {
namespace {

namespace fs = std::filesystem;

// One bridge with UASP on, bound by uas, its saved page turning UASP off
// (0x10), its disk `block` with sg node `sg`; a disk of another maker.
std::string Desk(const std::string& reset, const std::string& sg = "sg0", const std::string& block = "sda") {
    return R"({
  "bridges": {"b": {"vendor": "QX", "product": "USB BRIDGE", "revision": "0120", "chipId": "k753",
                    "configPage": {"current": "02", "saved": "12", "default": "00", "changeable": "B3"}}},
  "linux": {"usb": [
    {"port": "2-1", "serial": "AB12", "uas": true, "reset": )" + reset + R"(,
     "units": [{"lun": 0, "type": "disk", "sg": ")" + sg + R"(", "block": ")" + block +
           R"(", "partitions": [")" + block + R"(1"], "bridge": "b"}]},
    {"port": "2-2", "vendorId": "abcd", "productId": "1234",
     "units": [{"lun": 0, "type": "disk", "vendor": "Generic", "sg": "sg1", "block": "sdb"}]}]}
})";
}

std::string Read(const fs::path& file) {
    std::ifstream in(file);
    std::string text;
    std::getline(in, text);
    return text;
}

struct Resetting {
    explicit Resetting(const std::string& scenario) : pc(ParseScenario(scenario)), desk(pc) {}
    // The device on port 2-1 as sysfs shows it now.
    [[nodiscard]] fs::path Device() const {
        return fs::path(desk.Roots().sys) / "devices/pci0000:00/0000:00:14.0/usb2/2-1";
    }
    int Reset(const std::string& node) {
        int error = 0;
        const int fd = desk.Calls().Open(node.c_str(), O_RDWR | O_CLOEXEC, error);
        if (fd < 0) return error;
        desk.Calls().UsbReset(fd, error);
        desk.Calls().Close(fd);
        return error;
    }
    SimPc pc;
    LinuxDesk desk;
};

TEST(DeskPortReset, TheDeviceComesBackAsItsFirmwareAndTheKernelMakeIt) {
    struct Case {
        const char* reset;
        const char* driver;
        const char* speed;
        const char* devnum;  // a new address: enumerated anew
        const char* block;
        std::uint8_t current;
    };
    const Case cases[] = {
        // Reloads its saved page: UAS is no longer offered, usb-storage binds
        // the new device, whose disk takes the lowest free name again.
        {R"({"applies": "saved page"})", "usb-storage", "5000", "4", "sda", 0x12},
        // Keeps what it runs: the same descriptors, nothing replaced.
        {R"({"applies": "nothing"})", "uas", "5000", "2", "sda", 0x02},
        // Comes back at USB 2 only: a new device all the same.
        {R"({"applies": "nothing", "speed": "480"})", "uas", "480", "4", "sda", 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reset);
        Resetting desk(Desk(c.reset));
        ASSERT_EQ(Read(desk.Device() / "devnum"), "2");
        // The kernel answers a reset after which it enumerates the device
        // anew with ENODEV.
        const bool anew = std::string(c.devnum) != "2";
        EXPECT_EQ(desk.Reset("/dev/bus/usb/002/002"), anew ? ENODEV : 0);
        EXPECT_EQ(desk.desk.Calls().Resets(), std::vector<std::string>{"/dev/bus/usb/002/002"});
        EXPECT_EQ(Read(desk.Device() / "devnum"), c.devnum);
        EXPECT_EQ(fs::read_symlink(desk.Device() / "2-1:1.0/driver").filename(), c.driver);
        EXPECT_EQ(Read(desk.Device() / "speed"), c.speed);
        EXPECT_TRUE(fs::exists(fs::path(desk.desk.Roots().sys) / "block" / c.block));
        EXPECT_EQ(desk.pc.FindBridge("b")->Page()->current, c.current);
        // The old node leads nowhere once the device is enumerated anew.
        EXPECT_EQ(desk.Reset("/dev/bus/usb/002/002"), anew ? ENOENT : 0);
    }
}

TEST(DeskPortReset, ADeviceEnumeratedAnewTakesTheLowestFreeNames) {
    // Plugged in as sg5 and sdc while others held sda and sg0 to sg4; now
    // sda and sg0 are free, and the kernel gives them to the new device.
    Resetting desk(Desk(R"({"applies": "saved page"})", "sg5", "sdc"));
    ASSERT_EQ(desk.Reset("/dev/bus/usb/002/002"), ENODEV);
    const fs::path dev = desk.desk.Roots().devFiles;
    for (const char* now : {"sda", "sda1", "sg0", "bus/usb/002/004"}) EXPECT_TRUE(fs::exists(dev / now)) << now;
    for (const char* gone : {"sdc", "sdc1", "sg5", "bus/usb/002/002"}) EXPECT_FALSE(fs::exists(dev / gone)) << gone;
    int error = 0;
    EXPECT_EQ(desk.desk.Calls().Open("/dev/sg5", O_RDWR, error), -1);
    EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace qx::sim
