/*
 * Keeps the process's current backend as two pointers, never null because they start at the null
 * objects, and a counter of installations.
 */
#include "platform/backend.h"

#include "platform/null_backend.h"

namespace qx::platform {
namespace {

NullChannel nullChannel;
NullSystem nullSystem;
CommandChannel* currentChannel = &nullChannel;
WindowsSystem* currentSystem = &nullSystem;
std::uint64_t generation = 0;

}  // namespace

CommandChannel& Channel() { return *currentChannel; }
WindowsSystem& System() { return *currentSystem; }

void SetBackend(CommandChannel& channel, WindowsSystem& system) {
    currentChannel = &channel;
    currentSystem = &system;
    ++generation;
}

std::uint64_t BackendGeneration() { return generation; }

ScopedBackend::ScopedBackend(CommandChannel& channel, WindowsSystem& system)
    : previousChannel_(currentChannel), previousSystem_(currentSystem) {
    SetBackend(channel, system);
}

// Restoring counts as an installation too, so one scope raises the generation by two. Nested
// guards must end in reverse order.
ScopedBackend::~ScopedBackend() { SetBackend(*previousChannel_, *previousSystem_); }

}  // namespace qx::platform
