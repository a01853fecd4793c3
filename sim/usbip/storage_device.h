#pragma once
// One simulated bridge as a USB device: its control requests, and its bulk
// pipes speaking bulk-only or (in alternate setting 1) UAS to the SCSI
// target behind them. It sees URBs, not sockets, so it runs without a kernel.
//
// IN URBs wait until the device has something to send on their endpoint; OUT
// URBs complete at once. A command that times out in the scenario is never
// answered: the host gives up, unlinks its URBs and resets. A command the
// scenario makes slow has its answer held until its time comes, while the
// device goes on taking URBs: the host's time-out is the host's own, so an
// answer later than it meets an unlink and a reset, which drop it, and the
// next command is served as ever.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "sim/usbip/disk_target.h"
#include "sim/usbip/storage_wire.h"
#include "sim/usbip/usb_descriptors.h"

namespace qx::sim::usbip {

struct Urb {
    std::uint32_t seqnum = 0;
    std::uint8_t endpoint = 0;
    bool in = false;
    std::uint32_t length = 0;        // the host's buffer, or the bytes it sends
    std::array<std::uint8_t, 8> setup{};
    Bytes data;                      // OUT only
};

// A completed URB: IN data, or for OUT the byte count taken.
struct UrbDone {
    std::uint32_t seqnum = 0;
    std::int32_t status = 0;
    Bytes data;
    std::uint32_t outLength = 0;
};

enum class StorageProtocol { BulkOnly, Uas };

// Called with every CDB as it arrives, before the device acts on it.
using CdbObserver = std::function<void(StorageProtocol protocol, const Bytes& cdb)>;

// Milliseconds on a clock that only moves forward.
using MillisecondClock = std::function<std::uint64_t()>;
// The system's steady clock.
std::uint64_t SteadyMilliseconds();

class StorageDevice {
public:
    StorageDevice(UsbIdentity identity, DiskTarget& target, CdbObserver observer,
                  MillisecondClock clock = SteadyMilliseconds);

    // Takes one URB; returns every URB that completes because of it (this
    // one, waiting IN URBs that now have their data, or nothing yet).
    std::vector<UrbDone> Submit(Urb urb);
    // Drops a waiting URB; true when it was waiting, false when it had
    // already completed. A bulk URB dropped while a slow answer is held
    // drops the answer too: the host gave up on that command, and nothing of
    // it is sent after.
    bool Unlink(std::uint32_t seqnum);
    // The URBs that complete because a held answer's time has come (none
    // before it).
    std::vector<UrbDone> Due();
    // Milliseconds until a held answer is due; none when none is held.
    [[nodiscard]] std::optional<std::uint64_t> MillisecondsUntilDue() const;
    // The host went away: URBs and half-done commands are dropped, the
    // device is unconfigured. The target keeps its state, as a replugged
    // bridge keeps its saved settings.
    void Disconnect();

    [[nodiscard]] const UsbIdentity& Identity() const { return identity_; }
    // Whether a bridge that can speak UAS shows its UAS setting to the host
    // that attaches it next: as a real bridge, it decides what it presents
    // when it is enumerated, from its page.
    void OfferUas(bool offered) { uasOffered_ = identity_.uas && offered; }
    // `restart` runs when the bridge's firmware starts again at a port reset,
    // before it answers the host that enumerates it anew. Under USB/IP the
    // reset itself never reaches the device (the host's virtual port makes
    // it); what does is the host reading the device descriptor of a device
    // it had configured, which only an enumeration after a reset does.
    void OnRestart(std::function<void()> restart) { restart_ = std::move(restart); }

private:
    enum class UasPhase { Idle, AwaitingData, SendingData, Stuck };

    UrbDone Control(const Urb& urb);
    void BulkOnlyOut(const Urb& urb);
    void BulkOnlyCommand(const CommandWrapper& wrapper, Bytes dataOut);
    void UasCommandPipe(const Urb& urb);
    void UasDataOut(const Urb& urb);
    void StartNextUasCommand();
    void FinishUasCommand(const Reply& reply);
    void HoldUasAnswer(const Reply& reply);
    void Deliver(std::vector<UrbDone>& done);
    void ResetProtocol();
    Reply Run(const Bytes& cdb, platform::DataDirection direction, std::uint32_t length, Bytes dataOut);
    // Runs `finish` (what the answer puts on the pipes) now, or once the
    // answer's delay has passed.
    void AnswerWhenDue(const Reply& reply, std::function<void()> finish);

    [[nodiscard]] UsbIdentity Presented() const;

    UsbIdentity identity_;
    bool uasOffered_ = identity_.uas;
    DiskTarget& target_;
    CdbObserver observer_;
    std::uint8_t alternate_ = 0;
    bool configured_ = false;  // a configuration was set since the last enumeration began
    std::function<void()> restart_;
    std::array<std::deque<Urb>, 16> waiting_;       // IN URBs per endpoint
    std::array<std::deque<Bytes>, 16> outgoing_;    // what the next IN URBs carry, per endpoint
    // Bulk-only: a command whose data the host is still sending.
    std::optional<CommandWrapper> awaitingData_;
    Bytes received_;
    // UAS: commands wait their turn; one runs at a time.
    std::deque<UasCommand> queued_;
    std::optional<UasCommand> active_;
    UasPhase phase_ = UasPhase::Idle;
    std::uint32_t expectedOut_ = 0;
    Bytes deferredSense_;  // the sense IU that follows the data in
    // A slow command's answer, waiting for its time: one command runs at a
    // time, so there is at most one.
    struct Held {
        std::uint64_t dueMs = 0;
        std::function<void()> finish;
    };
    MillisecondClock clock_;
    std::optional<Held> held_;
};

}  // namespace qx::sim::usbip
