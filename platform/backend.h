#pragma once
// How the core reaches the operating system: the entry point installs a
// backend once; tests install their own for a scope. With nothing installed
// the null backend answers, on which every operation fails.

#include <cstdint>

#include "platform/command_channel.h"
#include "platform/windows_system.h"

namespace qx::platform {

CommandChannel& Channel();
WindowsSystem& System();

// Makes `channel` and `system` the current backend for the process.
void SetBackend(CommandChannel& channel, WindowsSystem& system);

// Changes with every SetBackend. State that the core keeps for a backend
// (a handle it gave out) belongs to one installation: a later backend, even
// one that happens to live at the same address, does not inherit it.
std::uint64_t BackendGeneration();

// Installs a backend for the guard's lifetime and restores the previous one.
class ScopedBackend {
public:
    ScopedBackend(CommandChannel& channel, WindowsSystem& system);
    ~ScopedBackend();
    ScopedBackend(const ScopedBackend&) = delete;
    ScopedBackend& operator=(const ScopedBackend&) = delete;

private:
    CommandChannel* previousChannel_;
    WindowsSystem* previousSystem_;
};

}  // namespace qx::platform
