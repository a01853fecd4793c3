#pragma once
// Walking the Windows device sets that every discovery pass reads: a set that
// is released on every way out, and the interfaces of a class with the path
// that the two-step detail request gives for each.

#include <functional>

#include "platform/windows_system.h"

namespace qx::discovery {

// Owns a set from GetClassDevs and releases it when it goes.
class ScopedDeviceInfoSet {
public:
    ScopedDeviceInfoSet(const platform::Guid& cls, std::uint32_t flags);
    ~ScopedDeviceInfoSet();
    ScopedDeviceInfoSet(const ScopedDeviceInfoSet&) = delete;
    ScopedDeviceInfoSet& operator=(const ScopedDeviceInfoSet&) = delete;

    [[nodiscard]] bool Valid() const { return set_ != platform::InvalidDeviceInfoSet; }
    [[nodiscard]] platform::DeviceInfoSet Get() const { return set_; }

private:
    platform::DeviceInfoSet set_;
};

// Hands the path of each present interface of `interfaceClass`, in
// enumeration order, to `visit`, which returns false to end the walk. The
// path lives in a detail buffer of exactly the size the system reported and
// is gone once `visit` returns. A detail request that fails, or a buffer that
// cannot be had, ends the walk as well; the interfaces visited before stand.
// Returns false, visiting nothing, when the class's set cannot be obtained.
bool WalkInterfacePaths(const platform::Guid& interfaceClass, const std::function<bool(const char* path)>& visit);

}  // namespace qx::discovery
