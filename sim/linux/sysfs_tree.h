#pragma once
// A simulated Linux machine's sysfs tree, built from a compact description:
// the directories, attribute files and symbolic links that Linux discovery
// reads, laid out as the kernel lays them out, with the /dev nodes beside
// them and udev's /dev/disk/by-id and by-path links to the disks. It lives
// in a scratch directory of its own (mode 0700), made through the descriptor
// opened when the directory was made, and removed with it. Nodes are
// plain files that say which device they stand for ("c 21:2", "b 8:16"; see
// SimSgCalls::Stat): nothing here opens a real device.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "discovery/linux/linux_roots.h"
#include "discovery/linux/sysfs_devices.h"
#include "sim/scenario.h"

namespace qx::sim {

// One SCSI device (logical unit) of a storage interface.
struct Unit {
    unsigned lun = 0;
    int type = discovery::sysfs::PeripheralDisk;
    std::string vendor = "QX";
    std::string sg;    // sg device name; empty: none (the sg driver not bound)
    bool node = true;  // the /dev node exists
    std::string block;  // block device name; empty: none
    std::vector<std::string> partitions;
};

// A USB storage device on a port path such as "2-1" or, behind hubs, "2-1.4.2".
struct UsbStorage {
    std::string port;
    std::string vid = "2f1a";
    std::string pid = "0753";
    std::optional<std::string> serial;
    std::string driver = "usb-storage";  // or "uas"; empty: no driver bound
    unsigned host = 0;
    std::vector<Unit> units;
    LinuxHostSpec hostSide = {};  // speed, port, link and runtime power, the descriptors' UAS setting
    unsigned devnum = 2;  // the address on its bus; its usbfs node is /dev/bus/usb/BBB/DDD
};

class SysfsTree {
public:
    // With `shownDev`, the nodes are shown and opened as that directory's
    // ("/dev/sg2", for a machine that looks like a real one); the files stay
    // in the tree's own dev directory (Roots().devFiles), which SimSgCalls
    // serves under that name (SimSgCalls::ServeTree). Without it, both are
    // the tree's own dev directory.
    explicit SysfsTree(std::optional<std::string> shownDev = std::nullopt);
    ~SysfsTree();
    SysfsTree(const SysfsTree&) = delete;
    SysfsTree& operator=(const SysfsTree&) = delete;

    [[nodiscard]] discovery::sysfs::LinuxRoots Roots() const;
    // The path a node is shown and opened as.
    [[nodiscard]] std::string Node(const std::string& name) const { return ShownDev() + "/" + name; }
    // The tree's own directory: every file of it lies under this one.
    [[nodiscard]] const std::filesystem::path& Root() const { return root_; }

    void Add(const UsbStorage& device);
    // The usbfs node of a device, as shown and opened ("/dev/bus/usb/002/003").
    [[nodiscard]] std::string UsbNode(const UsbStorage& device) const;
    // Unplugs a device added before: its directories, links and nodes go.
    void Remove(const UsbStorage& device);
    // A disk under a controller of its own ("0000:00:1f.2/ata1" for SATA,
    // "0000:00:04.0/virtio1" for virtio-scsi): a SCSI device not behind USB.
    void AddControllerDisk(const std::string& controller, unsigned host, const std::string& sg, const std::string& block);
    // An NVMe namespace: a block device that is no SCSI device at all.
    void AddNvme(const std::string& name);
    // Mounts a block device or partition added before at `mountPoint`.
    void Mount(const std::string& block, const std::string& mountPoint);
    // Stacks the virtual block device `holder` ("dm-0") on a block device or
    // partition added before, as device-mapper or md do; `holder` can then
    // be mounted.
    void Hold(const std::string& block, const std::string& holder);
    // Lists a block device or partition added before in the swaps file.
    void Swap(const std::string& block);
    // usb-storage's quirks parameter, and the kernel command line.
    void SetUsbStorageQuirks(const std::string& text) const;
    void SetKernelCommandLine(const std::string& text) const;

private:
    std::filesystem::path ScsiDevice(const std::filesystem::path& hostDir, unsigned host, const Unit& unit);
    // A link under /dev/disk ("by-id/usb-...") to the node `node`. Where
    // devices claim one name (two bridges of one serial), the link leads to
    // the one that claimed it last, as udev's does; when that one goes, to
    // the one before it again.
    void LinkNode(const std::string& name, const std::string& node);
    void PointLink(const std::string& name, const std::string& node);
    void WriteMountInfo() const;
    void WriteSwaps() const;

    [[nodiscard]] std::string ShownDev() const;
    // A path under root_ as reached through the directory's descriptor.
    [[nodiscard]] std::filesystem::path Work(const std::filesystem::path& path) const;
    void Write(const std::filesystem::path& file, const std::string& text) const;
    void WriteBytes(const std::filesystem::path& file, const std::string& bytes) const;
    // What the host shows of the device at `device` with interface `interface`.
    void AddHostSide(const UsbStorage& storage, const std::filesystem::path& device,
                     const std::filesystem::path& interface, const std::filesystem::path& parent);
    void Link(const std::filesystem::path& link, const std::filesystem::path& target) const;

    std::optional<std::string> shownDev_;
    std::filesystem::path root_;
    int rootFd_ = -1;
    std::filesystem::path work_;  // "/proc/self/fd/N": the scratch directory through its descriptor
    std::map<std::string, std::string> devNumbers_;  // block name -> "major:minor"
    std::map<std::string, std::filesystem::path> blockDirs_;  // block name -> its sysfs directory
    std::map<std::string, std::vector<std::string>> linkClaims_;  // link under dev/disk -> nodes claiming it, oldest first
    std::vector<std::string> mounts_;
    std::vector<std::string> swaps_;
    int nextMinor_ = 0;
};

}  // namespace qx::sim
