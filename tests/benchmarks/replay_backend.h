/*
 * Records one run's answers to the platform calls and then serves them back, so that the same code
 * can be timed without the simulated PC behind it. A caller runs the code once while recording,
 * calls StartReplay, and calls Rewind before each further run, since every answer taken moves its
 * tape's cursor on. Arguments are not compared on replay, so the code must make the same calls of
 * each kind in the same order as when it was recorded. Calls that return nothing do nothing on
 * replay, and two queries about the process go to the simulated PC in both modes.
 */
#pragma once
// A backend that answers as the simulated PC once did. In recording mode it
// forwards every call of both seam interfaces to the simulated PC and keeps
// each answer; in replay mode it hands the answers back, per operation in the
// order they were given, at the cost of a copy. Timing our code against the
// replay leaves out nearly all the simulated PC's own work.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/command_channel.h"
#include "platform/windows_system.h"
#include "sim/sim_pc.h"

namespace qx::bench {

// Keeps a reference to the simulated PC, which must outlive it. The tape list holds the addresses
// of the object's own tape members, so an instance has to be used where it was built and not
// through a copy.
class ReplayBackend final : public platform::CommandChannel, public platform::WindowsSystem {
public:
    explicit ReplayBackend(sim::SimPc& pc) : pc_(pc) {}

    // Ends recording; every later call is answered from the tapes.
    void StartReplay() {
        recording_ = false;
        Rewind();
    }
    // Starts the answers of every operation over, for the next run.
    void Rewind() {
        // Goes through the common base because the tapes hold different answer types. The answers
        // stay in place, and with them the number that Commands() gives.
        for (TapeBase* tape : tapes_) tape->cursor = 0;
    }
    // Commands sent during the recorded run.
    [[nodiscard]] std::size_t Commands() const { return execute_.answers.size(); }

    platform::PassThroughResult Execute(const char* path, const platform::PassThroughRequest& request) override {
        if (recording_) {
            // The command runs first: it fills both the data buffer and the transfer length that
            // the copy below reads.
            CommandAnswer answer{pc_.Execute(path, request), {}};
            const auto* data = static_cast<const std::uint8_t*>(request.DataBuffer);
            if (request.Direction == platform::DataDirection::In && data != nullptr) {
                // Keeps as many bytes as the result reports, not as many as the caller asked for.
                answer.dataIn.assign(data, data + answer.result.DataTransferLength);
            }
            execute_.answers.push_back(std::move(answer));
            return execute_.answers.back().result;
        }
        const CommandAnswer& answer = execute_.Next("Execute");
        // An empty entry stands for a command that brought no data in, whose buffer may be null,
        // so the copy is skipped. Otherwise the caller's buffer must hold at least the recorded
        // number of bytes.
        if (!answer.dataIn.empty()) std::memcpy(request.DataBuffer, answer.dataIn.data(), answer.dataIn.size());
        return answer.result;
    }
    platform::DeviceInfoSet GetClassDevs(const platform::Guid& cls, std::uint32_t flags) override {
        return Value(classDevs_, [&] { return pc_.GetClassDevs(cls, flags); });
    }
    void DestroyDeviceInfoList(platform::DeviceInfoSet set) override {
        // A set handed out on replay is a recorded value; passing it on would destroy a list that
        // the recorded run may already have destroyed.
        if (recording_) pc_.DestroyDeviceInfoList(set);
    }
    bool EnumDeviceInterfaces(platform::DeviceInfoSet set, const platform::Guid& cls, std::uint32_t index,
                              platform::DeviceInterfaceData& iface) override {
        return WithOutput(enumInterfaces_, iface, [&] { return pc_.EnumDeviceInterfaces(set, cls, index, iface); });
    }
    bool GetDeviceInterfaceDetail(platform::DeviceInfoSet set, const platform::DeviceInterfaceData& iface, void* detail,
                                  std::uint32_t size, std::uint32_t& required, std::uint32_t& lastError) override {
        if (recording_) {
            DetailAnswer answer;
            answer.ok = pc_.GetDeviceInterfaceDetail(set, iface, detail, size, required, lastError);
            answer.required = required;
            answer.lastError = lastError;
            // Bytes are kept on success alone, because the usual first call, made to learn the
            // size, fails and may come without a buffer. On success all `size` bytes are taken.
            if (answer.ok) answer.bytes.assign(static_cast<const char*>(detail), static_cast<const char*>(detail) + size);
            details_.answers.push_back(std::move(answer));
            return details_.answers.back().ok;
        }
        const DetailAnswer& answer = details_.Next("GetDeviceInterfaceDetail");
        // The size and the error code are given back after a failure too, since a caller may size
        // its buffer from `required` and try again.
        required = answer.required;
        lastError = answer.lastError;
        if (answer.ok) std::memcpy(detail, answer.bytes.data(), answer.bytes.size());
        return answer.ok;
    }
    bool EnumDeviceInfo(platform::DeviceInfoSet set, std::uint32_t index, platform::DevInst& devInst) override {
        return WithOutput(enumInfo_, devInst, [&] { return pc_.EnumDeviceInfo(set, index, devInst); });
    }
    bool GetDeviceId(platform::DevInst devInst, char* buffer, std::uint32_t size) override {
        if (recording_) {
            const bool ok = pc_.GetDeviceId(devInst, buffer, size);
            deviceIds_.answers.push_back({ok, ok ? std::string(buffer) : std::string()});
            return ok;
        }
        const auto& [ok, id] = deviceIds_.Next("GetDeviceId");
        // The extra byte is the terminating zero, which std::string does not count in size().
        if (ok) std::memcpy(buffer, id.c_str(), id.size() + 1);
        return ok;
    }
    bool GetParent(platform::DevInst devInst, platform::DevInst& parent) override {
        return WithOutput(parents_, parent, [&] { return pc_.GetParent(devInst, parent); });
    }
    bool QueryDeviceNumber(const char* path, platform::StorageDeviceNumber& number) override {
        return WithOutput(numbers_, number, [&] { return pc_.QueryDeviceNumber(path, number); });
    }
    std::uint32_t QueryLogicalDrives() override {
        return Value(masks_, [&] { return pc_.QueryLogicalDrives(); });
    }
    std::uint32_t QueryDriveType(const char* rootPath) override {
        return Value(driveTypes_, [&] { return pc_.QueryDriveType(rootPath); });
    }
    std::uint32_t QueryWindowsDirectory(char* buffer, std::uint32_t size) override {
        if (recording_) {
            const std::uint32_t length = pc_.QueryWindowsDirectory(buffer, size);
            // Length and text are stored apart, so the replay returns the number the simulated PC
            // gave, not one worked out from the text.
            windowsDirectories_.answers.push_back({length, std::string(buffer)});
            return length;
        }
        const auto& [length, directory] = windowsDirectories_.Next("QueryWindowsDirectory");
        std::memcpy(buffer, directory.c_str(), directory.size() + 1);
        return length;
    }
    platform::MutexHandle OpenNamedMutex(const char* name) override {
        // Opening and creating share one tape, so their answers come back in the order of the
        // calls across both: an open followed by a create plays back as those two handles in turn.
        return Value(mutexes_, [&] { return pc_.OpenNamedMutex(name); });
    }
    platform::MutexHandle CreateNamedMutex(const char* name) override {
        return Value(mutexes_, [&] { return pc_.CreateNamedMutex(name); });
    }
    void WaitForMutex(platform::MutexHandle mutex) override {
        if (recording_) pc_.WaitForMutex(mutex);
    }
    // Replays take the mutex at once, as the recording's simulated PC gave it.
    platform::MutexWait WaitForMutexPumping(platform::MutexHandle mutex, std::uint32_t milliseconds) override {
        return recording_ ? pc_.WaitForMutexPumping(mutex, milliseconds) : platform::MutexWait::Owned;
    }
    void ReleaseNamedMutex(platform::MutexHandle mutex) override {
        if (recording_) pc_.ReleaseNamedMutex(mutex);
    }
    void SleepFor(std::uint32_t milliseconds) override {
        if (recording_) pc_.SleepFor(milliseconds);
    }
    bool ExecutableFileVersion(std::uint16_t (&version)[4]) override { return pc_.ExecutableFileVersion(version); }
    bool IsProcessElevated() override { return pc_.IsProcessElevated(); }

private:
    // A base without the answer type, so that one list can point to all the tapes and rewind them.
    struct TapeBase {
        std::size_t cursor = 0;
    };
    template <typename Answer>
    struct Tape : TapeBase {
        std::vector<Answer> answers;
        // A tape left out of this list would not be rewound, and the second timed run would ask
        // past its end and abort.
        explicit Tape(std::vector<TapeBase*>& all) { all.push_back(this); }
        // A run that asks more than was recorded took another way: the
        // replay would no longer stand for the simulated PC.
        const Answer& Next(const char* operation) {
            if (cursor >= answers.size()) {
                std::fprintf(stderr, "replay: %s asked more often than recorded\n", operation);
                std::abort();
            }
            // The reference points into the vector; it holds during a replay because answers are
            // appended in recording mode alone.
            return answers[cursor++];
        }
    };
    struct CommandAnswer {
        platform::PassThroughResult result;
        std::vector<std::uint8_t> dataIn;
    };
    struct DetailAnswer {
        bool ok = false;
        std::uint32_t required = 0;
        std::uint32_t lastError = 0;
        std::vector<char> bytes;
    };

