#include "config/config_page.h"

#include <cstring>

#include "transport/pass_through.h"

namespace qx::config {
namespace {

// Runs the page command and, on failure, clears the bridge's sense data
// unless the device is UASP.
template <typename Command>
int WithRecovery(const TDeviceEntry& entry, Command command) {
    const int ok = command();
    if (!ok && entry.IsUasp == 0) transport::RequestSense(entry.DevicePath);
    return ok;
}

}  // namespace

int ReadConfigPage(const TDeviceEntry& entry, std::uint8_t* buffer, std::int32_t length, std::uint8_t pageControl) {
    const std::uint8_t cdb[6] = {0x1A, 0x08, static_cast<std::uint8_t>((pageControl << 6) | ConfigPageCode), 0x00,
                                 0x40, 0x00};
    return WithRecovery(entry, [&] {
        std::uint32_t transferred = 0;
        return transport::ScsiCommandIn(entry.DevicePath, cdb, sizeof cdb, buffer, length, transferred);
    });
}

int WriteConfigPage(const TDeviceEntry& entry, const std::uint8_t* parameterList, std::int32_t length,
                    std::uint8_t savePages) {
    const std::uint8_t cdb[6] = {0x15, static_cast<std::uint8_t>(0x10 | (savePages & 0x01)), 0x00, 0x00,
                                 static_cast<std::uint8_t>(ConfigParameterListLength), 0x00};
    return WithRecovery(entry, [&] {
        std::uint32_t transferred = 0;
        return transport::ScsiCommandOut(entry.DevicePath, cdb, sizeof cdb, parameterList, length, transferred);
    });
}

void BuildConfigParameterList(TFeatureFlags flags, std::uint8_t* parameterList) {
    std::memset(parameterList, 0, ConfigParameterListLength);
    parameterList[4] = ConfigPageCode;
    parameterList[5] = 0x06;
    parameterList[6] = 0x30;
    parameterList[8] = flags;
}

TFeatureFlags ExtractFeatureFlags(const std::uint8_t* modeData) { return modeData[8]; }

}  // namespace qx::config
