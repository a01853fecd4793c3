#pragma once
// The program's start-up sequence, shared by the real and the simulated
// build: title, main window, message loop, all inside one exception guard.

#include <functional>

#include "app/widgets/application.h"

namespace qx::app {

inline constexpr const char* ApplicationTitle = "QX Transfer Control";

// Runs start-up inside the guard: an exception that leaves it is shown in the
// application's error box and start-up ends there. `preparePlatform` runs
// after the title is set and before the window exists; the simulated build
// loads its PC there. Returns 0, the entry point's result.
int RunMainWindow(widgets::TApplication& Application, const std::function<void()>& preparePlatform = {});

}  // namespace qx::app
