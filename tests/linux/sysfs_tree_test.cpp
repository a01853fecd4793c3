// The simulated machine's tree is made through the descriptor of the scratch
// directory it made: the folder of temporary files may be anyone's, and a
// directory put in its place under the same name gets nothing.

#include "sim/linux/sysfs_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace qx::sim {
namespace {

namespace fs = std::filesystem;

TEST(SysfsTree, FilesGoToTheDirectoryMadeNotToWhatItsNameLeadsToLater) {
    fs::path moved;
    {
        SysfsTree tree;
        const fs::path root = tree.Root();
        moved = root.string() + "-moved";
        fs::rename(root, moved);
        fs::create_directory(root);  // planted under the name

        UsbStorage storage;
        storage.port = "2-1";
        storage.serial = "2A0B1C0D0E10";
        storage.units.push_back(Unit{0, discovery::sysfs::PeripheralDisk, "QX", "sg1", true, "sdb", {"sdb1"}});
        tree.Add(storage);
        tree.Mount("sdb1", "/media/planted");
        tree.Swap("sdb1");

        EXPECT_TRUE(fs::is_empty(root));
        EXPECT_TRUE(fs::is_symlink(moved / "sys/block/sdb"));
        EXPECT_TRUE(fs::is_regular_file(moved / "dev/sg1"));
        EXPECT_TRUE(fs::is_symlink(moved / "dev/disk/by-id/usb-QX_2A0B1C0D0E10-0:0-part1"));
        std::stringstream mounts;
        mounts << std::ifstream(moved / "proc/self/mountinfo").rdbuf();
        EXPECT_NE(mounts.str().find("/media/planted"), std::string::npos);

        tree.Remove(storage);
        EXPECT_FALSE(fs::exists(moved / "dev/sg1"));
    }
    // What the tree made goes with it; the planted directory, empty, too.
    EXPECT_TRUE(fs::is_empty(moved));
    fs::remove(moved);
}

}  // namespace
}  // namespace qx::sim