    template <typename T, typename Call>
    T Value(Tape<T>& tape, Call call) {
        if (recording_) {
            tape.answers.push_back(call());
            return tape.answers.back();
        }
        return tape.Next("a query");
    }
    // Stores the output along with the result even when the call fails, so a replayed failure
    // leaves the caller's variable as the recorded one did.
    template <typename Out, typename Call>
    bool WithOutput(Tape<std::pair<bool, Out>>& tape, Out& out, Call call) {
        if (recording_) {
            const bool ok = call();
            tape.answers.push_back({ok, out});
            return ok;
        }
        const auto& [ok, recorded] = tape.Next("a query");
        out = recorded;
        return ok;
    }

    sim::SimPc& pc_;
    bool recording_ = true;
    // Must stand before the tapes: members are initialised in the order of declaration, and each
    // tape's constructor appends to this vector.
    std::vector<TapeBase*> tapes_;
    Tape<CommandAnswer> execute_{tapes_};
    Tape<platform::DeviceInfoSet> classDevs_{tapes_};
    Tape<std::pair<bool, platform::DeviceInterfaceData>> enumInterfaces_{tapes_};
    Tape<DetailAnswer> details_{tapes_};
    Tape<std::pair<bool, platform::DevInst>> enumInfo_{tapes_};
    Tape<std::pair<bool, std::string>> deviceIds_{tapes_};
    Tape<std::pair<bool, platform::DevInst>> parents_{tapes_};
    Tape<std::pair<bool, platform::StorageDeviceNumber>> numbers_{tapes_};
    Tape<std::uint32_t> masks_{tapes_};
    Tape<std::uint32_t> driveTypes_{tapes_};
    Tape<std::pair<std::uint32_t, std::string>> windowsDirectories_{tapes_};
    Tape<platform::MutexHandle> mutexes_{tapes_};
};

}  // namespace qx::bench
