// The seam's class identifiers are the system's own: a wrong digit would make
// a class look empty rather than fail.

#include <windows.h>
#include <winioctl.h>
#include <devguid.h>

#include <gtest/gtest.h>

#include <cstring>

#include "platform/windows_system.h"

namespace qx::platform {
namespace {

bool Same(const Guid& seam, const GUID& system) { return std::memcmp(&seam, &system, sizeof system) == 0; }

TEST(SystemGuids, SeamClassesMatchTheSystemHeaders) {
    EXPECT_TRUE(Same(GuidDevinterfaceDisk, GUID_DEVINTERFACE_DISK));
    EXPECT_TRUE(Same(GuidDevinterfaceCdrom, GUID_DEVINTERFACE_CDROM));
    EXPECT_TRUE(Same(GuidDevinterfaceSes, GUID_DEVINTERFACE_SES));
    EXPECT_TRUE(Same(GuidDevclassDiskDrive, GUID_DEVCLASS_DISKDRIVE));
    EXPECT_TRUE(Same(GuidDevclassCdrom, GUID_DEVCLASS_CDROM));
}

}  // namespace
}  // namespace qx::platform
