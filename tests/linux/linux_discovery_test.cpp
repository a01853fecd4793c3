// Linux discovery on recorded sysfs trees: which SCSI devices become entries,
// with what, in which order; which nodes are never sent a command; what the
// user is told when something is missing.

#include <gtest/gtest.h>

#include "discovery/linux/mount_table.h"
#include "discovery/linux/usb_instance_id.h"
#include "platform/linux/sg_problems.h"
#include "platform/silent_path_channel.h"
#include "linux_fixture.h"

namespace qx::discovery::sysfs::testing {

using device::MaxDevices;
namespace {

using Strings = std::vector<std::string>;

// Runs discovery over made-up sysfs trees whose sg nodes are answered by simulated bridges. A test
// adds USB devices to the tree of a LinuxPc and routes their sg nodes to bridges named in this
// JSON. Discover() then yields a table in which entries and devices run in parallel, by the same
// index. Messages for the user gather in told, and the command log shows which nodes were reached,
// so a test can check both what is listed and what was left alone. The tree and the routes are set
// separately: a node has to be in both to be found and to answer.
const char* const Bridges = R"({"bridges": {
    "bulk": {}, "uas": {}, "hubbed": {}, "plain": {},
    "old": {"chipId": "k750"},
    "twoBay": {"chipId": "k713", "ataPassThrough": true, "portStatus": "44", "ports": [
        {"model": "QX DVD A", "serial": "A1", "firmware": "1.0", "packet": true},
        {"model": "QX DVD B", "serial": "B1", "firmware": "1.0", "packet": true}]},
    "otherUasCdrom": {"vendor": "OTHER", "ataPassThrough": true}
}})";

// The values are the USB port, vendor and product IDs, serial, driver and SCSI host number, then
// the units. The host number 6 returns as the first part of the address 6:0:0:0. In a unit, the
// flag after the sg name says whether its device node exists.
const UsbStorage BulkDisk{"2-1", "2f1a", "0753", "3C4D5E6F7A8B", "usb-storage", 6,
                          {{0, PeripheralDisk, "QX", "sg2", true, "sdb", {"sdb1"}}}};
// The enclosure unit has an sg node but no block device, so its block name is empty.
const UsbStorage UasDiskAndEnclosure{"2-2", "2f1a", "0753", "2A0B1C0D0E10", "uas", 7,
                                     {{0, PeripheralDisk, "QX", "sg3", true, "sdc", {}},
                                      {1, PeripheralEnclosure, "QX", "sg4", true, "", {}}}};
// One USB device with two units, so two sg nodes lead to the same bridge.
const UsbStorage TwoLunOptical{"2-3", "2f1a", "0713", "00A1B2C3D4E5", "usb-storage", 8,
                               {{0, PeripheralCdrom, "QX", "sg5", true, "sr0", {}},
                                {1, PeripheralCdrom, "QX", "sg6", true, "sr1", {}}}};
// The port reads as bus 1, root port 3, then port 1 of the first hub and port 4 of the second.
const UsbStorage BehindTwoHubs{"1-3.1.4", "2f1a", "0753", "HUBBED01", "usb-storage", 9,
                               {{0, PeripheralDisk, "QX", "sg7", true, "sdd", {}}}};
// Looks like the other disks from outside; only its answer, chip k750, tells it apart, so it has
// to be asked.
const UsbStorage OtherChip{"2-4", "2f1a", "0750", "OLD1", "usb-storage", 10,
                           {{0, PeripheralDisk, "QX", "sg8", true, "sde", {}}}};
// A CD-ROM of another vendor under uas, which must be passed over without a command.
const UsbStorage OtherVendorUasCdrom{"2-5", "0bda", "9210", "X1", "uas", 11,
                                     {{0, PeripheralCdrom, "OTHER", "sg9", true, "sr2", {}}}};

// A machine with bridges next to devices that must be left alone, shared by the test of what is
// listed and the test of what is sent.
class MixedLinuxPc : public ::testing::Test {
protected:
    LinuxPc pc{Bridges};

