#include "discovery/interface_walk.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/backend.h"

namespace qx::discovery {
namespace {

using platform::System;

// cbSize of the 8-bit interface-detail structure as a 32-bit process sets it.
constexpr std::uint32_t DetailStructureSize = 5;

// Asks for the size, then for the detail itself. Null when either request
// fails or the buffer cannot be allocated. A first request that fails for any
// reason but the missing buffer gives no size to trust, so it ends the walk
// just as a failing second request does.
std::unique_ptr<char[]> ReadInterfaceDetail(platform::DeviceInfoSet set, const platform::DeviceInterfaceData& iface) {
    std::uint32_t required = 0;
    std::uint32_t lastError = 0;
    if (System().GetDeviceInterfaceDetail(set, iface, nullptr, 0, required, lastError) ||
        lastError != platform::ErrorInsufficientBuffer || required <= platform::InterfaceDetailPathOffset) {
        return nullptr;
    }
    std::unique_ptr<char[]> detail(new (std::nothrow) char[required]());
    if (!detail) return nullptr;
    std::memcpy(detail.get(), &DetailStructureSize, sizeof DetailStructureSize);
    std::uint32_t unused = 0;
    if (!System().GetDeviceInterfaceDetail(set, iface, detail.get(), required, unused, lastError)) return nullptr;
    // A path without its terminator inside the buffer cannot be read safely.
    const std::uint32_t pathSpace = required - platform::InterfaceDetailPathOffset;
    if (std::memchr(detail.get() + platform::InterfaceDetailPathOffset, '\0', pathSpace) == nullptr) return nullptr;
    return detail;
}

}  // namespace

ScopedDeviceInfoSet::ScopedDeviceInfoSet(const platform::Guid& cls, std::uint32_t flags)
    : set_(System().GetClassDevs(cls, flags)) {}

ScopedDeviceInfoSet::~ScopedDeviceInfoSet() {
    if (Valid()) System().DestroyDeviceInfoList(set_);
}

bool WalkInterfacePaths(const platform::Guid& interfaceClass, const std::function<bool(const char* path)>& visit) {
    const ScopedDeviceInfoSet set(interfaceClass, platform::DigcfDeviceInterface | platform::DigcfPresent);
    if (!set.Valid()) return false;
    platform::DeviceInterfaceData iface{};
    for (std::uint32_t index = 0; System().EnumDeviceInterfaces(set.Get(), interfaceClass, index, iface); ++index) {
        const std::unique_ptr<char[]> detail = ReadInterfaceDetail(set.Get(), iface);
        if (!detail || !visit(detail.get() + platform::InterfaceDetailPathOffset)) break;
    }
    return true;
}

}  // namespace qx::discovery
