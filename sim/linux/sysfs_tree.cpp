#include "sim/linux/sysfs_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace qx::sim {
namespace {

namespace fs = std::filesystem;

std::string Escape(const std::string& mountPoint) {
    std::string text;
    for (char c : mountPoint) text += c == ' ' ? std::string("\\040") : std::string(1, c);
    return text;
}

std::string SgNumber(const std::string& sg) { return "21:" + sg.substr(2); }

constexpr const char* UsbController = "devices/pci0000:00/0000:00:14.0";

}  // namespace

SysfsTree::SysfsTree(std::optional<std::string> shownDev) : shownDev_(std::move(shownDev)) {
    // The folder that holds the temporary files may be anyone's; the scratch
    // directory is opened once, right after it is made, and checked to be
    // the one made (this user's, for this user alone), and every file of the
    // tree is made through that descriptor, never by its name again.
    const fs::path folder = fs::canonical(fs::temp_directory_path());
    std::string pattern = (folder / "qx-sysfs-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a scratch directory");
    rootFd_ = ::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat found {};
    if (rootFd_ < 0 || ::fstat(rootFd_, &found) != 0 || found.st_uid != ::geteuid() || (found.st_mode & 077) != 0) {
        if (rootFd_ >= 0) ::close(rootFd_);
        throw std::runtime_error("the scratch directory " + pattern + " is not the one made");
    }
    // The paths handed out: the folder's own name, links resolved, so they
    // are the ones the file system gives back.
    root_ = pattern;
    work_ = "/proc/self/fd/" + std::to_string(rootFd_);
    for (const char* dir : {"sys/bus/scsi/devices", "sys/bus/usb/drivers/usb-storage", "sys/bus/usb/drivers/uas",
                            "sys/bus/usb/drivers/hub", "sys/block", "dev", "proc/self", "run"}) {
        fs::create_directories(work_ / dir);
    }
    WriteMountInfo();
    WriteSwaps();
}

std::string SysfsTree::ShownDev() const { return shownDev_.value_or((root_ / "dev").string()); }

SysfsTree::~SysfsTree() {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(work_, ignored)) fs::remove_all(entry.path(), ignored);
    ::close(rootFd_);
    // Only an empty directory goes by this name, whatever it names by now.
    ::rmdir(root_.c_str());
}

fs::path SysfsTree::Work(const fs::path& path) const { return work_ / path.lexically_relative(root_); }

void SysfsTree::Write(const fs::path& file, const std::string& text) const {
    fs::create_directories(Work(file.parent_path()));
    std::ofstream(Work(file)) << text << '\n';
}

// A relative link, as sysfs has them, so the tree can live anywhere.
void SysfsTree::Link(const fs::path& link, const fs::path& target) const {
    fs::create_directories(Work(link.parent_path()));
    fs::create_directory_symlink(target.lexically_relative(link.parent_path()), Work(link));
}

discovery::sysfs::LinuxRoots SysfsTree::Roots() const {
    return {(root_ / "sys").string(),      ShownDev(),
            (root_ / "proc/self/mountinfo").string(), (root_ / "run/qxbridge").string(),
            std::chrono::seconds(30),      (root_ / "proc/swaps").string(),
            (root_ / "dev").string()};
}

