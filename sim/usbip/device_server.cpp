#include "sim/usbip/device_server.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "config/config_page.h"
#include "platform/hex_text.h"
#include "sim/usbip/socket_io.h"

namespace qx::sim::usbip {

struct DeviceServer::Slot {
    std::string name;
    ExportedDevice exported;
    Bridge bridge;
    DiskTarget disk;
    StorageDevice device;
    std::mutex connected;  // held while a host has the device attached

    Slot(DeviceServer& server, const std::string& bridgeName, const BridgeSpec& spec, UsbIdentity identity,
         ExportedDevice exportedAs)
        : name(bridgeName),
          exported(std::move(exportedAs)),
          bridge(spec),
          disk(bridge, DiskBlocks, spec.usb.cdrom),
          device(std::move(identity), disk,
                 [this, &server](StorageProtocol protocol, const Bytes& cdb) { server.LogCdb(*this, protocol, cdb); }) {
        // A port reset restarts the bridge's firmware as a power-on does: it
        // runs its saved page and presents what that page asks for; firmware
        // that takes its page only at power-on keeps running as it was.
        device.OnRestart([this, applies = spec.usb.resetAppliesSavedPage] {
            const auto& page = bridge.Page();
            if (!applies || !page) return;
            bridge.RestorePage(page->saved, page->saved, page->parameters);
            device.OfferUas((page->saved & config::FlagDisableUasp) == 0);
        });
    }
};

namespace {

// The completions of URBs, in order.
bool Send(int fd, const std::vector<UrbDone>& completed) {
    Bytes reply;
    for (const UrbDone& done : completed) {
        const Bytes answer = RetSubmit(done.seqnum, done.status, done.data, done.outLength);
        reply.insert(reply.end(), answer.begin(), answer.end());
    }
    return WriteFully(fd, reply.data(), reply.size());
}

UsbIdentity IdentityOf(const BridgeSpec& spec, std::size_t index) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "QXSIM%04zu", index + 1);
    return {spec.usb.vendorId, spec.usb.productId, 0x0100,  spec.vendor,
            spec.product,      spec.usb.serial.empty() ? serial : spec.usb.serial, spec.usb.uas};
}

// Far above what the kernel's storage drivers put into one URB; a larger
// length is a broken stream, not a transfer.
constexpr std::uint32_t MaxTransfer = 16u << 20;

}  // namespace

DeviceServer::DeviceServer(const Scenario& scenario, std::ostream& cdbLog) : cdbLog_(cdbLog) {
    std::size_t index = 0;
    for (const auto& [name, spec] : scenario.bridges) {
        ExportedDevice exported;
        exported.busId = "1-" + std::to_string(index + 1);
        exported.deviceNumber = static_cast<std::uint32_t>(index + 2);
        exported.vendorId = spec.usb.vendorId;
        exported.productId = spec.usb.productId;
        exported.bcdDevice = 0x0100;
        slots_.push_back(std::make_unique<Slot>(*this, name, spec, IdentityOf(spec, index), exported));
        ++index;
    }
}

DeviceServer::~DeviceServer() = default;

std::vector<DeviceServer::Listing> DeviceServer::List() const {
    std::vector<Listing> listing;
    for (const auto& slot : slots_) listing.push_back(
        {slot->exported.busId, slot->name, slot->device.Identity(), slot->bridge.Description().usb.cdrom});
    return listing;
}

void DeviceServer::LogCdb(const Slot& slot, StorageProtocol protocol, const Bytes& cdb) {
    const std::lock_guard lock(logMutex_);
    cdbLog_ << slot.exported.busId << ' ' << slot.name << ' ' << (protocol == StorageProtocol::Uas ? "uas" : "bot")
            << " [" << platform::HexBytes(cdb.data(), cdb.size()) << "]" << std::endl;
}

void DeviceServer::Serve(std::uint16_t port) {
    const FileDescriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (listener.Get() < 0 || ::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Get(), 8) != 0) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    for (;;) {
        const int fd = ::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) std::thread([this, fd] { Connection(fd); }).detach();
    }
}

// A connection opens with an import request naming the device; once the
// device is granted, the rest of the stream is URBs.
void DeviceServer::Connection(int fd) {
    const FileDescriptor socket(fd);
    std::array<std::uint8_t, ImportRequestSize> request{};
    if (!ReadFully(fd, request.data(), 8)) return;
    const std::size_t rest = ImportRequestRest(std::span<const std::uint8_t, 8>(request.data(), 8));
    if (rest == 0 || !ReadFully(fd, request.data() + 8, rest)) return;
    const auto busId = ParseImportRequest(request);
    Slot* slot = nullptr;
    for (const auto& candidate : slots_) {
        if (busId && candidate->exported.busId == *busId) slot = candidate.get();
    }
    // One host at a time per device, as on a real bus.
    std::unique_lock attached = slot ? std::unique_lock(slot->connected, std::try_to_lock) : std::unique_lock<std::mutex>();
    const bool granted = attached.owns_lock();
    const Bytes reply = ImportReply(granted ? &slot->exported : nullptr);
    if (!WriteFully(fd, reply.data(), reply.size()) || !granted) return;
    const auto& attachedPage = slot->bridge.Page();
    slot->device.OfferUas(!attachedPage || (attachedPage->current & config::FlagDisableUasp) == 0);
    RunUrbs(fd, *slot);
    slot->device.Disconnect();
    // Unplugged, the bridge has lost power: it comes back with its saved page as the current one.
    if (const auto& page = slot->bridge.Page()) slot->bridge.RestorePage(page->saved, page->saved, page->parameters);
}

// Between URBs the connection waits for the next one, or for a slow
// answer's time, whichever comes first: a late answer must not keep the
// host's unlink and reset waiting behind it.
void DeviceServer::RunUrbs(int fd, Slot& slot) {
    std::array<std::uint8_t, UrbHeaderSize> header{};
    for (;;) {
        const Readiness readiness = WaitReadable(fd, slot.device.MillisecondsUntilDue());
        if (readiness == Readiness::Failed) return;
        if (readiness == Readiness::TimedOut) {
            if (!Send(fd, slot.device.Due())) return;
            continue;
        }
        if (!ReadFully(fd, header.data(), header.size())) return;
        const auto parsed = ParseUrbHeader(header);
        // Storage never uses isochronous transfers; a stream that carries
        // them, or an unknown command, cannot be followed any further.
        if (!parsed || parsed->packets != 0 || parsed->transferLength > MaxTransfer) return;
        Bytes reply;
        if (parsed->command == UrbCommand::Unlink) {
            const bool dropped = slot.device.Unlink(parsed->unlinkSeqnum);
            reply = RetUnlink(parsed->seqnum, dropped ? UrbUnlinked : UrbOk);
        } else {
            Urb urb{parsed->seqnum, parsed->endpoint, parsed->in, parsed->transferLength, parsed->setup, {}};
            if (!urb.in && urb.length > 0) {
                urb.data.resize(urb.length);
                if (!ReadFully(fd, urb.data.data(), urb.data.size())) return;
            }
            if (!Send(fd, slot.device.Submit(std::move(urb)))) return;
            continue;
        }
        if (!WriteFully(fd, reply.data(), reply.size())) return;
    }
}

}  // namespace qx::sim::usbip