    void SetUp() override {
        pc.tree.AddControllerDisk("0000:00:1f.2/ata1", 0, "sg0", "sda");     // SATA
        pc.tree.AddControllerDisk("0000:00:04.0/virtio1", 2, "sg1", "vda");  // virtio-scsi
        pc.tree.AddNvme("nvme0n1");
        for (const UsbStorage* device : {&BulkDisk, &UasDiskAndEnclosure, &TwoLunOptical, &BehindTwoHubs, &OtherChip,
                                         &OtherVendorUasCdrom}) {
            pc.tree.Add(*device);
        }
        // The controller disks get routes as well, although the tests expect no command to arrive
        // at them.
        for (const char* sg : {"sg0", "sg1"}) pc.RouteOrdinary(sg);
        pc.Route("sg2", "bulk");
        pc.Route("sg3", "uas");
        pc.Route("sg4", "uas");
        pc.Route("sg5", "twoBay");
        // The 1 selects the second port of the same bridge, so sr1 is expected on ports[1] below.
        pc.Route("sg6", "twoBay", 1);
        pc.Route("sg7", "hubbed");
        pc.Route("sg8", "old");
        pc.Route("sg9", "otherUasCdrom");
    }
};

TEST_F(MixedLinuxPc, ListsTheBridgesAsTheWindowsPassesWouldInTheirOrder) {
    const LinuxDeviceTable table = pc.Discover();

    // Bridges with a disk come first, then the CD-ROM bridge, then the enclosure. Serials appear
    // in lower case: 3C4D5E6F7A8B becomes 3c4d5e6f7a8b. The k750 bridge and the other vendor's
    // CD-ROM are missing.
    EXPECT_EQ(pc.Lines(table), (Strings{
                                   "usb\\vid_2f1a&pid_0753\\3c4d5e6f7a8b<< sdb >>",
                                   "<UASP device>usb\\vid_2f1a&pid_0753\\2a0b1c0d0e10<< sdc >>",
                                   "usb\\vid_2f1a&pid_0753\\hubbed01<< sdd >>",
                                   "<CD-ROM>usb\\vid_2f1a&pid_0713\\00a1b2c3d4e5<< sr0 sr1 >>",
                                   "<SES device><<" + pc.tree.Node("sg4") + ">>",
                               }));
    ASSERT_EQ(table.count, 5);
    EXPECT_EQ(table.entries[0].DevicePath, pc.tree.Node("sg2"));
    EXPECT_EQ(table.entries[0].IsUasp, 0);
    EXPECT_EQ(table.entries[1].IsUasp, 1);
    EXPECT_EQ(table.entries[3].DevicePath, pc.tree.Node("sg5"));
    EXPECT_EQ(table.entries[3].IsPacketDevice, 1);
    // The sum is 2 only if both ports are marked present.
    EXPECT_EQ(table.entries[3].Port0Present + table.entries[3].Port1Present, 2);
    // Each CD-ROM unit sits on the port whose drive answered through it.
    EXPECT_EQ(table.devices[3].ports[0].at(0).name, "sr0");
    EXPECT_EQ(table.devices[3].ports[1].at(0).name, "sr1");
    EXPECT_EQ(table.devices[4].kind, DeviceKind::Enclosure);
    EXPECT_EQ(table.entries[4].ParentId[0], '\0') << "an enclosure line shows its node, as on Windows";
    EXPECT_EQ(table.devices[0].scsiAddress, "6:0:0:0");
    // Entries past the count must be blank, up to the end of the fixed-size table.
    for (int i = table.count; i < MaxDevices; ++i) ASSERT_EQ(table.entries[i].DevicePath[0], '\0');
    EXPECT_TRUE(pc.told.empty());
}

TEST_F(MixedLinuxPc, SendsNothingToDevicesThatAreNotBridgesBehindUsbStorage) {
    pc.Discover();
    // SATA, virtio and the enclosure get nothing; nor does a UASP CD-ROM of
    // a vendor whose bridges present none. The chip of another code was
    // asked, and left out.
    EXPECT_EQ(pc.NodesReached(), (Strings{"sg2", "sg3", "sg7", "sg8", "sg5", "sg6"}));
}

