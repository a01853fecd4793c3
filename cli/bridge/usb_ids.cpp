#include "cli/bridge/usb_ids.h"

#include <algorithm>
#include <cctype>

namespace qx::cli {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

// Four hex digits at the start of `text`, lower-cased; none otherwise.
std::optional<std::string> HexId(std::string_view text) {
    if (text.size() < 4) return std::nullopt;
    std::string id(text.substr(0, 4));
    for (char& c : id) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return std::nullopt;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return id;
}

}  // namespace

std::optional<UsbIds> UsbIdsOfInstanceId(std::string_view instanceId) {
    constexpr std::string_view Vendor = "usb\\vid_";
    constexpr std::string_view Product = "&pid_";
    if (!StartsWithNoCase(instanceId, Vendor)) return std::nullopt;
    std::string_view rest = instanceId.substr(Vendor.size());
    const std::optional<std::string> vendor = HexId(rest);
    rest = rest.substr(std::min<std::size_t>(4, rest.size()));
    if (!vendor || !StartsWithNoCase(rest, Product)) return std::nullopt;
    rest = rest.substr(Product.size());
    const std::optional<std::string> product = HexId(rest);
    // What follows is the serial part, or an interface's &MI_nn; a fifth
    // digit would make it some other ID.
    if (!product || (rest.size() > 4 && rest[4] != '\\' && rest[4] != '&')) return std::nullopt;
    return UsbIds{*vendor, *product};
}

}  // namespace qx::cli
