// The program on a simulated PC: the scenario file named by QXPATCH_SCENARIO,
// or the built-in demo PC. A scenario that cannot be used is reported in the
// application's error box and no window opens.

#include <windows.h>

#include <cstdlib>
#include <memory>

#include "app/resources/resource_ids.h"
#include "app/simulated/simulated_pc.h"
#include "app/start_up.h"
#include "app/widgets/win32/win32_backend.h"
#include "platform/backend.h"
#include "platform/silent_path_channel.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/win32_system.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    qx::platform::win32::LoadDllsFromSystemFolderOnly();
    namespace simulated = qx::app::simulated;
    qx::platform::win32::Win32System host;
    std::unique_ptr<qx::sim::SimPc> pc;
    std::unique_ptr<qx::platform::SilentPathChannel> skipsSilentDevices;
    std::unique_ptr<simulated::VersionFromHost> system;
    qx::widgets::win32::Win32Backend widgets(instance, QX_MAIN_ICON);
    qx::widgets::TApplication Application(widgets);
    return qx::app::RunMainWindow(Application, [&] {
        pc = simulated::LoadSimulatedPc(std::getenv(simulated::ScenarioVariable));
        system = std::make_unique<simulated::VersionFromHost>(*pc, host);
        skipsSilentDevices = std::make_unique<qx::platform::SilentPathChannel>(*pc);
        qx::platform::SetBackend(*skipsSilentDevices, *system);
    });
}
