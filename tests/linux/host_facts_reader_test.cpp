// The host's facts for one bridge, read from a sysfs tree: what the
// simulated kernel writes is read back, and a hostile or missing attribute
// is left as not known, never guessed, and never reached through another
// device's entries.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "discovery/host_verdicts.h"
#include "discovery/linux/host_facts_reader.h"
#include "sim/linux/sysfs_tree.h"

namespace qx::discovery::sysfs {
namespace {

namespace fs = std::filesystem;
using namespace host;
using sim::SysfsTree;
using sim::UsbStorage;

// Builds a bridge at USB port 2-1 with a disk unit and an enclosure unit, which the tests write
// into a scratch sysfs tree and read back as host facts. The fixture owns the tree and hands
// ReadHostFacts the tree's roots with the directory of interface 2-1:1.0. A test has to add the
// bridge before it reads, since the paths lead nowhere until then. The table-driven tests keep one
// bridge in the tree, change single files under it and read again, so each reading reflects the
// files as they stand at that moment.
UsbStorage Bridge(const std::string& driver, sim::LinuxHostSpec side = {}) {
    UsbStorage storage{"2-1", "2f1a", "0753", "2A0B1C0D0E10", driver, 6,
                       {{0, PeripheralDisk, "QX", "sg2", true, "sdb", {}}, {1, PeripheralEnclosure, "QX", "sg3", true, "", {}}}};
    storage.hostSide = side;
    return storage;
}

// Each test gets its own instance, and with it a tree of its own, so files changed in one test
// cannot show up in another.
class HostFactsReaderTest : public ::testing::Test {
protected:
    SysfsTree tree;

    // The path spells out port 2-1, the one Bridge() uses; a bridge added at another port would
    // not be found here.
    [[nodiscard]] fs::path Interface() const {
        return tree.Root() / "sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0";
    }
    // The directory above the interface holds the attributes of the whole device, such as speed,
    // quirks, descriptors and power/.
    [[nodiscard]] fs::path Device() const { return Interface().parent_path(); }
    HostFacts Read() const { return ReadHostFacts(tree.Roots(), Interface().string()); }

