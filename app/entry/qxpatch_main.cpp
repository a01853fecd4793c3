// The program on the PC's own devices.

#include <windows.h>

#include "app/resources/resource_ids.h"
#include "app/start_up.h"
#include "app/widgets/win32/win32_backend.h"
#include "platform/backend.h"
#include "platform/silent_path_channel.h"
#include "platform/win32/dll_search.h"
#include "platform/win32/win32_channel.h"
#include "platform/win32/win32_system.h"

// Locals are destroyed in reverse order, so Application and widgets go while the channel, its
// wrapper and system still exist for any command sent on the way out.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    qx::platform::win32::LoadDllsFromSystemFolderOnly();
    qx::platform::win32::Win32Channel channel;
    qx::platform::SilentPathChannel skipsSilentDevices(channel);
    qx::platform::win32::Win32System system;
    // Both objects must be set before RunMainWindow, because showing the window already starts a
    // device refresh.
    qx::platform::SetBackend(skipsSilentDevices, system);
    qx::widgets::win32::Win32Backend widgets(instance, QX_MAIN_ICON);
    qx::widgets::TApplication Application(widgets);
    return qx::app::RunMainWindow(Application);
}
