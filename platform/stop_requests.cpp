#include "platform/stop_requests.h"

#include <atomic>

namespace qx::platform {
namespace {

static_assert(std::atomic<int>::is_always_lock_free, "a signal handler may touch only lock-free atomics");

std::atomic<int> firstSignal{0};
std::atomic<bool> cameInStretch{false};
std::atomic<int> stretchDepth{0};
std::atomic<void (*)()> stretchesEnded{nullptr};

}  // namespace

StopNote NoteStopRequest(int signal) {
    const bool inStretch = stretchDepth.load() > 0;
    int none = 0;
    if (firstSignal.compare_exchange_strong(none, signal)) {
        cameInStretch.store(inStretch);
        return StopNote::First;
    }
    return inStretch ? StopNote::RepeatedInStretch : StopNote::Repeated;
}

int StopSignal() { return firstSignal.load(); }

bool StopCameInStretch() { return cameInStretch.load(); }

bool InStretch() { return stretchDepth.load() > 0; }

void OnStretchesEnded(void (*action)()) { stretchesEnded.store(action); }

Stretch::Stretch(StretchStart start)
    : begun_(start == StretchStart::Always || firstSignal.load() == 0 || stretchDepth.load() > 0) {
    if (begun_) stretchDepth.fetch_add(1);
}

Stretch::~Stretch() {
    if (!begun_ || stretchDepth.fetch_sub(1) != 1) return;
    if (void (*action)() = stretchesEnded.load()) action();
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