fs::path SysfsTree::ScsiDevice(const fs::path& hostDir, unsigned host, const Unit& unit) {
    const std::string name = std::to_string(host) + ":0:0:" + std::to_string(unit.lun);
    const fs::path device = hostDir / ("target" + std::to_string(host) + ":0:0") / name;
    Write(device / "type", std::to_string(unit.type));
    Write(device / "vendor", unit.vendor + std::string(8 - std::min<std::size_t>(8, unit.vendor.size()), ' '));
    if (!unit.sg.empty()) {
        // As the kernel numbers them: sgN is the character device 21:N.
        const std::string number = SgNumber(unit.sg);
        const fs::path generic = device / "scsi_generic" / unit.sg;
        Write(generic / "dev", number);
        Link(generic / "device", device);
        Link(root_ / "sys/class/scsi_generic" / unit.sg, generic);
        Link(root_ / "sys/dev/char" / number, generic);
        if (unit.node) Write(root_ / "dev" / unit.sg, "c " + number);
    }
    if (!unit.block.empty()) {
        const fs::path block = device / "block" / unit.block;
        devNumbers_[unit.block] = "8:" + std::to_string(nextMinor_++);
        Write(block / "dev", devNumbers_[unit.block]);
        Write(root_ / "dev" / unit.block, "b " + devNumbers_[unit.block]);
        blockDirs_[unit.block] = block;
        int number = 1;
        for (const std::string& partition : unit.partitions) {
            devNumbers_[partition] = "8:" + std::to_string(nextMinor_++);
            Write(block / partition / "dev", devNumbers_[partition]);
            Write(block / partition / "partition", std::to_string(number++));
            Write(root_ / "dev" / partition, "b " + devNumbers_[partition]);
            blockDirs_[partition] = block / partition;
        }
        Link(root_ / "sys/block" / unit.block, block);
    }
    Link(root_ / "sys/bus/scsi/devices" / name, device);
    return device;
}

void SysfsTree::Add(const UsbStorage& device) {
    // The root hub, then one directory per port on the path: hubs, and last
    // the storage device itself.
    const std::string bus = device.port.substr(0, device.port.find('-'));
    fs::path at = root_ / "sys" / UsbController / ("usb" + bus);
    Write(at / "idVendor", "1d6b");
    std::string name = bus + "-";
    const std::string ports = device.port.substr(device.port.find('-') + 1);
    for (std::size_t start = 0; start <= ports.size();) {
        const std::size_t end = std::min(ports.find('.', start), ports.size());
        name += ports.substr(start, end - start);
        at /= name;
        start = end + 1;
        if (end < ports.size()) {
            Write(at / "idVendor", "05e3");
            Write(at / "idProduct", "0610");
            Write(at / (name + ":1.0") / "bInterfaceClass", "09");
            Link(at / (name + ":1.0") / "driver", root_ / "sys/bus/usb/drivers/hub");
            name += ".";
        }
    }
    Write(at / "idVendor", device.vid);
    Write(at / "idProduct", device.pid);
    if (device.serial) Write(at / "serial", *device.serial);
    const fs::path interface = at / (name + ":1.0");
    Write(interface / "bInterfaceClass", "08");
    Link(interface / "driver", root_ / "sys/bus/usb/drivers" / device.driver);
    const fs::path hostDir = interface / ("host" + std::to_string(device.host));
    Link(root_ / "sys/bus/scsi/devices" / ("host" + std::to_string(device.host)), hostDir);
    for (const Unit& unit : device.units) {
        ScsiDevice(hostDir, device.host, unit);
        if (unit.block.empty()) continue;
        // udev's names for the disk and its partitions.
        const std::string lun = "-0:" + std::to_string(unit.lun);
        const std::string byId = "usb-" + unit.vendor + "_" + device.serial.value_or("") + lun;
        const std::string byPath = "pci-0000:00:14.0-usb-0:" + ports + ":1.0-scsi-0:0:0:" + std::to_string(unit.lun);
        LinkNode("by-id/" + byId, unit.block);
        LinkNode("by-path/" + byPath, unit.block);
        for (std::size_t i = 0; i < unit.partitions.size(); ++i) {
            const std::string part = "-part" + std::to_string(i + 1);
            LinkNode("by-id/" + byId + part, unit.partitions[i]);
            LinkNode("by-path/" + byPath + part, unit.partitions[i]);
        }
    }
}

void SysfsTree::LinkNode(const std::string& name, const std::string& node) {
    const fs::path link = work_ / "dev/disk" / name;
    fs::create_directories(link.parent_path());
    fs::create_symlink(fs::path("../..") / node, link);
}

