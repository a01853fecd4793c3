#include "cli/flash_protection.h"

#include "cli/command_support.h"
#include "platform/hex_text.h"

namespace qx::cli {
namespace {

const char* ReleaseText(const ident::TFlashPreparation& flash) { return flash.Released ? "released" : "release failed"; }

std::string StatusText(std::uint8_t status) { return "0x" + platform::HexByte(status); }

}  // namespace

std::string PrepareFlashForWrite(const char* devicePath, ident::TChipCode chipCode, ident::TFlashPreparation& flash,
                                 Report& report) {
    flash = ident::PrepareFlash(devicePath, chipCode, ident::FlashStatusNote::BeforeRelease);
    ShowFlashPreparation(flash, report);
    if (!flash.StatusNoted || flash.StatusFound) return {};
    report.Line("flash protection: not released (the status register read failed)");
    report.Document()["flash"]["protection"] = "not_released";
    return "reading the flash's status register failed, so its block protection could not be put back after the "
           "write: it was not released, and nothing was written";
}

std::string RestoreFlashProtection(const char* devicePath, const ident::TFlashPreparation& flash, Report& report) {
    if (!flash.StatusFound) return {};
    const ident::TFlashRestore restore = ident::RestoreFlashStatus(devicePath, *flash.StatusFound);
    nlohmann::json& json = report.Document()["flash"];
    json["status_found"] = *flash.StatusFound;
    json["status_after"] = restore.ReadBack ? nlohmann::json(*restore.ReadBack) : nlohmann::json(nullptr);
    json["restore"] = restore.Restored ? "restored" : "failed";
    if (restore.Restored) {
        report.Line(std::string("flash protection: ") + ReleaseText(flash) + ", restored");
        return {};
    }
    const std::string found = "found " + StatusText(*flash.StatusFound);
    const std::string now = restore.ReadBack
                                ? "its status register reads " + StatusText(*restore.ReadBack) + ", " + found
                                : "its status register could not be read, " + found;
    report.Line(std::string("flash protection: ") + ReleaseText(flash) + ", not restored (" + now + ")");
    return "the flash's block protection could not be put back: the flash is left unprotected (" + now + ")";
}

}  // namespace qx::cli
