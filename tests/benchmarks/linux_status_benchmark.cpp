// `status` and `info` of one bridge named by its serial on the built-in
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

// The UASP bridge of the built-in desk.
const std::string NamedSerial = "2A0B1C0D0E10";

void ToolRunOnDesk(benchmark::State& state, const char* command) {
    sim::SimPc bridges(sim::ParseScenario(sim::LinuxDeskScenarioJson()));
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
