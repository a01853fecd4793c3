#include "platform/bridge_turn.h"

#include <algorithm>
#include <array>

#include "platform/backend.h"

namespace qx::platform {
namespace {

// Short steps, so that a stop asked for ends the wait soon.
constexpr std::uint32_t WaitStepMs = 100;

// Each name's handle is opened once per backend installation and kept: the
// seam has no call that closes one, and a test's fresh simulated PC must not
// be handed a handle of the PC before it. A failed open and create is not
// remembered, so the next turn tries again.
MutexHandle TurnMutex(std::size_t index, const char* name) {
    struct Cached {
        MutexHandle handle = nullptr;
        std::uint64_t generation = 0;
    };
    static std::array<Cached, 2> cache;
    Cached& cached = cache.at(index);
    if (cached.handle == nullptr || cached.generation != BackendGeneration()) {
        cached.handle = System().OpenNamedMutex(name);
        if (cached.handle == nullptr) cached.handle = System().CreateNamedMutex(name);
        cached.generation = BackendGeneration();
    }
    return cached.handle;
}

}  // namespace

BridgeTurn::BridgeTurn(std::uint32_t boundMs, const TurnWaiting& waiting) {
    const std::array<const char*, 2> names{GlobalTurnMutexName, LocalTurnMutexName};
    std::uint32_t spent = 0;
    bool toldWaiting = false;
    for (std::size_t index = 0; index < names.size() && outcome_ == TurnOutcome::Held; ++index) {
        const MutexHandle mutex = TurnMutex(index, names[index]);
        if (mutex == nullptr) {
            outcome_ = TurnOutcome::Unavailable;
            nameNotHeld_ = names[index];
            break;
        }
        for (;;) {
            const std::uint32_t step = std::min(WaitStepMs, boundMs - spent);
            const MutexWait waited = System().WaitForMutexPumping(mutex, step);
            if (waited == MutexWait::Owned || waited == MutexWait::Abandoned) {
                held_.push_back(mutex);
                abandoned_ = abandoned_ || waited == MutexWait::Abandoned;
                break;
            }
            if (waited == MutexWait::TimedOut) {
                spent += step;
                if (!toldWaiting && waiting.started) waiting.started();
                toldWaiting = true;
                if (spent >= boundMs) {
                    outcome_ = TurnOutcome::Busy;
                } else if (waiting.keepWaiting && !waiting.keepWaiting()) {
                    outcome_ = TurnOutcome::Stopped;
                } else {
                    continue;
                }
            } else {
                outcome_ = waited == MutexWait::Quit ? TurnOutcome::Stopped : TurnOutcome::Unavailable;
            }
            nameNotHeld_ = names[index];
            break;
        }
    }
    // Half a turn excludes no one who takes the names in the same order.
    if (outcome_ != TurnOutcome::Held) {
        for (auto mutex = held_.rbegin(); mutex != held_.rend(); ++mutex) System().ReleaseNamedMutex(*mutex);
        held_.clear();
    }
}

BridgeTurn::~BridgeTurn() {
    for (auto mutex = held_.rbegin(); mutex != held_.rend(); ++mutex) System().ReleaseNamedMutex(*mutex);
}

}  // namespace qx::platform
