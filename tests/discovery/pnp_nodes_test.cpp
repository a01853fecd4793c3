// The device-node walk and the parent IDs it gives the entries.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "discovery/pnp_nodes.h"
#include "discovery/tail_index.h"
#include "discovery_support.h"

namespace qx::discovery {
namespace {

using qx::testing::SimulatedPc;

// Runs one collection into a heap array. CollectPnpNodes is given no size, so the array must have
// room for MaxPnpNodes nodes. The count starts at -1, a value no walk should leave, so that a call
// that fails to set it is noticed.
struct Walk {
    std::unique_ptr<TPnpNodeInfo[]> nodes{new TPnpNodeInfo[MaxPnpNodes]};
    int count = -1;
    explicit Walk(const platform::Guid& setupClass) { CollectPnpNodes(setupClass, nodes.get(), count); }
};

// Checks which nodes are kept and how a tail is formed: the bus prefix goes, letters become lower
// case, and separators turn into # as in an interface path. "SBP2\QX&DISK\1/2\3/4" loses five
// characters, then its first backslash and its first slash are replaced, which gives
// "qx&disk#1#2\3/4".
TEST(PnpNodes, RecordsBridgeBusNodesWithRewrittenTails) {
    // Nine of the fourteen disk-class nodes are kept. IDE and ORPHAN are not bridge buses, the
    // lower-case usbstor fails a case-sensitive prefix test, the bare USBSTOR has no tail, and one
    // ID is too long. The cdromdrive nodes are not collected here but still serve as parents, so
    // the climb crosses setup classes.
    SimulatedPc pc(R"({"devnodes": [
        {"setupClass": "diskdrive", "instanceId": "USBSTOR\\DISK&VEN_X&PROD_Y&REV_1\\0123&0", "parentId": "USB\\VID_1&PID_2\\SER"},
        {"setupClass": "diskdrive", "instanceId": "IDE\\DiskWDC\\5&1"},
        {"setupClass": "diskdrive", "instanceId": "usbstor\\disk&ven_lower\\1", "parentId": "USB\\P"},
        {"setupClass": "cdromdrive", "instanceId": "USBSTOR\\CDROM&VEN_X\\7", "parentId": "USB\\P"},
        {"setupClass": "diskdrive", "instanceId": "SBP2\\QX&DISK\\1/2\\3/4", "parentId": "1394\\QX"},
        {"setupClass": "diskdrive", "instanceId": "SCSI\\Disk&Ven_QX\\5&0"},
        {"setupClass": "diskdrive", "instanceId": "SCSIX\\A"},
        {"setupClass": "diskdrive", "instanceId": "USBSTOR"},
        {"setupClass": "diskdrive", "instanceId": "USBSTOR\\TOO_LONG_)" + std::string(250, 'L') + R"("},
        {"setupClass": "diskdrive", "instanceId": "SCSI\\CdRom&Ven_QX\\6", "parentId": "ORPHAN\\1"},
        {"setupClass": "diskdrive", "instanceId": "ORPHAN\\1"},
        {"setupClass": "diskdrive", "instanceId": "SCSI\\Disk&Ven_QX\\7&0", "parentId": "UASPSTOR\\7"},
        {"setupClass": "cdromdrive", "instanceId": "UASPSTOR\\7", "parentId": "USB\\VID_1&PID_3\\7"},
        {"setupClass": "diskdrive", "instanceId": "SCSI\\Disk&Ven_QX\\8&0", "parentId": "LOOP\\A"},
        {"setupClass": "cdromdrive", "instanceId": "LOOP\\A", "parentId": "LOOP\\B"},
        {"setupClass": "cdromdrive", "instanceId": "LOOP\\B", "parentId": "LOOP\\A"},
        {"setupClass": "diskdrive", "instanceId": "SCSI\\Disk&Ven_QX\\9&0", "parentId": "USBSTOR\\X\\9"},
        {"setupClass": "diskdrive", "instanceId": "SCSI\\Disk&Ven_QX\\10&0", "parentId": "USB4\\ROUTER\\1"}
    ]})");
    const Walk walk(platform::GuidDevclassDiskDrive);

