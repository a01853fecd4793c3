/*
 * Answers the open, stat, SG_IO and USB reset calls of the Linux SCSI layer from maps of simulated
 * nodes. Open hands out a descriptor that remembers its path and the path's generation at that
 * time. SgIo and UsbReset compare this generation with the present one, so a descriptor does not
 * reach a device that was routed to the same path later. SgIo turns the header into a command,
 * runs it on the routed target, logs it and writes the outcome back into the header.
 */
#include "sim/linux/sim_sg_calls.h"

#include <sys/sysmacros.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/linux/sg_node_identity.h"

namespace qx::sim {
namespace {

// Values the kernel's SCSI layer reports.
constexpr unsigned char CheckConditionStatus = 0x02;
constexpr unsigned short DidTimeOut = 0x03;
constexpr unsigned short DriverSense = 0x08;

}  // namespace

void SimSgCalls::Route(const std::string& path, ScsiTarget& target, const std::string& name,
                       std::optional<int> volumePort) {
    // "sgN" is the sg driver's device 21:N; another name no sg device.
    const std::string node = path.substr(path.rfind('/') + 1);
    unsigned number = 0;
    // The digits must reach the end of the name: sg12 gives 12, while sg1x stops early and gets
    // device 0:0.
    const bool sg = node.rfind("sg", 0) == 0 &&
                    std::from_chars(node.data() + 2, node.data() + node.size(), number).ptr == node.data() + node.size();
    const dev_t rdev = sg ? makedev(platform::linux_sg::SgMajor, number) : makedev(0, 0);
    // Replaces the entry as a whole, so an earlier open error or command limit is gone. The
    // generation count lives in its own map and goes on rising.
    routes_[path] = Destination{&target, name, volumePort, std::nullopt, std::nullopt, S_IFCHR, rdev,
                                ++generations_[path]};
}

void SimSgCalls::NodeIs(const std::string& path, mode_t mode, dev_t rdev) {
    // The path must have an entry already; `at` throws otherwise.
    Destination& route = routes_.at(path);
    route.mode = mode;
    route.rdev = rdev;
}

// Makes an entry without a target if the path has none, which the open error then guards.
// Descriptors already open are not affected.
void SimSgCalls::FailOpen(const std::string& path, int error) { routes_[path].openError = error; }

void SimSgCalls::AfterCommands(std::size_t count, std::function<void()> action) {
    actionAt_ = count;
    action_ = std::move(action);
}

void SimSgCalls::RouteUsb(const std::string& path, std::function<bool()> reset) {
    usbNodes_[path] = UsbNode{std::move(reset), ++generations_[path]};
}

void SimSgCalls::Unroute(const std::string& path) {
    usbNodes_.erase(path);
    ++generations_[path];
}

int SimSgCalls::UsbReset(int fd, int& error) {
    const auto open = open_.find(fd);
    if (open == open_.end()) {
        error = EBADF;
        return -1;
    }
    const auto node = usbNodes_.find(open->second.path);
    if (node == usbNodes_.end()) {
        // A node that is no usbfs node, or one whose device went away.
        error = routes_.contains(open->second.path) ? ENOTTY : ENODEV;
        return -1;
    }
    if (node->second.generation != open->second.generation) {
        error = ENODEV;
        return -1;
    }
    resets_.push_back(open->second.path);
    error = 0;
    // The reset may re-route this node; the answer is given first.
    const std::function<bool()> reset = node->second.reset;
    if (reset()) {
        error = ENODEV;
        return -1;
    }
    return 0;
}

// With 2, two commands still run and the third ends with ENODEV; with 0 the node is gone at once.
// The path must have an entry already.
void SimSgCalls::VanishAfter(const std::string& path, int commands) { routes_.at(path).commandsLeft = commands; }

int SimSgCalls::Open(const char* path, int flags, int& error) {
    // Recorded before any check, so failed opens are listed too.
    openFlags_.push_back(flags);
    openPaths_.emplace_back(path);
    if (const auto usb = usbNodes_.find(path); usb != usbNodes_.end()) {
        error = 0;
        open_[nextFd_] = {path, usb->second.generation};
        return nextFd_++;
    }
    const auto route = routes_.find(path);
    if (route == routes_.end() || (route->second.commandsLeft && *route->second.commandsLeft <= 0)) {
        error = ENOENT;
        return -1;
    }
    if (route->second.openError) {
        error = *route->second.openError;
        return -1;
    }
    // The flags play no part here: one open descriptor on the path is enough to refuse the next,
    // until Close removes it.
    const bool held =
        std::any_of(open_.begin(), open_.end(), [&](const auto& open) { return open.second.path == path; });
    if (held) {
        error = EBUSY;
        return -1;
    }
    error = 0;
    open_[nextFd_] = {path, route->second.generation};
    return nextFd_++;
}

int SimSgCalls::Fstat(int fd, struct stat& status, int& error) {
    const auto open = open_.find(fd);
    if (open == open_.end()) {
        error = EBADF;
        return -1;
    }
    // A usbfs node has no entry in the routes, so its type and number come from the tree's file.
    if (usbNodes_.contains(open->second.path)) return Stat(open->second.path.c_str(), status, error);
    const Destination& route = routes_.at(open->second.path);
    status = {};
    status.st_mode = route.mode;
    status.st_rdev = route.rdev;
    error = 0;
    return 0;
}

void SimSgCalls::ServeTree(const std::string& treeRoot, const std::string& devShown, const std::string& devFiles) {
    treeRoot_ = treeRoot;
    devShown_ = devShown;
    devFiles_ = devFiles;
}

int SimSgCalls::Stat(const char* path, struct stat& status, int& error) {
    std::string name = path;
    // With the slash in the comparison, /dev/sg1 is mapped to the file sg1 under the tree's node
    // directory, while a name that merely starts with the same letters is left alone.
    if (!devShown_.empty() && name.rfind(devShown_ + "/", 0) == 0) name = devFiles_ + name.substr(devShown_.size());
    std::error_code failed;
    // Links and ../ are resolved before the check below, so a link that leads out of the tree is
    // refused by where it ends.
    const std::filesystem::path file = std::filesystem::canonical(name, failed);
    const std::string inside = file.string();
    if (failed || treeRoot_.empty() || inside.rfind(treeRoot_ + "/", 0) != 0) {
        error = failed ? failed.value() : ENOENT;
        return -1;
    }
    status = {};
    status.st_mode = std::filesystem::is_directory(file, failed) ? S_IFDIR : S_IFREG;
    std::ifstream node(file);
    char kind = 0;
    unsigned major = 0, minor = 0;
    char colon = 0;
    if (node >> kind >> major >> colon >> minor && colon == ':' && (kind == 'b' || kind == 'c')) {
        status.st_mode = kind == 'b' ? S_IFBLK : S_IFCHR;
        status.st_rdev = makedev(major, minor);
    }
    error = 0;
    return 0;
}

// Two kinds of failure leave here: a bad or stale descriptor returns -1 with an error number,
// while a command that ran but failed returns 0 and tells its story in the header.
int SimSgCalls::SgIo(int fd, sg_io_hdr& header, int& error) {
    const auto open = open_.find(fd);
    if (open == open_.end()) {
        error = EBADF;
        return -1;
    }
    if (!routes_.contains(open->second.path)) {
        error = ENOTTY;
        return -1;
    }
    Destination& route = routes_.at(open->second.path);
    if (route.generation != open->second.generation) {
        error = ENODEV;
        return -1;
    }
    if (route.commandsLeft) {
        if (*route.commandsLeft <= 0) {
            error = ENODEV;
            return -1;
        }
        // Counted before the command runs, so one that fails or times out uses up its turn as
        // well.
        --*route.commandsLeft;
    }

    Command command;
    command.cdb.assign(header.cmdp, header.cmdp + header.cmd_len);
    command.direction =
        header.dxfer_direction == SG_DXFER_TO_DEV ? platform::DataDirection::Out : platform::DataDirection::In;
    command.transferLength = header.dxfer_len;
    const auto* data = static_cast<const std::uint8_t*>(header.dxferp);
    if (header.dxfer_direction == SG_DXFER_TO_DEV && data != nullptr) {
        command.dataOut.assign(data, data + header.dxfer_len);
    }
    command.volumePort = route.volumePort;

    // An empty command does not reach the target; the sense reported for it is whatever the target
    // already holds.
    Reply reply = command.cdb.empty() ? Reply{CommandStatus::CheckCondition, {}} : route.target->Execute(command);
    // An answer slower than the request's time-out (milliseconds; 0 is the
    // kernel's default of a minute) is one the kernel gave up on: the
    // firmware did what it did, the caller sees a time-out.
    const std::uint32_t timeout = header.timeout == 0 ? 60000U : header.timeout;
    // An answer exactly on the limit still counts: with the default, 60000 ms is in time and 60001
    // ms is a time-out.
    if (reply.answerDelayMs > timeout) reply = Reply{CommandStatus::Timeout, {}};
    if (passTime_) passTime_(reply.status == CommandStatus::Timeout ? timeout : reply.answerDelayMs);
    log_.push_back({open->second.path, route.name, command.cdb, command.direction, command.transferLength,
                    command.dataOut, reply.status});

    header.status = 0;
    header.masked_status = 0;
    header.host_status = 0;
    header.driver_status = 0;
    header.sb_len_wr = 0;
    // Starts as if nothing was transferred, which stands for time-outs and check conditions; only
    // a good answer lowers it.
    header.resid = static_cast<int>(header.dxfer_len);
    switch (reply.status) {
        case CommandStatus::Timeout:
            header.host_status = DidTimeOut;
            break;
        case CommandStatus::CheckCondition: {
            // The sense as the target holds it; the target keeps it pending,
            // since only its own REQUEST SENSE clears it.
            const Sense& sense = route.target->PendingSense();
            // Byte 7 counts the bytes after it, 18 - 8 = 10. The copy is cut to the caller's
            // buffer, so one of 8 bytes receives the key in byte 2 but not the codes in bytes 12
            // and 13.
            const std::uint8_t fixed[18] = {0x70, 0, sense.key, 0, 0, 0, 0, 10, 0, 0, 0, 0, sense.asc, sense.ascq};
            header.sb_len_wr = static_cast<unsigned char>(std::min<std::size_t>(sizeof fixed, header.mx_sb_len));
            if (header.sbp != nullptr) std::memcpy(header.sbp, fixed, header.sb_len_wr);
            header.status = CheckConditionStatus;
            header.masked_status = CheckConditionStatus >> 1;
            header.driver_status = DriverSense;
            break;
        }
        case CommandStatus::Good: {
            // A write counts as moved in full. A read moves the shorter of the two lengths: 18
            // bytes of answer to a request for 36 leave a residue of 18.
            std::size_t moved = header.dxfer_len;
            if (header.dxfer_direction == SG_DXFER_FROM_DEV) {
                moved = std::min<std::size_t>(reply.data.size(), header.dxfer_len);
                if (moved > 0) std::memcpy(header.dxferp, reply.data.data(), moved);
            }
            header.resid = static_cast<int>(header.dxfer_len - moved);
            break;
        }
    }
    error = 0;
    // The action is taken out before it runs, so it fires once and may set a new one through
    // AfterCommands. The count is compared for equality, so a number the log has already passed
    // does not fire.
    if (action_ && log_.size() == actionAt_) std::exchange(action_, nullptr)();
    return 0;
}

// Frees the path for the next open. Descriptor numbers only count upwards, so a closed one is not
// handed out again.
void SimSgCalls::Close(int fd) { open_.erase(fd); }

}  // namespace qx::sim
