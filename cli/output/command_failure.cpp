/*
 * Wraps a command channel so that failures are remembered, and turns each remembered failure into
 * words, an error kind or JSON. FailureWatch::Execute forwards a command, builds a record when the
 * result did not succeed, and keeps the first one until Clear, while the latest replaces the one
 * before. Two calls are linked by lastWasFirstFailure_, which lets a REQUEST SENSE sent directly
 * after the first failure supply that failure's sense bytes. The free functions work from the
 * record alone, so they can run long after the command.
 */
#include "cli/output/command_failure.h"

#include <algorithm>

#include "cli/output/printable_text.h"
#include "platform/hex_text.h"
#include "transport/command_names.h"
#include "transport/sense_data.h"

namespace qx::cli {
namespace {

constexpr std::uint8_t RequestSenseOpcode = 0x03;
constexpr std::uint8_t CheckConditionStatus = 0x02;

const char* StatusName(std::uint8_t status) {
    switch (status) {
        case 0x02: return "CHECK CONDITION";
        case 0x08: return "BUSY";
        case 0x18: return "RESERVATION CONFLICT";
        case 0x28: return "TASK SET FULL";
        case 0x40: return "TASK ABORTED";
        default: return nullptr;
    }
}

// The order of the tests decides the kind. A command that did not get as far as an open device is
// judged by WhyNotSent alone, and a time-out is tested before LastError, so a timed-out result
// that also carries an error code is still TimedOut. DeviceStatus is what remains once the request
// itself went through.
FailureKind KindOf(const platform::PassThroughResult& result) {
    if (!result.Opened) {
        switch (result.WhyNotSent) {
            case platform::NotSent::WrongDevice: return FailureKind::WrongDevice;
            case platform::NotSent::Skipped: return FailureKind::Skipped;
            case platform::NotSent::Stopped: return FailureKind::Stopped;
            case platform::NotSent::Unopened: break;
        }
        return FailureKind::NotOpened;
    }
    if (result.TimedOut) return FailureKind::TimedOut;
    if (!result.RequestOk || result.LastError != 0) return FailureKind::SystemError;
    return FailureKind::DeviceStatus;
}

const char* KindName(FailureKind kind) {
    switch (kind) {
        case FailureKind::NotOpened: return "not_opened";
        case FailureKind::WrongDevice: return "wrong_device";
        case FailureKind::Skipped: return "skipped";
        case FailureKind::Stopped: return "stopped";
        case FailureKind::TimedOut: return "timed_out";
        case FailureKind::SystemError: return "system_error";
        case FailureKind::DeviceStatus: return "device_status";
    }
    // Reached only by a value outside the enumerators, as every named kind returns above.
    return "";
}

std::string StatusText(std::uint8_t status) {
    if (const char* name = StatusName(status)) return name;
    char text[24];
    // The longest result, such as "status 0xFF", takes 11 characters and the terminator, well
    // within the buffer.
    std::snprintf(text, sizeof text, "status 0x%02X", status);
    return text;
}

// A CHECK CONDITION whose sense data says "No Sense" and nothing more: the
// device holds none any more. A driver below the tool (usb-storage, uas, and
// on Windows the port driver when the request asks for none) fetches the
// sense itself, so the tool's own REQUEST SENSE finds it cleared; saying
// "No Sense" would name a reason the device never gave.
bool SenseWasTaken(const transport::SenseFacts& facts) {
    // A code the sense data does not carry counts as zero, so a bare key of 0 is treated like a
    // full "No Sense".
    return facts.key == 0 && facts.asc.value_or(0) == 0 && facts.ascq.value_or(0) == 0;
}

// Gives nothing when the bytes do not decode, and both callers then leave the explanation out.
std::optional<std::string> SenseWords(const CommandFailure& failure) {
    const std::optional<transport::SenseFacts> facts = transport::DecodeSense(failure.sense);
    if (!facts) return std::nullopt;
    if (failure.scsiStatus == CheckConditionStatus && SenseWasTaken(*facts)) {
        return std::string("no sense data came back for it (REQUEST SENSE found none)");
    }
    return transport::SenseText(*facts);
}

}  // namespace

platform::PassThroughResult FailureWatch::Execute(const char* devicePath, const platform::PassThroughRequest& request) {
    // Counted before the command goes out, so a path that fails to open has a number too. The size
    // is taken before the insertion, giving 0, 1, 2 for new paths, and emplace leaves the number
    // of a known path as it was.
    firstMet_.emplace(devicePath, firstMet_.size());
    const platform::PassThroughResult result = inner_.Execute(devicePath, request);
    // Must be read before the flag is reset below. The reset means that one command of whatever
    // kind uses up the chance to attach sense data.
    const bool followsFailure = AwaitsSense();
    lastWasFirstFailure_ = false;
    if (!result.Succeeded()) {
        CommandFailure failure{devicePath, {request.Cdb.begin(), request.Cdb.begin() + request.CdbLength},
                               KindOf(result), result.LastError, result.ScsiStatus, {}, {}, {}};
        if (failure.lastError != 0) failure.systemText = inner_.ErrorText(failure.lastError);
        if (const auto id = idByPath_.find(devicePath); id != idByPath_.end()) failure.device = id->second;
        // Bounded by the array, so a reported length larger than the buffer cannot make the copy
        // run past its end.
        const std::size_t senseLength = std::min<std::size_t>(result.SenseLength, result.Sense.size());
        failure.sense.assign(result.Sense.begin(), result.Sense.begin() + senseLength);
        // Both copies are taken before the record is moved into first_ below.
        last_ = failure;
        NoteUnanswered(failure);
        // A later failure leaves the flag false, so a REQUEST SENSE that follows it does not
        // overwrite what is known about the first.
        if (first_) return result;
        first_ = std::move(failure);
        lastWasFirstFailure_ = true;
        return result;
    }
    // The sense data a REQUEST SENSE right after the failure brings back is
    // the failed command's own.
    if (followsFailure && request.Cdb[0] == RequestSenseOpcode && first_->path == devicePath &&
        request.DataBuffer != nullptr) {
        const auto* data = static_cast<const std::uint8_t*>(request.DataBuffer);
        // Copies what arrived, not what was asked for: 18 bytes transferred into a buffer of 252
        // store 18.
        first_->sense.assign(data, data + std::min(result.DataTransferLength, request.DataTransferLength));
    }
    return result;
}

std::optional<std::size_t> FailureWatch::FirstMet(const std::string& path) const {
    const auto met = firstMet_.find(path);
    return met == firstMet_.end() ? std::nullopt : std::optional<std::size_t>(met->second);
}

void FailureWatch::NoteUnanswered(const CommandFailure& failure) {
    // A device that ended the command with a status did answer, so it does not belong in this
    // list.
    if (failure.kind == FailureKind::DeviceStatus) return;
    const bool known = std::any_of(unanswered_.begin(), unanswered_.end(),
                                   [&](const CommandFailure& noted) { return noted.path == failure.path; });
    if (!known) unanswered_.push_back(failure);
}

// Only CHECK CONDITION leaves sense data; BUSY and the like have none.
bool FailureWatch::AwaitsSense() const {
    // The flag comes first because it guards the dereferences after it: it is set only once first_
    // is filled, and Clear resets the two together.
    return lastWasFirstFailure_ && first_->kind == FailureKind::DeviceStatus &&
           first_->scsiStatus == CheckConditionStatus && first_->sense.empty();
}

// Starts a new span for First and Last. The unanswered list, the path numbers and the known device
// IDs stay, as they cover the whole run.
void FailureWatch::Clear() {
    first_.reset();
    last_.reset();
    lastWasFirstFailure_ = false;
}

std::string DescribeFailure(const CommandFailure& failure) {
    const std::string command = transport::CommandName(failure.cdb);
    switch (failure.kind) {
        case FailureKind::NotOpened:
            return "could not open the device for " + command +
                   (failure.systemText.empty() ? std::string() : ": " + failure.systemText);
        case FailureKind::WrongDevice:
            return "the device at " + PrintableText(failure.path) + " is no longer " +
                   (failure.device.empty() ? std::string("the one found there") : PrintableText(failure.device)) +
                   "; " + command + " was not sent";
        case FailureKind::Skipped:
            return "not sent: " + PrintableText(failure.path) + " timed out twice in a row earlier in this run";
        case FailureKind::Stopped: return command + " was not sent: the run was interrupted";
        case FailureKind::TimedOut:
            return command + " timed out (no answer within the pass-through time-out)";
        case FailureKind::SystemError:
            return "the system refused " + command +
                   (failure.systemText.empty() ? std::string() : ": " + failure.systemText);
        case FailureKind::DeviceStatus: break;
    }
    // Only DeviceStatus gets here; in the other kinds the SCSI status plays no part in the
    // message.
    std::string text = command + " ended with " + StatusText(failure.scsiStatus);
    if (const std::optional<std::string> words = SenseWords(failure)) text += ": " + *words;
    return text;
}

ErrorKind ErrorKindOf(const CommandFailure& failure) {
    switch (failure.kind) {
        case FailureKind::NotOpened: return ErrorKind::NotOpened;
        case FailureKind::WrongDevice: return ErrorKind::WrongDevice;
        case FailureKind::Skipped: return ErrorKind::Skipped;
        case FailureKind::Stopped: return ErrorKind::Interrupted;
        case FailureKind::TimedOut: return ErrorKind::TimedOut;
        // Neither has a finer error kind, so both end up as the general device failure.
        case FailureKind::SystemError:
        case FailureKind::DeviceStatus: break;
    }
    return ErrorKind::DeviceFailed;
}

nlohmann::json FailureJson(const CommandFailure& failure) {
    nlohmann::json json = {
        {"command", transport::CommandName(failure.cdb)},
        {"cdb", platform::HexBytes(failure.cdb.data(), failure.cdb.size())},
        {"kind", KindName(failure.kind)},
        {"message", DescribeFailure(failure)},
    };
    // Tested by code and not by kind: a timed-out command with a code lists it, while a
    // SystemError whose code is 0 has neither key.
    if (failure.lastError != 0) {
        json["system_error"] = failure.lastError;
        json["system_error_text"] = failure.systemText;
    }
    if (failure.kind == FailureKind::DeviceStatus) json["scsi_status"] = failure.scsiStatus;
    // The raw bytes are written even when they do not decode; sense_text is then absent.
    if (!failure.sense.empty()) {
        json["sense"] = platform::HexBytes(failure.sense.data(), failure.sense.size());
        if (const std::optional<std::string> words = SenseWords(failure)) json["sense_text"] = *words;
    }
    return json;
}

}  // namespace qx::cli
