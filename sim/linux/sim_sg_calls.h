#pragma once
// The kernel's side of SG_IO played by simulated devices: each /dev/sg path
// leads to a simulated target (a bridge's firmware, or an ordinary device),
// optionally as the unit of one bridge port, the way a bridge's second
// CD-ROM unit reaches only the drive on its port. A path that is open cannot
// be opened again (EBUSY), as the sg driver has it after an O_EXCL open;
// every command is logged.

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
    // `volumePort` they reach only the drive on that bridge port.
    void Route(const std::string& path, ScsiTarget& target, const std::string& name,
               std::optional<int> volumePort = std::nullopt);
    // Opening `path` fails with `error` (EACCES, EBUSY, ENOENT, ...) from now on.
    void FailOpen(const std::string& path, int error);
    // `path` goes away after `commands` more commands: later opens fail
    // with ENOENT, and a command already under way ends with ENODEV.
    void VanishAfter(const std::string& path, int commands);

    [[nodiscard]] const std::vector<SgLogged>& Log() const { return log_; }
    [[nodiscard]] int OpenCount() const { return static_cast<int>(open_.size()); }
    // The flags of every open, in order.
    [[nodiscard]] const std::vector<int>& OpenFlags() const { return openFlags_; }

    int Open(const char* path, int flags, int& error) override;
    int SgIo(int fd, sg_io_hdr& header, int& error) override;
    void Close(int fd) override;

private:
    struct Destination {
        ScsiTarget* target;
        std::string name;
        std::optional<int> volumePort;
        std::optional<int> openError;
        std::optional<int> commandsLeft;
    };

    std::map<std::string, Destination> routes_;
    std::map<int, std::string> open_;  // descriptor -> path
    int nextFd_ = 100;
    std::vector<SgLogged> log_;
    std::vector<int> openFlags_;
};

}  // namespace qx::sim