    struct Expected {
        const char* tail;
        const char* parent;
        // Not the same as a USB ParentId: node 7&0 has the parent uaspstor\7, and only the next
        // step up reaches USB\VID_1&PID_3\7. The backslash belongs to the test, or USBSTOR and
        // USB4 would pass too.
        bool underUsb;  // a USB device ("USB\...") above the node, at any height
    };
    const Expected expected[] = {
        {"disk&ven_x&prod_y&rev_1#0123&0", "usb\\vid_1&pid_2\\ser", true},
        // Only the first backslash and then the first slash are rewritten.
        {"qx&disk#1#2\\3/4", "1394\\qx", false},
        // A parent request that fails leaves the parent empty.
        {"disk&ven_qx#5&0", "", false},
        {"#a", "", false},  // "SCSIX\A": any "SCSI" start counts, and five characters go
        {"cdrom&ven_qx#6", "orphan\\1", false},
        {"disk&ven_qx#7&0", "uaspstor\\7", true},
        // A parent chain that loops ends the walk.
        {"disk&ven_qx#8&0", "loop\\a", false},
        // Neither the mass-storage driver's nodes nor USB4 routers are USB devices.
        {"disk&ven_qx#9&0", "usbstor\\x\\9", false},
        {"disk&ven_qx#10&0", "usb4\\router\\1", false},
    };
    // Stops here on a wrong count, since the loop would otherwise index past the end of expected.
    ASSERT_EQ(walk.count, 9);
    for (int i = 0; i < walk.count; ++i) {
        EXPECT_STREQ(walk.nodes[i].InstanceTail, expected[i].tail) << i;
        EXPECT_STREQ(walk.nodes[i].ParentId, expected[i].parent) << i;
        EXPECT_EQ(walk.nodes[i].UnderUsb, expected[i].underUsb) << i;
    }
}

TEST(PnpNodes, UnavailableClassGivesNoNodesAndTheWalkStopsAt256) {
    {
        // A matching node exists, so the zero below comes from the unavailable class. The inner
        // block ends this simulated PC before the next one is created.
        SimulatedPc pc(R"({"devnodes": [{"setupClass": "diskdrive", "instanceId": "USBSTOR\\D\\1"}],
                           "unavailable": ["diskdrive"]})");
        EXPECT_EQ(Walk(platform::GuidDevclassDiskDrive).count, 0);
    }
    sim::Scenario scenario;
    // More nodes than the 256 that fit, numbered so that the tail tells which ones were kept.
    for (int i = 0; i < 300; ++i) {
        scenario.devnodes.push_back({sim::SetupClass::CdromDrive, "USBSTOR\\CDROM\\" + std::to_string(i), "USB\\P"});
    }
    SimulatedPc pc(std::move(scenario));
    const Walk walk(platform::GuidDevclassCdrom);
    EXPECT_EQ(walk.count, MaxPnpNodes);
    // Slot 255 holds node 255: the first 256 are kept in order and later ones do not replace them.
    EXPECT_STREQ(walk.nodes[255].InstanceTail, "cdrom#255");
    // Stopping at the limit must close the device set just as reaching its end does.
    EXPECT_EQ(pc->OpenSetCount(), 0);
}

