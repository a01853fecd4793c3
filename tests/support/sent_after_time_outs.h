#pragma once
// The rule every layer keeps with a device that stops answering: once two
// commands in a row on one device timed out, nothing more goes to it in that
// action. Each layer logs what it sent in a form of its own (the simulated
// PC's log, the tool's trace, the fault sweep's guard, the channel below the
// one under test); it hands this check one action's commands in order, each
// with the device it went to and how it ended.

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qx::testing {

enum class Ending {
    Answered,   // any answer, a refusal too: the device is back
    TimedOut,
    NotOpened,  // the path did not open, so the device was never reached
};

struct SentToDevice {
    std::string device;  // whatever tells devices apart at that layer: a path, or the channel's device key
    Ending ending;
};

// The index of the first command that went to a device after two commands
// in a row on it timed out; none when no command did. A command that never
// reached the device neither adds to the row nor ends it.
inline std::optional<std::size_t> FirstSentAfterTwoTimeOuts(const std::vector<SentToDevice>& sent) {
    std::map<std::string, int> timeOutsInARow;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        int& row = timeOutsInARow[sent[i].device];
        if (row >= 2) return i;
        if (sent[i].ending == Ending::TimedOut) {
            ++row;
        } else if (sent[i].ending == Ending::Answered) {
            row = 0;
        }
    }
    return std::nullopt;
}

}  // namespace qx::testing
