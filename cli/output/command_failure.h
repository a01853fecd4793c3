#pragma once
// Why a device command failed, in words a user can act on: the path could
// not be opened, it no longer leads to the device found there, the command
// was not sent because the device timed out twice in a row earlier in the run, the
// command timed out, the system refused the request, or the device ended it
// with a status other than GOOD, with its sense data.

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/output/error_kind.h"
#include "platform/command_channel.h"

namespace qx::cli {

enum class FailureKind { NotOpened, WrongDevice, Skipped, Stopped, TimedOut, SystemError, DeviceStatus };

struct CommandFailure {
    std::string path;
    std::vector<std::uint8_t> cdb;
    FailureKind kind = FailureKind::DeviceStatus;
    std::uint32_t lastError = 0;
    std::uint8_t scsiStatus = 0;
    std::string systemText;            // the system's words for lastError; empty when it is 0
    std::vector<std::uint8_t> sense;   // as the device returned it; empty: none came
    std::string device;                // the instance ID found at `path` by discovery; empty: unknown
};

// A channel that passes every command on and keeps the first one that
// failed since the last Clear(). Sense data comes with the failure where the
// platform returns it; elsewhere from the REQUEST SENSE that follows the
// failure on the same path (the transport's recovery step, or the tool's own).
class FailureWatch final : public platform::CommandChannel {
public:
    explicit FailureWatch(platform::CommandChannel& inner) : inner_(inner) {}
    platform::PassThroughResult Execute(const char* devicePath, const platform::PassThroughRequest& request) override;
    std::string ErrorText(std::uint32_t code) override { return inner_.ErrorText(code); }
    void EndAction() override { inner_.EndAction(); }
    bool WillSend(const char* devicePath) override { return inner_.WillSend(devicePath); }
    std::string DeviceKey(const char* devicePath) override { return inner_.DeviceKey(devicePath); }
    void Hold(const char* devicePath) override { inner_.Hold(devicePath); }
    void LetGo(const char* devicePath) override { inner_.LetGo(devicePath); }

    [[nodiscard]] const std::optional<CommandFailure>& First() const { return first_; }
    // The latest command that failed since the last Clear(), without the
    // sense data a later REQUEST SENSE brings (that goes to the first).
    [[nodiscard]] const std::optional<CommandFailure>& Last() const { return last_; }
    // The last command was the first failure, the device ended it with
    // CHECK CONDITION, and no sense data came: a REQUEST SENSE sent now would
    // bring the failure's own.
    [[nodiscard]] bool AwaitsSense() const;
    void Clear();
    // The instance IDs discovery found, by path: a failure names the device
    // that was meant.
    void KnowDevices(std::map<std::string, std::string> idByPath) { idByPath_ = std::move(idByPath); }
    // Per path, in the order first met, the first failure that was no answer
    // of the device itself (it did not open, timed out, was skipped, or the
    // system refused the request), kept for the whole run: a candidate that
    // failed so was never examined, where a refusal is the answer of a device
    // of another maker.
    [[nodiscard]] const std::vector<CommandFailure>& Unanswered() const { return unanswered_; }
    // When a command first went to `path`, counted in paths: 0 for the first
    // path met in the run; none for a path no command went to.
    [[nodiscard]] std::optional<std::size_t> FirstMet(const std::string& path) const;

private:
    void NoteUnanswered(const CommandFailure& failure);

    platform::CommandChannel& inner_;
    std::map<std::string, std::string> idByPath_;
    std::optional<CommandFailure> first_;
    std::optional<CommandFailure> last_;
    std::vector<CommandFailure> unanswered_;
    std::map<std::string, std::size_t> firstMet_;
    bool lastWasFirstFailure_ = false;
};

// "MODE SELECT(6) ended with CHECK CONDITION: Illegal Request: Invalid field
// in parameter list"; "INQUIRY timed out"; "could not open the device: <the
// system's words>"; "the device at /dev/sg2 is no longer <instance ID>".
std::string DescribeFailure(const CommandFailure& failure);

// The error kind a run that ends on this failure reports.
ErrorKind ErrorKindOf(const CommandFailure& failure);

// The failure as the JSON output carries it: the raw bytes and the words.
nlohmann::json FailureJson(const CommandFailure& failure);

}  // namespace qx::cli
