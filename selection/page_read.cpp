#include "selection/page_read.h"

namespace qx::selection {

std::string TPageRead::Problem() const {
    // A reply cut short leaves zeros where the flags should be: showing or
    // writing on top of them would invent features the bridge never reported.
    if (Moved < static_cast<std::uint32_t>(config::ConfigParameterListLength)) {
        return "only " + std::to_string(Moved) + " of the page's " + std::to_string(config::ConfigParameterListLength) +
               " bytes arrived";
    }
    return config::ConfigPageProblem(ModeData);
}

TPageRead ReadPage(const config::TDeviceEntry& entry, std::int32_t pageControl) {
    TPageRead read;
    read.Ok = config::ReadConfigPage(entry, read.ModeData, config::ConfigReadLength,
                                     static_cast<std::uint8_t>(pageControl), read.Moved) != 0;
    return read;
}

std::string MalformedPageText(const std::string& problem) {
    return "the page read is no well-formed configuration page (" + problem + ")";
}

}  // namespace qx::selection
