// `status` and `info` of one bridge named by its serial on a simulated
// Linux desk: whole runs of the tool as a user starts them, from the run
// lock and sysfs discovery to the last command, on a desk made once. The
// desk's scratch tree is a real directory, so every sysfs read is a real
// file read; the bridges answer SG_IO through the stand-in for the kernel.
//
// Counter: commands = SG_IO commands per run.

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/tool_run.h"
#include "sim/linux/linux_desk.h"
#include "sim/scenario.h"

namespace qx::bench {
namespace {

// A desk of its own, the same whatever the built-in desk becomes, so that
// runs of two versions of the tool are timed on one machine: a SATA system
// disk, a bridge in UASP mode (disk and enclosure), one in bulk-only mode
// (disk and CD-ROM), another maker's stick.
const std::string DeskJson = R"json({
  "bridges": {
    "uaspBridge": {"chipId": "k753", "configPage": {"current": "00", "saved": "00", "default": "00", "changeable": "B3"}},
    "massStorageBridge": {"chipId": "k753", "configPage": {"current": "10", "saved": "10", "default": "00", "changeable": "B3"}}
  },
  "linux": {
    "sata": [{"block": "sda", "sg": "sg0"}],
    "usb": [
      {"port": "2-1", "vendorId": "2f1a", "productId": "0753", "serial": "2A0B1C0D0E10", "uas": true,
       "units": [{"lun": 0, "type": "disk", "sg": "sg1", "block": "sdb", "partitions": ["sdb1"], "bridge": "uaspBridge"},
                 {"lun": 1, "type": "enclosure", "sg": "sg2", "bridge": "uaspBridge"}]},
      {"port": "2-2", "vendorId": "2f1a", "productId": "0753", "serial": "3C4D5E6F7A8B",
       "units": [{"lun": 0, "type": "disk", "sg": "sg3", "block": "sdc", "partitions": ["sdc1", "sdc2"], "bridge": "massStorageBridge"},
                 {"lun": 1, "type": "cdrom", "sg": "sg4", "block": "sr0", "bridge": "massStorageBridge"}]},
      {"port": "1-4", "vendorId": "abcd", "productId": "1234", "serial": "20261117000042",
       "units": [{"lun": 0, "type": "disk", "vendor": "Generic", "sg": "sg5", "block": "sdd", "partitions": ["sdd1"]}]}
    ],
    "mounts": [{"device": "sda", "at": "/"}, {"device": "sdc1", "at": "/media/desk/BACKUP"}]
  }
})json";

// The bridge in UASP mode.
const std::string NamedSerial = "2A0B1C0D0E10";

void ToolRunOnDesk(benchmark::State& state, const char* command) {
    sim::SimPc bridges(sim::ParseScenario(DeskJson));
    sim::LinuxDesk desk(bridges);
    const std::vector<const char*> argv{"qxbridge", command, NamedSerial.c_str()};
    std::size_t commands = 0;
    for (auto _ : state) {
        cli::ToolBackend backend(cli::ToolBackend::LinuxMachine{desk.Roots(), &desk.Calls()});
        std::ostringstream out;
        std::ostringstream err;
        const std::size_t before = desk.Calls().Log().size();
        if (cli::RunTool(static_cast<int>(argv.size()), argv.data(), out, err, backend) != 0) {
            state.SkipWithError((std::string(command) + " did not succeed: " + err.str()).c_str());
            break;
        }
        commands = desk.Calls().Log().size() - before;
    }
    state.counters["commands"] = static_cast<double>(commands);
}

void BM_LinuxStatusBySerial(benchmark::State& state) { ToolRunOnDesk(state, "status"); }
void BM_LinuxInfoBySerial(benchmark::State& state) { ToolRunOnDesk(state, "info"); }

BENCHMARK(BM_LinuxStatusBySerial)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LinuxInfoBySerial)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qx::bench

BENCHMARK_MAIN();
