#pragma once
// The turn on the bridges that the programs of the family take from one
// another: two named mutexes, taken in order and held together. The global
// name reaches across sessions (a tool run over SSH, as a service, as a
// scheduled task or in another user's session); the local name is the one
// the family's other programs know.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/windows_system.h"

namespace qx::platform {

inline constexpr const char* GlobalTurnMutexName = "Global\\QXUSBAcess";
inline constexpr const char* LocalTurnMutexName = "QXUSBAcess";

enum class TurnOutcome {
    Held,         // both names owned
    Busy,         // another program kept one for the whole bound
    Unavailable,  // a name could be neither opened nor created, or not waited for
    Stopped,      // the wait was ended early (a stop, or the window's quit)
};

// What the taker does while another program holds the turn.
struct TurnWaiting {
    // Called once, when the first wait step finds the turn taken.
    std::function<void()> started;
    // Asked after each wait step; false ends the wait without the turn.
    std::function<bool()> keepWaiting;
};

// Takes the turn through the current backend for its lifetime.
class BridgeTurn {
public:
    // Takes both names in order, waiting at most `boundMs` for them in all.
    BridgeTurn(std::uint32_t boundMs, const TurnWaiting& waiting = {});
    // Releases what was taken, the last name first.
    ~BridgeTurn();
    BridgeTurn(const BridgeTurn&) = delete;
    BridgeTurn& operator=(const BridgeTurn&) = delete;

    [[nodiscard]] TurnOutcome Outcome() const { return outcome_; }
    [[nodiscard]] bool Held() const { return outcome_ == TurnOutcome::Held; }
    // Whether a name was taken over from a program that ended holding it:
    // that program may have left a bridge in vendor mode or its flash released.
    [[nodiscard]] bool TookAbandoned() const { return abandoned_; }
    // The name the outcome is about when it is not Held.
    [[nodiscard]] const std::string& NameNotHeld() const { return nameNotHeld_; }

private:
    std::vector<MutexHandle> held_;
    TurnOutcome outcome_ = TurnOutcome::Held;
    bool abandoned_ = false;
    std::string nameNotHeld_;
};

}  // namespace qx::platform
