#pragma once
// Serves the bridges of a scenario as USB devices over USB/IP on the loopback
// interface, one connection per attached device. The bridges live as long as
// the server: a device detached and attached again finds its bridge as a
// replugged one is, with its saved page, which is now the current one too.

#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <vector>

#include "sim/usbip/storage_device.h"
#include "sim/usbip/usbip_wire.h"

namespace qx::sim::usbip {

// A RAM disk of 1 MiB: room for a partition table scan, small enough for many bridges.
inline constexpr std::uint32_t DiskBlocks = 2048;

class DeviceServer {
public:
    // `cdbLog` receives one line per CDB any device receives.
    DeviceServer(const Scenario& scenario, std::ostream& cdbLog);
    ~DeviceServer();

    // The bus ID, bridge name and USB identity of every served bridge.
    struct Listing {
        std::string busId;
        std::string bridge;
        UsbIdentity identity;
        bool cdrom;
    };
    [[nodiscard]] std::vector<Listing> List() const;

    // Listens on 127.0.0.1:`port` and serves connections until the process
    // ends; each connection on a thread of its own. Throws std::runtime_error
    // when the port cannot be had.
    [[noreturn]] void Serve(std::uint16_t port);

private:
    struct Slot;
    void Connection(int fd);
    void RunUrbs(int fd, Slot& slot);
    void LogCdb(const Slot& slot, StorageProtocol protocol, const Bytes& cdb);

    std::vector<std::unique_ptr<Slot>> slots_;
    std::ostream& cdbLog_;
    std::mutex logMutex_;
};

}  // namespace qx::sim::usbip
