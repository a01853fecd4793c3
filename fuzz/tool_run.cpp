/*
 * Runs one tool command in-process and judges it by its exit code, its JSON report and the
 * commands the guard recorded. RunToolInProcess marks which part of the guard's list belongs to
 * the command itself, and ToolProblems walks just that range. Read-only runs are held to
 * ChangesNothing, while a real set goes through SetWriteProblems, which follows the order of read,
 * write and read-back. The guard passed in must see the traffic of the installed backend, or the
 * range stays empty.
 */
#include "fuzz/tool_run.h"

#include <charconv>
#include <sstream>

#include "cli/commands/commands.h"
#include "platform/backend.h"
#include "platform/silent_path_channel.h"
#include "fuzz/device_workout.h"
#include "transport/vendor_mode_ledger.h"

namespace qx::fuzz {
namespace {

constexpr std::uint8_t ModeSense6 = 0x1A;
constexpr std::size_t WholePage = 12;  // 4-byte header and the 8-byte page

// The page control is the top two bits of byte 2: 0x20 gives 0, the current values, and 0x60 gives
// 1.
bool IsPageRead(const SentCommand& command, int pageControl) {
    return command.cdb.size() > 2 && command.cdb[0] == ModeSense6 && (command.cdb[2] >> 6) == pageControl;
}

// A read the write can build on: it succeeded, the whole page arrived, and
// the page is the configuration page with no block descriptor.
bool IsWellFormedPageRead(const SentCommand& read) {
    const auto& data = read.dataIn;
    // The transferred length tells what arrived, while the size of the copy keeps the indexes
    // below in range. Byte 0 does not count itself, so a 12-byte reply says at least 11. With no
    // block descriptor the page starts at byte 4, where the mask drops the top bit: 0xA0 still
    // matches page 0x20. Page length 6 plus its two header bytes makes the 8-byte page.
    return read.result.Succeeded() && read.result.DataTransferLength >= WholePage && data.size() >= WholePage &&
           data[0] >= WholePage - 1 && data[3] == 0 && (data[4] & 0x7F) == 0x20 && data[5] == 6;
}

bool IsVendorRead(const std::vector<std::uint8_t>& cdb) {
    // Five bytes are needed because the flash opcode case looks at cdb[4]. A shorter command is
    // not accepted as a read.
    if (cdb.size() < 5 || cdb[1] != 0x04) return false;
    switch (cdb[2]) {
        case 0xA0:  // bridge information
        case 0x30:  // chip revision
        case 0x12:  // flash status
        case 0x15:  // flash read ID
        case 0x21:  // reply of a flash read
            return true;
        case 0x20:  // an opcode sent to the flash: only its read step reads
            return cdb[4] == 0x01;
        default:
            return false;
    }
}

std::optional<int> IndexOf(const std::optional<std::string>& device) {
    if (!device) return std::nullopt;
    int index = 0;
    const auto [end, error] = std::from_chars(device->data(), device->data() + device->size(), index);
    // The whole text must be a number: "3" gives 3, while "3x" and "" give nothing. "-1" does
    // parse, so the caller still has to check the range.
    if (error != std::errc() || end != device->data() + device->size()) return std::nullopt;
    return index;
}

Findings SetWriteProblems(const cli::Invocation& invocation, const ToolRun& run, const SeamGuard& guard) {
    const auto& sent = guard.Sent();
    Findings findings;
    const SentCommand* lastRead = nullptr;
    const SentCommand* write = nullptr;
    bool readBackOk = false;
    // The pointers kept by this loop point into the guard's list, which stays valid because
    // nothing is sent while checking.
    for (std::size_t i = run.firstCommand; i < run.endCommand; ++i) {
        const SentCommand& command = sent[i];
        if (!ChangesNothing(command) && command.path != run.devicePath) {
            findings.push_back("set changed something on another device than the one it names");
        }
        // Until the write, the latest read of the current values replaces earlier ones, even if it
        // failed, so a good read followed by a bad one does not justify the write. After the
        // write, one successful read is enough to count as read back.
        if (IsPageRead(command, 0)) {
            if (write != nullptr) readBackOk = readBackOk || command.result.Succeeded();
            if (write == nullptr) lastRead = &command;
        }
        if (!IsPageWrite(command)) continue;
        if (write != nullptr) findings.push_back("set wrote the page twice");
        write = &command;
        if (lastRead == nullptr || lastRead->path != command.path || !IsWellFormedPageRead(*lastRead)) {
            findings.push_back("a page write without a well-formed read of the current values, arrived whole, before it");
        }
    }
    // A report without chip_code gives -1, which is not mistaken for the unidentified chip, code
    // 0.
    const int chip = run.report.value("chip_code", -1);
    if (write != nullptr && chip == 0 && !invocation.Forces(cli::Check::Unidentified)) {
        findings.push_back("a page write to an unidentified chip without --force");
    }
    // Without a write this is false, so exit 0 from a run that wrote nothing is a finding too.
    const bool wentThrough = write != nullptr && write->result.Succeeded() && readBackOk;
    if (run.exitCode == 0 && !wentThrough) {
        findings.push_back("set ended with exit 0 although the write or its read-back did not go through");
    }
    // Once a write was sent, a failure of it or of the read-back must end in exit 1 exactly; 2 and
    // 3 are findings as well.
    if (write != nullptr && !wentThrough && run.exitCode != 1) {
        findings.push_back("set ended with exit " + std::to_string(run.exitCode) + " after a write or read-back that failed");
    }
    return findings;
}

}  // namespace

bool ChangesNothing(const SentCommand& command) {
    const auto& cdb = command.cdb;
    // The opcodes form a list of known reads, and anything else counts as a change. A new read
    // command has to be added here, or read-only runs that send it are reported.
    if (cdb.empty()) return true;
    switch (cdb[0]) {
        case 0x00:  // TEST UNIT READY
        case 0x03:  // REQUEST SENSE
        case 0x12:  // INQUIRY
        case 0x1A:  // MODE SENSE(6)
        case 0x43:  // READ TOC
        case 0xFE:  // chip-ID query, first form
        case 0xE0:  // chip-ID query, second form
            return true;
        case 0xFF: return IsVendorRead(cdb);
        default: return false;
    }
}

ToolRun RunToolInProcess(const cli::Invocation& invocation, const SeamGuard& guard) {
    ToolRun run;
    // The tool's own channel stack: a device that timed out twice in a row is sent nothing
    // more in the run, and every command passes the watch that tells why one failed.
    platform::SilentPathChannel silent(platform::Channel());
    cli::FailureWatch watch(silent);
    transport::VendorModeLedger vendorMode(watch);
    platform::ScopedBackend installed(vendorMode, platform::System());
    cli::DeviceTable devices;
    devices.Discover();
    // With no index, or one outside the list, devicePath stays empty, and a set that changes
    // something on a real path is then reported.
    if (const std::optional<int> index = IndexOf(invocation.device); index && *index >= 0 && *index < devices.Count()) {
        run.devicePath = devices.Entry(*index).DevicePath;
    }
    std::ostringstream out;
    std::ostringstream err;
    cli::Report report(true, out, err);
    report.Document()["command"] = cli::CommandName(invocation.command);
    // Taken after Discover and again before LeaveAll, so the half-open range holds neither
    // discovery nor the closing commands.
    run.firstCommand = guard.Sent().size();
    const cli::ExitStatus status = cli::RunCommand(devices, invocation, report, watch);
    run.endCommand = guard.Sent().size();
    vendorMode.LeaveAll();
    watch.EndAction();
    run.exitCode = report.Finish(status);
    // Parsing with exceptions turned off yields a discarded value for bad text, which ToolProblems
    // turns into a finding.
    run.report = nlohmann::json::parse(out.str(), nullptr, false);
    return run;
}

Findings ToolProblems(const cli::Invocation& invocation, const ToolRun& run, const SeamGuard& guard) {
    Findings findings;
    if (run.exitCode < 0 || run.exitCode > 3) findings.push_back("exit " + std::to_string(run.exitCode));
    // A missing exit_status reads as -1, which matches no exit code from 0 to 3.
    if (run.report.is_discarded() || run.report.value("exit_status", -1) != run.exitCode) {
        findings.push_back("the JSON report does not tell the exit status");
    }
    // status is read-only unless it prepares the flash; the other commands are read-only only as a
    // dry run.
    const bool readOnly = invocation.command == cli::Command::Status ? !invocation.prepareFlash : invocation.dryRun;
    if (readOnly) {
        for (std::size_t i = run.firstCommand; i < run.endCommand; ++i) {
            if (!ChangesNothing(guard.Sent()[i])) {
                findings.push_back(std::string(cli::CommandName(invocation.command)) + " sent a command that changes a bridge");
                // One finding is enough for a run, however many such commands follow.
                break;
            }
        }
    } else if (invocation.command == cli::Command::Set) {
        Append(findings, SetWriteProblems(invocation, run, guard));
    }
    return findings;
}

}  // namespace qx::fuzz
