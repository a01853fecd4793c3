/*
 * Turns URBs into SCSI commands and their replies back into finished URBs, over either Bulk-Only
 * or UAS, as the alternate setting selects. IN URBs wait per endpoint in waiting_, packets to send
 * wait in outgoing_, and Deliver pairs the two. OUT URBs feed the protocol state, which runs the
 * command on the target and queues its answer. A slow answer is parked in held_ until the caller,
 * guided by MillisecondsUntilDue, calls Due. The command itself has run by then; only its answer
 * is late.
 */
#include "sim/usbip/storage_device.h"

#include <algorithm>
#include <chrono>

#include "sim/usbip/usbip_wire.h"

namespace qx::sim::usbip {
namespace {

constexpr std::uint8_t GoodStatus = 0x00;
constexpr std::uint8_t CheckConditionStatus = 0x02;

// Standard and class requests, as bmRequestType << 8 | bRequest.
constexpr std::uint16_t GetStatusDevice = 0x8000;
constexpr std::uint16_t GetStatusInterface = 0x8100;
constexpr std::uint16_t GetStatusEndpoint = 0x8200;
constexpr std::uint16_t ClearFeatureDevice = 0x0001;
constexpr std::uint16_t ClearFeatureEndpoint = 0x0201;
constexpr std::uint16_t GetDescriptor = 0x8006;
constexpr std::uint16_t GetConfiguration = 0x8008;
constexpr std::uint16_t SetConfiguration = 0x0009;
constexpr std::uint16_t GetInterface = 0x810A;
constexpr std::uint16_t SetInterface = 0x010B;
constexpr std::uint16_t BulkOnlyReset = 0x21FF;
constexpr std::uint16_t GetMaxLun = 0xA1FE;

std::uint16_t Le16(const std::array<std::uint8_t, 8>& setup, std::size_t at) {
    return static_cast<std::uint16_t>(setup[at] | setup[at + 1] << 8);
}

UrbDone Stall(const Urb& urb) { return {urb.seqnum, UrbStall, {}, 0}; }

// Cuts the data to what the host asked for: an 18-byte descriptor requested with length 8 returns
// its first 8 bytes.
UrbDone Answer(const Urb& urb, Bytes data) {
    data.resize(std::min<std::size_t>(data.size(), urb.length));
    return {urb.seqnum, UrbOk, std::move(data), 0};
}

// An OUT URB returns no data, only the number of bytes accepted.
UrbDone Taken(const Urb& urb) { return {urb.seqnum, UrbOk, {}, static_cast<std::uint32_t>(urb.data.size())}; }

}  // namespace

// The steady clock does not jump when the system time is set, so a held answer is neither released
// early nor stretched.
std::uint64_t SteadyMilliseconds() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

StorageDevice::StorageDevice(UsbIdentity identity, DiskTarget& target, CdbObserver observer, MillisecondClock clock)
    : identity_(std::move(identity)), target_(target), observer_(std::move(observer)), clock_(std::move(clock)) {}

std::vector<UrbDone> StorageDevice::Submit(Urb urb) {
    std::vector<UrbDone> done;
    if (urb.endpoint == 0) {
        done.push_back(Control(urb));
        return done;
    }
    const bool uas = alternate_ == 1;
    // The status and command pipes exist only in the UAS setting; under Bulk-Only a URB to them
    // stalls, as does one sent in the wrong direction.
    const bool known = urb.in ? (urb.endpoint == DataInEndpoint || (uas && urb.endpoint == StatusEndpoint))
                              : (urb.endpoint == DataOutEndpoint || (uas && urb.endpoint == CommandEndpoint));
    if (!known) {
        done.push_back(Stall(urb));
        return done;
    }
    if (urb.in) {
        waiting_[urb.endpoint].push_back(std::move(urb));
    } else {
        if (!uas) {
            BulkOnlyOut(urb);
        } else if (urb.endpoint == CommandEndpoint) {
            UasCommandPipe(urb);
        } else {
            UasDataOut(urb);
        }
        // Listed before Deliver runs, so the host sees its OUT transfer finished ahead of any IN
        // transfer that it caused. The bytes count as taken even where the protocol ignored them.
        done.push_back(Taken(urb));
    }
    Deliver(done);
    return done;
}

bool StorageDevice::Unlink(std::uint32_t seqnum) {
    for (auto& queue : waiting_) {
        const auto it = std::find_if(queue.begin(), queue.end(), [&](const Urb& urb) { return urb.seqnum == seqnum; });
        if (it != queue.end()) {
            // Taking back a waiting IN URB means that the host has given up, so the parked answer
            // is dropped and its finish never runs. A UAS command stays active until a task
            // management request or a reset clears it.
            if (it->endpoint != 0) held_.reset();
            queue.erase(it);
            return true;
        }
    }
    return false;
}

std::vector<UrbDone> StorageDevice::Due() {
    std::vector<UrbDone> done;
    if (!held_ || clock_() < held_->dueMs) return done;
    // The callback is moved out and held_ emptied before the call, because finishing may start the
    // next queued command, which may park an answer of its own; a reset afterwards would erase
    // that one.
    const std::function<void()> finish = std::move(held_->finish);
    held_.reset();
    finish();
    Deliver(done);
    return done;
}

std::optional<std::uint64_t> StorageDevice::MillisecondsUntilDue() const {
    if (!held_) return std::nullopt;
    const std::uint64_t now = clock_();
    // An overdue answer gives 0; the unsigned subtraction would otherwise wrap into an enormous
    // wait.
    return held_->dueMs > now ? held_->dueMs - now : 0;
}

// There is room for a single parked answer, and a second would replace the first. The callback
// outlives this call, so it must own what it uses, as the lambdas do by capturing the reply by
// value.
void StorageDevice::AnswerWhenDue(const Reply& reply, std::function<void()> finish) {
    if (reply.answerDelayMs == 0) {
        finish();
        return;
    }
    held_ = Held{clock_() + reply.answerDelayMs, std::move(finish)};
}

void StorageDevice::Disconnect() {
    for (auto& queue : waiting_) queue.clear();
    configured_ = false;
    alternate_ = 0;
    ResetProtocol();
}

// Forgets both protocols' progress but leaves waiting_ alone: IN URBs already submitted stay
// pending and can take the answers to later commands. Disconnect clears them too.
void StorageDevice::ResetProtocol() {
    for (auto& queue : outgoing_) queue.clear();
    awaitingData_.reset();
    received_.clear();
    queued_.clear();
    active_.reset();
    phase_ = UasPhase::Idle;
    deferredSense_.clear();
    held_.reset();
}

// Whether UAS shows up in the configuration follows uasOffered_, the same flag that SetInterface
// checks, so the host is not offered a setting that would then stall.
UsbIdentity StorageDevice::Presented() const {
    UsbIdentity presented = identity_;
    presented.uas = uasOffered_;
    return presented;
}

UrbDone StorageDevice::Control(const Urb& urb) {
    const auto& setup = urb.setup;
    const std::uint16_t value = Le16(setup, 2);
    // Request type and request form one key: 0x80 and 0x06 give 0x8006, GetDescriptor.
    switch (static_cast<std::uint16_t>(setup[0] << 8 | setup[1])) {
        case GetDescriptor:
            switch (value >> 8) {
                case 1:
                    // The first enumeration finds the device unconfigured and skips this. Clearing
                    // configured_ keeps repeated reads of the descriptor from restarting the
                    // firmware again.
                    if (configured_) {
                        // Enumerated anew after a port reset: the firmware started again.
                        configured_ = false;
                        alternate_ = 0;
                        ResetProtocol();
                        if (restart_) restart_();
                    }
                    return Answer(urb, DeviceDescriptor(identity_));
                case 2: return Answer(urb, ConfigurationDescriptor(Presented()));
                case 3: {
                    Bytes text = StringDescriptor(identity_, static_cast<std::uint8_t>(value));
                    return text.empty() ? Stall(urb) : Answer(urb, std::move(text));
                }
                default: return Stall(urb);  // no qualifier or BOS: a high-speed-only USB 2.0 device
            }
        case GetStatusDevice:
        case GetStatusInterface:
        case GetStatusEndpoint:
            return Answer(urb, Bytes{0, 0});
        case GetConfiguration:
            return Answer(urb, Bytes{1});
        case GetInterface:
            return Answer(urb, Bytes{alternate_});
        case SetConfiguration:
            configured_ = value != 0;
            alternate_ = 0;
            ResetProtocol();
            return Answer(urb, {});
        case SetInterface:
            // Setting 1 is UAS and is accepted only while that is offered; setting 0 always is. A
            // change drops the state of the protocol in use before.
            if (value > (uasOffered_ ? 1 : 0)) return Stall(urb);
            alternate_ = static_cast<std::uint8_t>(value);
            ResetProtocol();
            return Answer(urb, {});
        case ClearFeatureDevice:
        case ClearFeatureEndpoint:
            return Answer(urb, {});
        case BulkOnlyReset:
            ResetProtocol();
            return Answer(urb, {});
        case GetMaxLun:
            return Answer(urb, Bytes{0});
        default:
            return Stall(urb);
    }
}

Reply StorageDevice::Run(const Bytes& cdb, platform::DataDirection direction, std::uint32_t length, Bytes dataOut) {
    Command command;
    command.cdb = cdb;
    command.direction = direction;
    command.transferLength = length;
    command.dataOut = std::move(dataOut);
    return target_.Execute(command);
}

void StorageDevice::BulkOnlyOut(const Urb& urb) {
    // While a write is owed its data, whatever arrives is payload and is not parsed as a wrapper.
    // It may come in several URBs; the command runs once the announced length is reached.
    if (awaitingData_) {
        received_.insert(received_.end(), urb.data.begin(), urb.data.end());
        if (received_.size() < awaitingData_->transferLength) return;
        const CommandWrapper wrapper = *awaitingData_;
        awaitingData_.reset();
        BulkOnlyCommand(wrapper, std::move(received_));
        // The vector has been moved from, so it is cleared explicitly before the next write
        // collects into it.
        received_.clear();
        return;
    }
    const auto wrapper = ParseCommandWrapper(urb.data);
    // A wrapper that is not one is ignored, as the device waits for a valid one.
    if (!wrapper) return;
    observer_(StorageProtocol::BulkOnly, wrapper->cdb);
    if (!wrapper->in && wrapper->transferLength > 0) {
        awaitingData_ = wrapper;
        return;
    }
    BulkOnlyCommand(*wrapper, {});
}

void StorageDevice::BulkOnlyCommand(const CommandWrapper& wrapper, Bytes dataOut) {
    const auto direction = wrapper.in ? platform::DataDirection::In : platform::DataDirection::Out;
    const Reply reply = Run(wrapper.cdb, direction, wrapper.transferLength, std::move(dataOut));
    // Neither data nor status is queued, so the host's IN URB stays waiting until the host itself
    // gives up.
    if (reply.status == CommandStatus::Timeout) return;
    AnswerWhenDue(reply, [this, wrapper, reply] {
        std::uint32_t residue = 0;
        if (wrapper.in && wrapper.transferLength > 0) {
            // A command that fails before its data phase sends an empty packet;
            // one that fails after it has sent its data. The status follows.
            Bytes data = reply.data;
            data.resize(std::min<std::size_t>(data.size(), wrapper.transferLength));
            // The residue is what the host expected but did not get: 255 bytes asked for and 36
            // returned leave 219.
            residue = wrapper.transferLength - static_cast<std::uint32_t>(data.size());
            outgoing_[DataInEndpoint].push_back(std::move(data));
        }
        const auto status = reply.status == CommandStatus::Good ? WrapperStatus::Passed : WrapperStatus::Failed;
        outgoing_[DataInEndpoint].push_back(StatusWrapper(wrapper.tag, residue, status));
    });
}

void StorageDevice::UasCommandPipe(const Urb& urb) {
    const auto request = ParseUasRequest(urb.data);
    if (!request) return;
    if (request->taskManagement) {
        // An abort ends the task it names; every other function (the resets)
        // ends whatever is in hand.
        const UasTaskManagement& task = *request->taskManagement;
        const bool abort = task.function == AbortTask;
        // Commands not yet started are dropped without a status of their own. The response below
        // is the same whether or not a task matched, and carries the tag of the management
        // request.
        std::erase_if(queued_, [&](const UasCommand& queued) { return !abort || queued.tag == task.taskTag; });
        if (active_ && (!abort || active_->tag == task.taskTag)) {
            outgoing_[DataInEndpoint].clear();
            deferredSense_.clear();
            held_.reset();
            active_.reset();
            phase_ = UasPhase::Idle;
        }
        outgoing_[StatusEndpoint].push_back(UasResponse(task.tag, TaskManagementComplete));
        // Ending the active command may have made room for one that was queued behind it.
        StartNextUasCommand();
        return;
    }
    observer_(StorageProtocol::Uas, request->command->cdb);
    queued_.push_back(*request->command);
    StartNextUasCommand();
}

// Runs queued commands one at a time. The loop continues past commands that finish at once; one
// that waits for data, sends data or is held keeps active_ set and so stops it.
void StorageDevice::StartNextUasCommand() {
    while (!active_ && !queued_.empty()) {
        active_ = std::move(queued_.front());
        queued_.pop_front();
        expectedOut_ = DataOutLength(active_->cdb);
        if (expectedOut_ > 0) {
            received_.clear();
            phase_ = UasPhase::AwaitingData;
            outgoing_[StatusEndpoint].push_back(UasReady(UasIu::WriteReady, active_->tag));
            return;
        }
        const Reply reply = Run(active_->cdb, platform::DataDirection::In, 0, {});
        if (reply.answerDelayMs > 0) {
            HoldUasAnswer(reply);
            return;
        }
        FinishUasCommand(reply);
    }
}

// Nothing moves on the pipes until the answer is due; then the queue goes on.
void StorageDevice::HoldUasAnswer(const Reply& reply) {
    // The phase makes UasDataOut ignore data, and active_ stays set so that no later command
    // overtakes this one.
    phase_ = UasPhase::Stuck;
    AnswerWhenDue(reply, [this, reply] {
        FinishUasCommand(reply);
        StartNextUasCommand();
    });
}

void StorageDevice::UasDataOut(const Urb& urb) {
    // Outside this phase no command is owed data, and active_ may be empty.
    if (phase_ != UasPhase::AwaitingData) return;
    received_.insert(received_.end(), urb.data.begin(), urb.data.end());
    if (received_.size() < expectedOut_) return;
    const Reply reply = Run(active_->cdb, platform::DataDirection::Out, expectedOut_, std::move(received_));
    received_.clear();
    if (reply.answerDelayMs > 0) {
        HoldUasAnswer(reply);
        return;
    }
    FinishUasCommand(reply);
    StartNextUasCommand();
}

// Data goes first, announced by READ READY; the sense IU follows once the
// host has taken it.
void StorageDevice::FinishUasCommand(const Reply& reply) {
    const std::uint16_t tag = active_->tag;
    switch (reply.status) {
        case CommandStatus::Timeout:
            // active_ stays set on purpose: later commands queue up behind the hanging one until a
            // task management request or a reset ends it.
            phase_ = UasPhase::Stuck;
            return;
        case CommandStatus::CheckCondition:
        case CommandStatus::Good: {
            // A failure after the data phase has data to send as well.
            Bytes sense = reply.status == CommandStatus::Good
                              ? UasSense(tag, GoodStatus, {})
                              : UasSense(tag, CheckConditionStatus, target_.TakeSense());
            if (!reply.data.empty()) {
                outgoing_[StatusEndpoint].push_back(UasReady(UasIu::ReadReady, tag));
                outgoing_[DataInEndpoint].push_back(reply.data);
                deferredSense_ = std::move(sense);
                phase_ = UasPhase::SendingData;
                return;
            }
            outgoing_[StatusEndpoint].push_back(std::move(sense));
            break;
        }
    }
    active_.reset();
    phase_ = UasPhase::Idle;
}

// Each packet goes to one waiting URB, oldest to oldest. Another round follows whenever something
// moved, because finishing a data phase queues a status, and perhaps the next command's answer,
// for an endpoint already passed.
void StorageDevice::Deliver(std::vector<UrbDone>& done) {
    bool moved = true;
    while (moved) {
        moved = false;
        for (std::size_t endpoint = 0; endpoint < waiting_.size(); ++endpoint) {
            while (!waiting_[endpoint].empty() && !outgoing_[endpoint].empty()) {
                done.push_back(Answer(waiting_[endpoint].front(), std::move(outgoing_[endpoint].front())));
                waiting_[endpoint].pop_front();
                outgoing_[endpoint].pop_front();
                moved = true;
            }
        }
        // An empty queue means that a URB has taken the data, so the sense held back may go out
        // now and the next command may start.
        if (phase_ == UasPhase::SendingData && outgoing_[DataInEndpoint].empty()) {
            outgoing_[StatusEndpoint].push_back(std::move(deferredSense_));
            deferredSense_.clear();
            active_.reset();
            phase_ = UasPhase::Idle;
            StartNextUasCommand();
            moved = true;
        }
    }
}

}  // namespace qx::sim::usbip
