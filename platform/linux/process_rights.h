#pragma once
// Whether this process may send the bridge's commands. SG_IO passes vendor
// and other commands the kernel does not know as safe only for a process
// with CAP_SYS_RAWIO in its effective set; that right, not the user ID,
// decides: root in a container that drops it has no such right, and a
// process given the capability (setcap, a service's AmbientCapabilities)
// has it without being root. Access to the nodes themselves is checked where
// each is opened, and reported there.


#include <string>

namespace qx::platform::linux_sg {

// True when `processStatus` grants CAP_SYS_RAWIO. Without a CapEff line (no
// /proc, or a kernel that does not write it) root is taken to hold it, as a
// kernel without capability bounding gives root every capability.
bool GrantsRawIo(const std::string& processStatus, bool effectiveRoot);

// This process's rights, from /proc/self/status.
bool ProcessGrantsRawIo();

}  // namespace qx::platform::linux_sg
