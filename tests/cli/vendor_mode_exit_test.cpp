// Every device a run put into vendor mode leaves it before the run ends,
// whatever the command and whether or not the device was listed; a device
// that refused the entry is sent no exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "run_tool.h"

namespace qx::testing {
namespace {

const std::string Scenario_ = "--simulate=" + Scenario("vendor_mode.json");
const std::string Enter = "out [FF 04 51 58 55 00 00 00 00 00 00 00]";
const std::string Leave = "out [FF 04 51 58 AA 00 00 00 00 00 00 00]";

std::string CdromPath(const std::string& vendorProduct, int number) {
    return "\\\\?\\usbstor#cdrom&ven_" + vendorProduct + "#" + std::to_string(number) +
           "#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
}

// Per path, the vendor-mode commands in the order sent: 'E' entry, 'L' exit.
std::map<std::string, std::string> VendorModeCommands(const std::vector<std::string>& trace) {
    std::map<std::string, std::string> commands;
    for (const std::string& line : trace) {
        const char kind = line.starts_with(Enter) ? 'E' : line.starts_with(Leave) ? 'L' : 0;
        if (kind != 0) commands[line.substr(line.rfind(' ') + 1)] += kind;
    }
    return commands;
}

TEST(VendorModeExit, EveryDeviceEnteredIsLeftOnceEveryCommandIncluded) {
    // The listed bridge holds no packet device (the window's closing step
    // would leave it in vendor mode), the dropped one answered the entry and
    // no probe after it, the recovering one timed out on the entry and
    // answered the next command; the foreign device refused the entry.
    const std::map<std::string, std::string> expected = {
        {CdromPath("qx&prod_e", 1), "EL"},
        {CdromPath("qx&prod_e", 2), "EL"},
        {CdromPath("acme&prod_dvd", 3), "E"},
        {CdromPath("qx&prod_e", 4), "EL"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"list"}, {"status", "0"}, {"status", "--all"}, {"get", "0", "cdrom"}, {"info", "1"}, {"status", "7"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command.front() + (command.size() > 1 ? " " + command[1] : std::string()));
        const std::string trace = ScratchFile("vendor-mode-trace");
        std::vector<std::string> arguments = {Scenario_, "--trace", trace};
        arguments.insert(arguments.end(), command.begin(), command.end());
        RunTool(arguments);
        const std::vector<std::string> lines = ReadLines(trace);
        EXPECT_EQ(VendorModeCommands(lines), expected) << Joined(lines);
        // The exits come last: nothing is sent to a bridge once it left.
        const auto firstExit = std::find_if(lines.begin(), lines.end(),
                                            [](const std::string& line) { return line.starts_with(Leave); });
        EXPECT_TRUE(std::all_of(firstExit, lines.end(), [](const std::string& line) { return line.starts_with(Leave); }))
            << Joined(lines);
    }
}

}  // namespace
}  // namespace qx::testing