TEST(LinuxInstanceId, UsesTheSerialOnlyWhenItKeepsTheIdWhole) {
    // The length limit is tested on both sides. The part before the serial has 22 characters, so a
    // serial of 105 gives an ID of 127 and is kept, while one of 106 falls back to the location.
    // The location form begins with an ampersand, and a serial containing one is refused, so the
    // two forms cannot meet.
    const struct {
        std::optional<std::string> serial;
        std::string id;
    } cases[] = {
        {"2A0B1C0D0E10", "usb\\vid_2f1a&pid_0753\\2a0b1c0d0e10"},
        {"Ab-1_2.3:4#5", "usb\\vid_2f1a&pid_0753\\ab-1_2.3:4#5"},
        {std::string(105, 'S'), "usb\\vid_2f1a&pid_0753\\" + std::string(105, 's')},
        // No serial, or one that would break the ID, the list line or a path:
        // the location-based ID, which no serial can take.
        {std::nullopt, "usb\\vid_2f1a&pid_0753\\&1-3.1.4"},
        {"", "usb\\vid_2f1a&pid_0753\\&1-3.1.4"},
        {"AB CD", "usb\\vid_2f1a&pid_0753\\&1-3.1.4"},
        {"AB\nCD", "usb\\vid_2f1a&pid_0753\\&1-3.1.4"},
        {"A<<B>>", "usb\\vid_2f1a&pid_0753\\&1-3.1.4"},
        {"..\\..\\x", "usb\\vid_2f1a&pid_0753\\&1-3.1.4"},
        {"a/b", "usb\\vid_2f1a&pid_0753\\&1-3.1.4"},
        {"1&2", "usb\\vid_2f1a&pid_0753\\&1-3.1.4"},
        {"1,2", "usb\\vid_2f1a&pid_0753\\&1-3.1.4"},
        {"\xC3\xA9t\xC3\xA9", "usb\\vid_2f1a&pid_0753\\&1-3.1.4"},
        {std::string(106, 'S'), "usb\\vid_2f1a&pid_0753\\&1-3.1.4"},
    };
    for (const auto& c : cases) {
        // The vendor ID is given in upper case and expected in lower case, as the serial is.
        UsbFacts usb{UsbDriver::MassStorage, "", "1-3.1.4", "2F1A", "0753", c.serial};
        EXPECT_EQ(UsbInstanceId(usb), c.id) << c.serial.value_or("(none)");
    }
}

TEST(LinuxDiscovery, ADeviceWithoutSerialIsListedByItsLocation) {
    LinuxPc pc(Bridges);
    // A copy is changed, because the device constants are shared by the tests of this file.
    UsbStorage noSerial = BehindTwoHubs;
    noSerial.serial.reset();
    pc.tree.Add(noSerial);
    pc.Route("sg7", "hubbed");
    EXPECT_EQ(pc.Lines(pc.Discover()), Strings{"usb\\vid_2f1a&pid_0753\\&1-3.1.4<< sdd >>"});
}

TEST(LinuxDiscovery, ADeviceWhoseNodeIsMissingIsToldAboutAndLeftOut) {
    LinuxPc pc(Bridges);
    UsbStorage noNode = BulkDisk;
    // The unit stays in sysfs with its sg name, but the device node is absent, as when udev has
    // not made it.
    noNode.units[0].node = false;
    pc.tree.Add(noNode);
    pc.tree.Add(BehindTwoHubs);
    pc.Route("sg7", "hubbed");

    EXPECT_EQ(pc.Lines(pc.Discover()), Strings{"usb\\vid_2f1a&pid_0753\\hubbed01<< sdd >>"});
    // ASSERT stops the test before told[0] is read from an empty list.
    ASSERT_EQ(pc.told.size(), 1u);
    EXPECT_NE(pc.told[0].find(pc.tree.Node("sg2")), std::string::npos) << pc.told[0];
    // The missing node costs its own bridge the entry, but the search goes on to the next device.
    EXPECT_EQ(pc.NodesReached(), Strings{"sg7"});
}

// The nodes of one USB device count their time-outs together: a dead
// two-bay bridge costs two time-outs in the run, not two per node, and a
// bridge beside it is not held up.
TEST(LinuxDiscovery, ADeadBridgeReachedThroughTwoNodesCostsTwoTimeOuts) {
    // With hangAfter 0 the two-bay bridge answers no command at all, not even the first.
    LinuxPc pc(R"({"bridges": {"twoBay": {"chipId": "k713", "ataPassThrough": true, "hangAfter": 0},
                               "bulk": {}}})");
    pc.tree.Add(TwoLunOptical);
    pc.tree.Add(BulkDisk);
    pc.Route("sg5", "twoBay");
    pc.Route("sg6", "twoBay", 1);
    pc.Route("sg2", "bulk");
    // The channel that counts time-outs is put in front of the simulated one, and the next line
    // installs it for this scope. It is declared first so that it is destroyed last and outlives
    // its installation.
    platform::SilentPathChannel silent(pc.channel);
    const platform::ScopedBackend installed(silent, platform::System());

    EXPECT_EQ(pc.Lines(pc.Discover()), Strings{"usb\\vid_2f1a&pid_0753\\3c4d5e6f7a8b<< sdb >>"});
    const auto timeOuts = std::count_if(pc.calls.Log().begin(), pc.calls.Log().end(),
                                        [](const sim::SgLogged& command) { return command.status == sim::CommandStatus::Timeout; });
    EXPECT_EQ(timeOuts, platform::TimeOutsBeforeSilence);
    // The healthy disk's node comes first because disks are examined before CD-ROM units; both
    // time-outs are then spent on sg5.
    EXPECT_EQ(pc.NodesReached(), (Strings{"sg2", "sg5"})) << "nothing reaches the second node";
}

