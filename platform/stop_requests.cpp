#include "platform/stop_requests.h"

#include <atomic>
#include <cstdint>

namespace qx::platform {
namespace {

// The depth of the stretches under way and the first stop request live in
// one word, so a request and the start of a stretch are ordered one way or
// the other, never both: a request that a stretch's start has not seen is
// one that came inside it, and says so. (On Windows the handler runs on a
// thread of its own, so two words could be read between each other's
// changes.)
//   bits 0-15: the depth; bits 16-23: the first request's signal;
//   bit 24: that request came while a stretch was under way.
using State = std::uint32_t;
constexpr State DepthMask = 0xFFFF;
constexpr int SignalShift = 16;
constexpr State SignalMask = 0xFF;
constexpr State CameInStretchBit = State{1} << 24;

static_assert(std::atomic<State>::is_always_lock_free, "a signal handler may touch only lock-free atomics");

std::atomic<State> state{0};

constexpr int MaxEndActions = 4;
std::atomic<void (*)()> endActions[MaxEndActions] = {};

State Depth(State s) { return s & DepthMask; }
int Signal(State s) { return static_cast<int>((s >> SignalShift) & SignalMask); }

}  // namespace

StopNote NoteStopRequest(int signal) {
    State seen = state.load();
    for (;;) {
        if (Signal(seen) != 0) return Depth(seen) > 0 ? StopNote::RepeatedInStretch : StopNote::Repeated;
        const State noted = seen | ((static_cast<State>(signal) & SignalMask) << SignalShift) |
                            (Depth(seen) > 0 ? CameInStretchBit : 0);
        if (state.compare_exchange_weak(seen, noted)) return StopNote::First;
    }
}

int StopSignal() { return Signal(state.load()); }

bool StopCameInStretch() { return (state.load() & CameInStretchBit) != 0; }

bool InStretch() { return Depth(state.load()) > 0; }

void OnStretchesEnded(void (*action)()) {
    for (std::atomic<void (*)()>& slot : endActions) {
        void (*empty)() = nullptr;
        if (slot.compare_exchange_strong(empty, action) || empty == action) return;
    }
}

Stretch::Stretch(StretchStart start) : begun_(false) {
    State seen = state.load();
    for (;;) {
        if (start == StretchStart::UnlessStopping && Signal(seen) != 0 && Depth(seen) == 0) return;
        if (state.compare_exchange_weak(seen, seen + 1)) break;
    }
    begun_ = true;
}

Stretch::~Stretch() {
    if (!begun_ || Depth(state.fetch_sub(1)) != 1) return;
    for (std::atomic<void (*)()>& slot : endActions) {
        if (void (*action)() = slot.load()) action();
    }
}

std::string StopSignalName(int signal) {
    switch (signal) {
        case SignalHangUp: return "SIGHUP";
        case SignalInterrupt: return "SIGINT";
        case SignalQuit: return "SIGQUIT";
        case SignalTerminate: return "SIGTERM";
        case SignalTerminalStop: return "SIGTSTP";
        default: return "signal " + std::to_string(signal);
    }
}

}  // namespace qx::platform