// A node matches when its tail occurs anywhere in the device path, so short tails also match
// longer numbers. The last match in walk order decides.
TEST(PnpNodes, LastMatchingNodeGivesTheParentAndALongParentIsNotCut) {
    // The doubled backslash is for the JSON parser, which reads it as one: 4 + 124 = 128
    // characters. The node with 123 F's has 4 + 123 = 127, the longest that still leaves room for
    // the terminator.
    const std::string longParent = "USB\\\\" + std::string(124, 'L');  // 128 characters: one too many
    SimulatedPc pc(R"({"devnodes": [
        {"setupClass": "diskdrive", "instanceId": "USBSTOR\\DISK\\1", "parentId": "USB\\FIRST"},
        {"setupClass": "diskdrive", "instanceId": "USBSTOR\\DISK\\12", "parentId": "USB\\SECOND"},
        {"setupClass": "diskdrive", "instanceId": "USBSTOR\\DISK\\3", "parentId": "USB\\THIRD"},
        {"setupClass": "diskdrive", "instanceId": "USBSTOR\\DISK\\34", "parentId": ")" + longParent + R"("},
        {"setupClass": "diskdrive", "instanceId": "USBSTOR\\DISK\\5", "parentId": "USB\\)" + std::string(123, 'F') + R"("}
    ]})");
    TDeviceEntry entries[4] = {};
    std::strcpy(entries[0].DevicePath, "\\\\?\\usbstor#disk#12#{x}");  // tails disk#1 and disk#12
    std::strcpy(entries[1].DevicePath, "\\\\?\\usbstor#disk#34#{x}");  // tails disk#3 and disk#34
    std::strcpy(entries[2].DevicePath, "\\\\?\\usbstor#disk#5#{x}");
    // Upper case on purpose: tails are stored in lower case and compared as they are, so disk#1 is
    // not found in this path and the entry stays without a parent.
    std::strcpy(entries[3].DevicePath, "\\\\?\\usbstor#DISK#1#{x}");
    PnpNodeTable(platform::GuidDevclassDiskDrive).AssignParentIds(entries, 4);
    EXPECT_STREQ(entries[0].ParentId, "usb\\second");
    // The last match, disk#34, decides even though its parent does not fit; there is no falling
    // back to usb\third from disk#3.
    EXPECT_STREQ(entries[1].ParentId, "") << "a parent ID longer than the field leaves the entry without one";
    EXPECT_EQ(entries[2].ParentId, "usb\\" + std::string(123, 'f')) << "127 characters fit";
    EXPECT_STREQ(entries[3].ParentId, "");
}

// The index must give what testing every node in turn gives: tails of a
// small alphabet overlap, repeat and nest, in every length.
TEST(TailIndex, AgreesWithTestingEveryNode) {
    // A fixed seed makes a failing round repeatable with the same standard library. Another
    // library may draw different lengths, because the standard does not fix the algorithm of
    // uniform_int_distribution.
    std::mt19937 random(5);
    auto text = [&](std::size_t maxLength) {
        // Length 0 is included, so empty tails and empty paths both occur.
        std::string s(std::uniform_int_distribution<std::size_t>(0, maxLength)(random), ' ');
        for (char& c : s) c = "ab#"[random() % 3];
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<TPnpNodeInfo> nodes(1 + random() % 12);
        // Tails of up to 4 characters against paths of up to 12, over three letters, make several
        // matches in one path common.
        for (TPnpNodeInfo& node : nodes) std::strcpy(node.InstanceTail, text(4).c_str());
        const TailIndex index(nodes.data(), static_cast<int>(nodes.size()));
        for (int p = 0; p < 20; ++p) {
            const std::string path = text(12);
            // Also what LastMatch must return when no tail occurs in the path.
            int expected = -1;
            // The plain search the index is measured against. It runs upward without a break, so a
            // later match replaces an earlier one: tails "a", "ab", "a" and path "ab" give 2, not
            // the longer tail at 1.
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                // An empty tail has to be excluded by hand, because find reports an empty string
                // at position 0 of any path.
                if (nodes[k].InstanceTail[0] != '\0' && path.find(nodes[k].InstanceTail) != std::string::npos) {
                    expected = static_cast<int>(k);
                }
            }
            ASSERT_EQ(index.LastMatch(path.c_str()), expected) << "path " << path << " round " << round;
        }
    }
}

}  // namespace
}  // namespace qx::discovery
