#pragma once
// The kernel's side of SG_IO played by simulated devices: each /dev/sg path
// leads to a simulated target (a bridge's firmware, or an ordinary device),
// optionally as the unit of one bridge port, the way a bridge's second
// CD-ROM unit reaches only the drive on its port. A path that is open cannot
// be opened again (EBUSY), as the sg driver has it after an O_EXCL open;
// every command is logged. fstat shows a node "sgN" as the sg driver's
// character device 21:N unless a test says otherwise. stat answers only for
// the files of a simulated machine's tree (ServeTree) and reads what a node
// is from the file itself: a plain file that holds "c 21:2" or "b 8:16"
// stands for that character or block device (symbolic links and ../ are
// followed by the file system, as for a real node). Every other path is
// missing, so nothing of the real machine is ever read.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/linux/sg_device_calls.h"
#include "sim/scsi_target.h"

namespace qx::sim {

struct SgLogged {
    std::string path;
    std::string target;  // the route's name
    Bytes cdb;
    platform::DataDirection direction;
    std::uint32_t transferLength;
    Bytes dataOut;
    CommandStatus status;
};

class SimSgCalls final : public platform::linux_sg::SgDeviceCalls {
public:
    // Commands on `path` reach `target`, named `name` in the log; with
    // `volumePort` they reach only the drive on that bridge port. Routing a
    // path again puts another device behind it: descriptors opened before
    // lead to the device that went away, and their commands end with ENODEV.
    void Route(const std::string& path, ScsiTarget& target, const std::string& name,
               std::optional<int> volumePort = std::nullopt);
    // Opening `path` fails with `error` (EACCES, EBUSY, ENOENT, ...) from now
    // on; `path` may be a node no device is routed to, such as a block device.
    void FailOpen(const std::string& path, int error);
    // fstat on `path` shows `mode` (S_IFCHR, S_IFREG, ...) and `rdev`: a
    // stale or foreign /dev node.
    void NodeIs(const std::string& path, mode_t mode, dev_t rdev);
    // `path` goes away after `commands` more commands: later opens fail
    // with ENOENT, and a command already under way ends with ENODEV.
    void VanishAfter(const std::string& path, int commands);

    // `path` is a USB device's usbfs node: it opens without exclusion, and a
    // USBDEVFS_RESET on it runs `reset` (the port reset as the machine
    // answers it) and is logged in Resets(); SG_IO on it fails with ENOTTY.
    // A reset that enumerated the device anew (`reset` returns true) fails
    // with ENODEV, as the kernel's does once the descriptors changed.
    // Routing it again, as a re-enumeration does, leaves earlier descriptors
    // leading to the device that went away (ENODEV).
    void RouteUsb(const std::string& path, std::function<bool()> reset);
    // Takes away a usbfs node routed before: later opens fail with ENOENT.
    void Unroute(const std::string& path);

    // `action` runs once, right after the command that brings the log to
    // `count` commands: a device swapped or unplugged at a chosen moment.
    void AfterCommands(std::size_t count, std::function<void()> action);

    // `pass` is told how long each command kept the caller waiting, in
    // milliseconds: the answer's delay, or the whole time-out of one that
    // timed out. The machine's clock moves by it.
    void CountTime(std::function<void(std::uint32_t)> pass) { passTime_ = std::move(pass); }

    // stat serves the files under `treeRoot`; a path under `devShown` is
    // read from `devFiles`, where the tree keeps the nodes it shows there.
    void ServeTree(const std::string& treeRoot, const std::string& devShown, const std::string& devFiles);

    [[nodiscard]] const std::vector<SgLogged>& Log() const { return log_; }
    // The usbfs nodes a port reset was sent to, in order.
    [[nodiscard]] const std::vector<std::string>& Resets() const { return resets_; }
    [[nodiscard]] int OpenCount() const { return static_cast<int>(open_.size()); }
    // The flags of every open, in order.
    [[nodiscard]] const std::vector<int>& OpenFlags() const { return openFlags_; }
    // The path of every open, in order (with OpenFlags, what each asked).
    [[nodiscard]] const std::vector<std::string>& OpenPaths() const { return openPaths_; }

    int Open(const char* path, int flags, int& error) override;
    int Fstat(int fd, struct stat& status, int& error) override;
    int Stat(const char* path, struct stat& status, int& error) override;
    int SgIo(int fd, sg_io_hdr& header, int& error) override;
    int UsbReset(int fd, int& error) override;
    void Close(int fd) override;

private:
    struct Destination {
        ScsiTarget* target;
        std::string name;
        std::optional<int> volumePort;
        std::optional<int> openError;
        std::optional<int> commandsLeft;
        mode_t mode;
        dev_t rdev;
        int generation;
    };
    struct OpenNode {
        std::string path;
        int generation;
    };

    struct UsbNode {
        std::function<bool()> reset;
        int generation;
    };
    std::map<std::string, Destination> routes_;
    std::map<std::string, UsbNode> usbNodes_;
    std::vector<std::string> resets_;
    std::vector<std::string> openPaths_;
    std::map<int, OpenNode> open_;  // descriptor -> what it was opened on
    std::map<std::string, int> generations_;  // path -> times routed
    int nextFd_ = 100;
    std::vector<SgLogged> log_;
    std::vector<int> openFlags_;
    std::string treeRoot_, devShown_, devFiles_;
    std::size_t actionAt_ = 0;
    std::function<void()> action_;
    std::function<void(std::uint32_t)> passTime_;
};

}  // namespace qx::sim
