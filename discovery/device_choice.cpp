#include "discovery/device_choice.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "discovery/device_list_line.h"

namespace qx::discovery {

using device::FieldText;
using device::TDeviceEntry;
namespace {

bool SameTextNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<int> AsIndex(const std::string& name) {
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int index = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return index;
}

bool Names(const TDeviceEntry& entry, const std::string& name) {
    for (const std::string& listed : {FieldText(entry.DevicePath), FieldText(entry.ParentId), ListedSerial(entry)}) {
        if (!listed.empty() && SameTextNoCase(name, listed)) return true;
    }
    return false;
}

}  // namespace

TDeviceChoice ChooseDevice(const TDeviceEntry* entries, int count, const std::optional<std::string>& name) {
    TDeviceChoice choice;
    if (count <= 0) {
        choice.Result = TDeviceChoice::Outcome::NoDevices;
        return choice;
    }
    const std::optional<int> index = name ? AsIndex(*name) : std::nullopt;
    for (int i = 0; i < count; ++i) {
        if (!name || i == index || Names(entries[i], *name)) choice.Candidates.push_back(i);
    }
    if (choice.Candidates.size() == 1) {
        choice.Result = TDeviceChoice::Outcome::Chosen;
        choice.Index = choice.Candidates.front();
    } else {
        choice.Result = choice.Candidates.empty() ? TDeviceChoice::Outcome::NotFound : TDeviceChoice::Outcome::Ambiguous;
    }
    return choice;
}

}  // namespace qx::discovery
