// Takes the named mutex that the test process created and holds it until the
// test says to let go. Events named after the mutex report its progress:
//   <name>.waiting   set just before it waits for the mutex
//   <name>.acquired  set once it owns the mutex
//   <name>.finish    set by the test to make it release the mutex and exit
// With "abandon" after the name it exits still holding the mutex, as a
// program that is killed or crashes does.
// Exit code 0 when every step worked.

#include <windows.h>

#include <string>

#include "platform/win32/win32_system.h"

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::string(argv[2]) == "abandon")) return 2;
    const std::string name = argv[1];
    HANDLE waiting = OpenEventA(EVENT_MODIFY_STATE, FALSE, (name + ".waiting").c_str());
    HANDLE acquired = OpenEventA(EVENT_MODIFY_STATE, FALSE, (name + ".acquired").c_str());
    HANDLE finish = OpenEventA(SYNCHRONIZE, FALSE, (name + ".finish").c_str());
    if (waiting == nullptr || acquired == nullptr || finish == nullptr) return 3;

    qx::platform::win32::Win32System system;
    qx::platform::MutexHandle mutex = system.OpenNamedMutex(name.c_str());
    if (mutex == nullptr) return 4;

    SetEvent(waiting);
    system.WaitForMutex(mutex);
    SetEvent(acquired);
    if (WaitForSingleObject(finish, 30000) != WAIT_OBJECT_0) return 5;
    if (argc == 3) return 0;
    system.ReleaseNamedMutex(mutex);
    return 0;
}