    // Removing the old entry first makes the stream create a new file, whatever the old one was.
    // It also works where the file is already gone, because fs::remove then just returns false.
    static void Put(const fs::path& file, const std::string& bytes) {
        fs::remove(file);
        std::ofstream(file, std::ios::binary) << bytes;
    }
};

TEST_F(HostFactsReaderTest, AUasBridgeOnASuperSpeedPortIsReadAsTheKernelWritesIt) {
    tree.Add(Bridge("uas"));
    const HostFacts facts = Read();
    EXPECT_EQ(facts.vendorId, "2f1a");
    EXPECT_EQ(facts.driver, StorageDriver::Uas);
    // 0x62 is the interface protocol of USB Attached SCSI; a bulk-only interface has 0x50.
    EXPECT_EQ(facts.interfaceProtocol, 0x62);
    EXPECT_EQ(facts.offersUas, true);
    EXPECT_EQ(facts.speedMbps, 5000);
    EXPECT_EQ(facts.superSpeedPeer, true);
    EXPECT_TRUE(facts.linkPower.filesPresent);
    EXPECT_EQ(facts.linkPower.u1Enabled, true);
    EXPECT_EQ(facts.linkPower.permitU2, true);
    EXPECT_EQ(facts.linkPower.noLpmQuirk, false);
    EXPECT_EQ(facts.runtimePower.control, PowerControl::Auto);
    EXPECT_EQ(facts.runtimePower.driverAutosuspend, true);
    EXPECT_EQ(facts.startStop.systemSuspend, false);
    // False, not unknown: the driver is bound and its units can be seen, and they are a disk and
    // an enclosure.
    EXPECT_EQ(facts.cdromUnit, false);
    EXPECT_EQ(facts.enclosureUnit, true);
    EXPECT_EQ(facts.uasQuirk, UasQuirkPlace::None);
}

TEST_F(HostFactsReaderTest, TheQuirkIsLookedForOnlyWhereUsbStorageHasABridgeThatOffersUasAndSaysWhereItStands) {
    struct Case {
        const char* name;
        const char* parameter;
        const char* commandLine;
        UasQuirkPlace place;
    };
    // An entry counts when vendor, product and the u flag match in either letter case. So
    // 2F1A:0753:U is found behind another bridge's entry, while 0754 or the flags fw are not.
    // Where both places name the bridge, the command line is reported.
    const Case cases[] = {
        {"none", "", "root=/dev/sda1", UasQuirkPlace::None},
        {"module parameter, upper case", "0BDA:9210:u,2F1A:0753:U\n", "root=/dev/sda1", UasQuirkPlace::ModuleParameter},
        {"another bridge's IDs", "2f1a:0754:u", "root=/dev/sda1", UasQuirkPlace::None},
        {"other flags only", "2f1a:0753:fw", "root=/dev/sda1", UasQuirkPlace::None},
        {"command line, also in the parameter", "2f1a:0753:u", "quiet usb-storage.quirks=2f1a:0753:u\n",
         UasQuirkPlace::KernelCommandLine},
    };
    // Without this the bridge would not offer UAS under usb-storage, and no quirk would be looked
    // for.
    sim::LinuxHostSpec offered;
    offered.uasOffered = true;
    tree.Add(Bridge("usb-storage", offered));
    for (const Case& c : cases) {
        tree.SetUsbStorageQuirks(c.parameter);
        tree.SetKernelCommandLine(c.commandLine);
        EXPECT_EQ(Read().uasQuirk, c.place) << c.name;
    }
}

TEST_F(HostFactsReaderTest, AbsentLpmFilesAUsbcoreQuirkAndAVetoingPortAreReadAsSuch) {
    sim::LinuxHostSpec side;
    side.lpm = false;
    side.noLpmQuirk = true;
    // One permit value covers both link states: "0" must turn up below as false for U1 and for U2.
    side.lpmPermit = "0";
    side.speed = "480";
    side.control = "on";
    tree.Add(Bridge("usb-storage", side));
    const HostFacts facts = Read();
    EXPECT_FALSE(facts.linkPower.filesPresent);
    // With the files absent the setting is unknown, which must stay distinct from a U1 that is
    // read as disabled.
    EXPECT_EQ(facts.linkPower.u1Enabled, std::nullopt);
    EXPECT_EQ(facts.linkPower.noLpmQuirk, true);
    EXPECT_EQ(facts.linkPower.permitU1, false);
    EXPECT_EQ(facts.linkPower.permitU2, false);
    EXPECT_EQ(facts.speedMbps, 480);
    // A link at 480 counts as a fallback here; the bridge on the SuperSpeed port above reads 5000.
    EXPECT_TRUE(IsUsb2Fallback(facts));
    EXPECT_EQ(facts.offersUas, false);
    EXPECT_EQ(facts.runtimePower.control, PowerControl::On);
}

TEST_F(HostFactsReaderTest, AnInterfaceWithoutADriverHasNoDriverAndNoUnitsToTell) {
    tree.Add(Bridge(""));
    const HostFacts facts = Read();
    EXPECT_EQ(facts.driver, StorageDriver::None);
    // Without a driver there are no SCSI units to look at, so the answer is unknown, where the
    // bound bridge above gives false.
    EXPECT_EQ(facts.cdromUnit, std::nullopt);
    EXPECT_EQ(JudgeFeatures(0x00, facts)[2].verdict, Verdict::Unknown);
}

TEST_F(HostFactsReaderTest, HostileOrMissingValuesAreNotKnownAndNothingElseIsTakenFromThem) {
    tree.Add(Bridge("uas"));
    // The length is given because the text starts with a NUL, at which a plain literal would end:
    // 3 bytes and 4 digits make 7. The literal is split so that \x01 does not take the digits
    // after it as part of the escape.
    const std::string binary("\x00\xff\x01" "5000", 7);
    const std::string longText(100000, '5');
    struct Case {
        const char* file;
        std::string content;  // empty: the file is removed
        // Returns true when the fact drawn from the changed file is unknown.
        std::function<bool(const HostFacts&)> unknown;
    };
    // The numbers probe the ranges: 0x4000000000 needs more than 32 bits, and 0x162 needs more
    // than a byte and would pass for 0x62 if it were cut to one.
    const Case cases[] = {
        {"speed", binary, [](const HostFacts& f) { return !f.speedMbps; }},
        {"speed", longText, [](const HostFacts& f) { return !f.speedMbps; }},
        {"speed", "5000 ", [](const HostFacts& f) { return !f.speedMbps; }},
        {"speed", "", [](const HostFacts& f) { return !f.speedMbps; }},
        {"power/usb3_hardware_lpm_u1", "enabled\nenabled", [](const HostFacts& f) {
             // The file is still there, so its presence is reported although its content cannot be
             // used.
             return !f.linkPower.u1Enabled && f.linkPower.filesPresent;
         }},
        {"power/control", "AUTO", [](const HostFacts& f) { return !f.runtimePower.control; }},
        {"quirks", "0x4000000000", [](const HostFacts& f) { return !f.linkPower.noLpmQuirk; }},
        {"quirks", "-0x400", [](const HostFacts& f) { return !f.linkPower.noLpmQuirk; }},
        {"descriptors", std::string(40000, '\x09'), [](const HostFacts& f) { return !f.offersUas; }},
        {"descriptors", "", [](const HostFacts& f) { return !f.offersUas; }},
        {"2-1:1.0/bInterfaceNumber", "0\x01", [](const HostFacts& f) { return !f.offersUas; }},
        {"2-1:1.0/bInterfaceProtocol", "0x162", [](const HostFacts& f) { return !f.interfaceProtocol; }},
    };
    for (const Case& c : cases) {
        const fs::path file = Device() / c.file;
        // The original bytes are kept so that the next case starts from a whole tree with a single
        // file changed.
        std::string kept;
        {
            std::ifstream in(file, std::ios::binary);
            kept.assign(std::istreambuf_iterator<char>(in), {});
        }
        if (c.content.empty()) {
            fs::remove(file);
        } else {
            Put(file, c.content);
        }
        // The content is cut to 20 characters because one case is 100000 long.
        EXPECT_TRUE(c.unknown(Read())) << c.file << " = " << c.content.substr(0, 20);
        Put(file, kept);
    }
    // Each fact stands back once its file is whole again.
    const HostFacts facts = Read();
    EXPECT_EQ(facts.speedMbps, 5000);
    EXPECT_EQ(facts.offersUas, true);
    EXPECT_EQ(facts.linkPower.noLpmQuirk, false);
}

TEST_F(HostFactsReaderTest, ADriverNameIsCutAndMadePrintable) {
    tree.Add(Bridge("uas"));
    const fs::path drivers = tree.Root() / "sys/bus/usb/drivers";
    // 209 characters with an escape sequence near the start: long enough to need cutting, yet
    // short enough to be a file name on Linux.
    const std::string name = "evil\x1b[31m" + std::string(200, 'x');
    fs::create_directories(drivers / name);
    // The tree already has a driver link here, and creating a link over an existing name fails.
    fs::remove(Interface() / "driver");
    // The driver's name is the last part of the link's target, which is how the odd name gets to
    // the reader.
    fs::create_directory_symlink(drivers / name, Interface() / "driver");
    const HostFacts facts = Read();
    EXPECT_EQ(facts.driver, StorageDriver::Other);
    EXPECT_LE(facts.otherDriver.size(), 32u);
    EXPECT_EQ(facts.otherDriver.find('\x1b'), std::string::npos) << facts.otherDriver;
}

}  // namespace
}  // namespace qx::discovery::sysfs
