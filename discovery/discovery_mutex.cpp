#include "discovery/discovery_mutex.h"

#include <cstdint>

#include "discovery/enumeration.h"
#include "platform/backend.h"

namespace qx::discovery {
namespace {

using platform::System;

// The mutex handle is opened once and kept for the life of the process. It
// belongs to the backend that gave it out, so it is remembered together with
// that backend's installation: a test that installs a fresh simulated PC gets
// a handle of that PC, never one of a PC that has gone. A failed open and
// create is not remembered, so the next pass tries again.
platform::MutexHandle DiscoveryMutex() {
    static platform::MutexHandle handle = nullptr;
    static std::uint64_t handleGeneration = 0;
    if (handle == nullptr || handleGeneration != platform::BackendGeneration()) {
        handle = System().OpenNamedMutex(DiscoveryMutexName);
        if (handle == nullptr) handle = System().CreateNamedMutex(DiscoveryMutexName);
        handleGeneration = platform::BackendGeneration();
    }
    return handle;
}

}  // namespace

DiscoveryMutexHold::DiscoveryMutexHold() : mutex_(DiscoveryMutex()) {
    if (mutex_ != nullptr) System().WaitForMutex(mutex_);
}

DiscoveryMutexHold::~DiscoveryMutexHold() {
    if (mutex_ != nullptr) System().ReleaseNamedMutex(mutex_);
}

}  // namespace qx::discovery
