#pragma once
// The named mutex that the processes of the bridge family hold while they
// identify disks, so that two of them never talk to one bridge at once.

#include "platform/windows_system.h"

namespace qx::discovery {

// Holds the mutex for its lifetime. Without a handle (neither open nor
// create worked) the work runs unguarded, as it would have to on a system
// without the name; every command still opens its path without sharing.
class DiscoveryMutexHold {
public:
    DiscoveryMutexHold();
    ~DiscoveryMutexHold();
    DiscoveryMutexHold(const DiscoveryMutexHold&) = delete;
    DiscoveryMutexHold& operator=(const DiscoveryMutexHold&) = delete;

private:
    platform::MutexHandle mutex_;
};

}  // namespace qx::discovery
