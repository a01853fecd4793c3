#pragma once
// How the core reaches the operating system: the entry point installs a
// backend once; tests install their own for a scope. With nothing installed
// the null backend answers, on which every operation fails.

#include "discovery/platform/command_channel.h"
#include "discovery/platform/windows_system.h"

namespace qx::platform {

CommandChannel& Channel();
WindowsSystem& System();

// Makes `channel` and `system` the current backend for the process.
void SetBackend(CommandChannel& channel, WindowsSystem& system);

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
