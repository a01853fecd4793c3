#include "selection/page_read.h"

namespace qx::selection {

TPageRead ReadPage(const config::TDeviceEntry& entry, std::int32_t pageControl) {
    TPageRead read;
    read.Ok = config::ReadConfigPage(entry, read.ModeData, config::ConfigReadLength,
                                     static_cast<std::uint8_t>(pageControl)) != 0;
    return read;
}

}  // namespace qx::selection
