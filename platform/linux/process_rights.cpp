/*
 * Decides from a process's status text whether it holds one capability bit. ProcessGrantsRawIo
 * gathers the text and the effective user, GrantsRawIo judges them, and EffectiveCapabilities
 * parses the mask.
 */
#include "platform/linux/process_rights.h"

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>

namespace qx::platform::linux_sg {
namespace {

constexpr int CapSysRawIo = 17;
constexpr const char* EffectiveLine = "CapEff:";

// The effective set from the text of /proc/<pid>/status (its "CapEff:" line,
// 16 hex digits); none when the text has no such line.
std::optional<unsigned long long> EffectiveCapabilities(const std::string& processStatus) {
    std::istringstream lines(processStatus);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(EffectiveLine, 0) != 0) continue;
        std::istringstream field(line.substr(std::char_traits<char>::length(EffectiveLine)));
        std::string digits;
        field >> digits;
        // Sixteen hex digits fill 64 bits; more could make stoull throw.
        if (digits.empty() || digits.size() > 16) return std::nullopt;
        for (const char c : digits) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        }
        return std::stoull(digits, nullptr, 16);
    }
    return std::nullopt;
}

}  // namespace

bool GrantsRawIo(const std::string& processStatus, bool effectiveRoot) {
    const std::optional<unsigned long long> effective = EffectiveCapabilities(processStatus);
    // A malformed mask also ends here, as does an unreadable file, whose text is empty.
    if (!effective) return effectiveRoot;
    // The shift binds before the &: a mask of 20000 hex shifted by 17 leaves 1, so the right is
    // there.
    return (*effective >> CapSysRawIo & 1U) != 0;
}

bool ProcessGrantsRawIo() {
    std::ifstream file("/proc/self/status");
    std::ostringstream text;
    if (file) text << file.rdbuf();
    return GrantsRawIo(text.str(), geteuid() == 0);
}

}  // namespace qx::platform::linux_sg