TEST(LinuxDiscovery, WithoutTheSgDriverItSaysToLoadIt) {
    LinuxPc pc(Bridges);
    UsbStorage withoutSg = BulkDisk;
    // An empty sg name stands for a SCSI device to which the sg driver gave no node.
    withoutSg.units[0].sg.clear();
    pc.tree.Add(withoutSg);
    pc.tree.AddControllerDisk("0000:00:1f.2/ata1", 0, "", "sda");

    EXPECT_EQ(pc.Discover().count, 0);
    EXPECT_EQ(pc.told, Strings{platform::linux_sg::NoSgNodesProblem});
    // No node may even be opened, since there is none to try.
    EXPECT_TRUE(pc.calls.OpenFlags().empty());
}

// An empty list says why nothing could be examined, before any sg node is
// looked for: no SCSI device at all, or none behind USB mass storage.
TEST(LinuxDiscovery, AMachineWithNothingToExamineSaysWhy) {
    // The two cases separate a machine without SCSI devices from one whose only SCSI device sits
    // on its own controller.
    const struct {
        const char* what;
        bool controllerDisk;
        std::string told;
    } cases[] = {
        {"no SCSI device", false, "no SCSI devices in {sys}/bus/scsi/devices: no USB disk or CD-ROM is attached, or "
                                  "its driver (usb-storage or uas) is not loaded"},
        {"a disk of the machine's own controller", true,
         "no SCSI device in {sys}/bus/scsi/devices is behind a USB mass-storage interface (usb-storage or uas)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LinuxPc pc(Bridges);
        if (c.controllerDisk) pc.tree.AddControllerDisk("0000:00:1f.2/ata1", 0, "", "sda");
        std::string told = c.told;
        // The path of the tree is known only once the tree exists, so the expected text carries a
        // placeholder of 5 characters that is replaced here.
        told.replace(told.find("{sys}"), 5, pc.tree.Roots().sys);
        EXPECT_EQ(pc.Discover().count, 0);
        EXPECT_EQ(pc.told, Strings{told});
    }
}

TEST(LinuxDiscovery, WithoutSysfsItSaysWhereItLooked) {
    LinuxPc pc(Bridges);
    LinuxRoots roots = pc.tree.Roots();
    roots.sys += "-missing";
    // Called directly because the roots were changed to a directory that does not exist; the
    // callback collects the messages in told as usual.
    const LinuxDeviceTable table =
        DiscoverLinuxDevices(
            roots, [&](const std::string& message) { pc.told.push_back(message); }, pc.channel);
    EXPECT_EQ(table.count, 0);
    ASSERT_EQ(pc.told.size(), 1u);
    EXPECT_NE(pc.told[0].find("no sysfs at " + roots.sys), std::string::npos) << pc.told[0];
}

TEST(LinuxDiscovery, ATreeThatChangesBetweenRefreshesIsReadAfresh) {
    LinuxPc pc(Bridges);
    pc.tree.Add(BulkDisk);
    pc.Route("sg2", "bulk");
    // A route alone does not make a device appear: sg7 stays unlisted until its device is in the
    // tree.
    pc.Route("sg7", "hubbed");
    EXPECT_EQ(pc.Lines(pc.Discover()), Strings{"usb\\vid_2f1a&pid_0753\\3c4d5e6f7a8b<< sdb >>"});

    pc.tree.Remove(BulkDisk);
    pc.tree.Add(BehindTwoHubs);
    // The log goes on growing over both refreshes, so its length marks where the commands of the
    // second one begin.
    const std::size_t before = pc.calls.Log().size();
    EXPECT_EQ(pc.Lines(pc.Discover()), Strings{"usb\\vid_2f1a&pid_0753\\hubbed01<< sdd >>"});
    for (std::size_t i = before; i < pc.calls.Log().size(); ++i) {
        EXPECT_EQ(pc.calls.Log()[i].target, "hubbed") << "the unplugged disk is not asked again";
    }
    EXPECT_TRUE(pc.told.empty());
}

TEST(LinuxDiscovery, GivesEachBlockDeviceItsPartitionsAndMountPoints) {
    LinuxPc pc(Bridges);
    UsbStorage disk = BulkDisk;
    // Sorted as text, sdb10 would come before sdb2; the checks below expect the order of the
    // partition numbers.
    disk.units[0].partitions = {"sdb1", "sdb2", "sdb10"};
    pc.tree.Add(disk);
    pc.Route("sg2", "bulk");
    // The blank matters because the kernel writes it as \040 in its mount list, and it must come
    // back as a blank.
    pc.tree.Mount("sdb1", "/media/usb stick");
    pc.tree.Mount("sdb10", "/mnt/a");
    pc.tree.Mount("sdb10", "/mnt/b");

    const LinuxDeviceTable table = pc.Discover();
    ASSERT_EQ(table.count, 1);
    const BlockDevice& block = table.devices[0].ports[0].at(0);
    EXPECT_EQ(block.name, "sdb");
    // A mount of a partition is not reported for the whole disk as well.
    EXPECT_TRUE(block.mountPoints.empty());
    ASSERT_EQ(block.partitions.size(), 3u);
    EXPECT_EQ(block.partitions[0].name, "sdb1");
    EXPECT_EQ(block.partitions[0].mountPoints, Strings{"/media/usb stick"});
    EXPECT_TRUE(block.partitions[1].mountPoints.empty());
    EXPECT_EQ(block.partitions[2].name, "sdb10") << "in partition order, not name order";
    EXPECT_EQ(block.partitions[2].mountPoints, (Strings{"/mnt/a", "/mnt/b"}));
}

// A disk used through a stack (LUKS, LVM, md) shows in mountinfo only as
// the stacked device's number; its holders and the swaps file tell.
TEST(LinuxDiscovery, SaysWhatUsesEachDeviceThroughMountsHoldersAndSwap) {
    LinuxPc pc(Bridges);
    UsbStorage hubbed = BehindTwoHubs;
    hubbed.units[0].partitions = {"sdd1", "sdd2", "sdd3"};
    // The cast is needed because hubbed is not const: the elements of the braced list must have
    // one type for the loop to deduce it.
    for (const UsbStorage* device : {&BulkDisk, &UasDiskAndEnclosure, static_cast<const UsbStorage*>(&hubbed), &TwoLunOptical}) {
        pc.tree.Add(*device);
    }
    for (const auto& [sg, bridge] : {std::pair{"sg2", "bulk"}, std::pair{"sg3", "uas"}, std::pair{"sg4", "uas"},
                                     std::pair{"sg5", "twoBay"}, std::pair{"sg7", "hubbed"}}) {
        pc.Route(sg, bridge);
    }
    pc.Route("sg6", "twoBay", 1);
    pc.tree.Mount("sdb1", "/media/usb stick");
    pc.tree.Hold("sdc", "dm-0");
    // The file system is mounted on dm-0, not on sdc, so the reason expected for sdc is its holder
    // and not /home.
    pc.tree.Mount("dm-0", "/home");
    pc.tree.Hold("sdd1", "dm-1");
    pc.tree.Hold("sdd1", "md127");
    pc.tree.Swap("sdd2");

    const LinuxDeviceTable table = pc.Discover();
    std::vector<Strings> reasons;
    for (int i = 0; i < table.count; ++i) reasons.push_back(InUseReasons(table.devices[static_cast<std::size_t>(i)]));
    // Confirms that index 2 is the bridge behind the hubs, on which the position of its three
    // reasons below depends.
    EXPECT_EQ(pc.Lines(table)[2], "usb\\vid_2f1a&pid_0753\\hubbed01<< sdd >>");
    // Reasons follow the partitions, and within sdd1 its two holders each give a line. Devices
    // that nothing uses give an empty list.
    EXPECT_EQ(reasons, (std::vector<Strings>{
                           {"sdb1 mounted at /media/usb stick"},
                           {"sdc held by dm-0"},
                           {"sdd1 held by dm-1", "sdd1 held by md127", "sdd2 used as swap"},
                           {},  // the CD-ROM units
                           {},  // the enclosure
                       }));
}

TEST(LinuxDiscovery, ReadsTheSwapsFileByPath) {
    // The heading line is skipped and the first column of each row is kept. The doubled backslash
    // puts \040 into the text, the octal code of a blank (32), which has to be decoded.
    const SwapTable swaps = ParseSwaps(
        "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
        "/dev/sdb2                               partition\t1048572\t\t0\t\t-2\n"
        "/var/swap\\040file                       file\t\t524284\t\t0\t\t-3\n");
    EXPECT_EQ(swaps, (SwapTable{"/dev/sdb2", "/var/swap file"}));
    // A heading without rows means no swap is in use and gives an empty table, not an entry called
    // Filename.
    EXPECT_TRUE(ParseSwaps("Filename\tType\tSize\tUsed\tPriority\n").empty());
}

}  // namespace
}  // namespace qx::discovery::sysfs::testing