void SysfsTree::Remove(const UsbStorage& device) {
    for (const auto& entry : fs::recursive_directory_iterator(work_ / "sys" / UsbController)) {
        if (entry.path().filename() == device.port) {
            fs::remove_all(entry.path());
            break;
        }
    }
    fs::remove(work_ / "sys/bus/scsi/devices" / ("host" + std::to_string(device.host)));
    for (const Unit& unit : device.units) {
        fs::remove(work_ / "sys/bus/scsi/devices" / (std::to_string(device.host) + ":0:0:" + std::to_string(unit.lun)));
        if (!unit.sg.empty()) {
            fs::remove(work_ / "dev" / unit.sg);
            fs::remove(work_ / "sys/class/scsi_generic" / unit.sg);
            fs::remove(work_ / "sys/dev/char" / SgNumber(unit.sg));
        }
        if (unit.block.empty()) continue;
        fs::remove(work_ / "sys/block" / unit.block);
        std::vector<std::string> nodes = unit.partitions;
        nodes.push_back(unit.block);
        for (const std::string& node : nodes) fs::remove(work_ / "dev" / node);
        for (const char* kind : {"by-id", "by-path"}) {
            std::error_code missing;
            std::vector<fs::path> gone;
            for (const auto& link : fs::directory_iterator(work_ / "dev/disk" / kind, missing)) {
                const std::string target = fs::read_symlink(link.path()).filename().string();
                if (std::find(nodes.begin(), nodes.end(), target) != nodes.end()) gone.push_back(link.path());
            }
            for (const fs::path& link : gone) fs::remove(link);
        }
    }
}

void SysfsTree::AddControllerDisk(const std::string& controller, unsigned host, const std::string& sg,
                                  const std::string& block) {
    const fs::path hostDir = root_ / "sys/devices/pci0000:00" / controller / ("host" + std::to_string(host));
    ScsiDevice(hostDir, host, Unit{0, discovery::sysfs::PeripheralDisk, "ATA", sg, true, block, {}});
}

void SysfsTree::AddNvme(const std::string& name) {
    const fs::path block = root_ / "sys/devices/pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0" / name;
    devNumbers_[name] = "259:" + std::to_string(nextMinor_++);
    Write(block / "dev", devNumbers_[name]);
    blockDirs_[name] = block;
    Link(root_ / "sys/block" / name, block);
    Write(root_ / "dev" / name, "b " + devNumbers_[name]);
}

void SysfsTree::Mount(const std::string& block, const std::string& mountPoint) {
    mounts_.push_back(std::to_string(30 + mounts_.size()) + " 1 " + devNumbers_.at(block) + " / " +
                      Escape(mountPoint) + " rw,relatime shared:1 - ext4 /dev/" + block + " rw");
    WriteMountInfo();
}

void SysfsTree::Hold(const std::string& block, const std::string& holder) {
    const fs::path virtualBlock = root_ / "sys/devices/virtual/block" / holder;
    devNumbers_[holder] = "254:" + std::to_string(nextMinor_++);
    Write(virtualBlock / "dev", devNumbers_[holder]);
    Link(blockDirs_.at(block) / "holders" / holder, virtualBlock);
}

void SysfsTree::Swap(const std::string& block) {
    swaps_.push_back(Node(block) + "\tpartition\t1048572\t0\t-2");
    WriteSwaps();
}

void SysfsTree::WriteSwaps() const {
    std::ofstream file(work_ / "proc/swaps");
    file << "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n";
    for (const std::string& line : swaps_) file << line << '\n';
}

void SysfsTree::WriteMountInfo() const {
    std::ofstream file(work_ / "proc/self/mountinfo");
    file << "22 1 0:21 / /sys rw,nosuid shared:7 - sysfs sysfs rw\n";
    for (const std::string& line : mounts_) file << line << '\n';
}

}  // namespace qx::sim
