// `status` on one bridge of a desk that also holds 0, 16 or 64 other USB
// disks and CD-ROMs (half of each, of another maker): named by serial, the
// run probes the bridge alone, so its commands and processor time stay the
// same however many devices are attached; named by index, it needs the whole
// list and probes every device, so both grow.
//
// Method as in discovery_benchmark.cpp: one run of discovery, the status
// command and the closing vendor-mode exit is recorded on the simulated PC,
// and the timed runs replay its answers, so the figures are our code's.
//
// Counters: commands = commands per run; listed = devices the run's table
// holds.

#include <benchmark/benchmark.h>

#include <cctype>
#include <sstream>
#include <string>

#include "benchmarks/replay_backend.h"
#include "cli/commands/commands.h"
#include "platform/backend.h"
#include "transport/vendor_mode_ledger.h"

namespace qx::bench {
namespace {

const std::string NamedSerial = "NAMED0001";

// The named bridge's disk (drive E) and `others` USB devices of another
// maker, disks and CD-ROMs by turn, the first of them with drive letters.
sim::Scenario Desk(int others) {
    sim::Scenario scenario;
    scenario.bridges["named"] = sim::BridgeSpec{};
    auto add = [&](bool cdrom, const std::string& vendor, const std::string& serial, std::uint32_t number,
                   std::optional<std::string> bridge) {
        sim::DeviceSpec device;
        device.interfaceClass = cdrom ? sim::InterfaceClass::Cdrom : sim::InterfaceClass::Disk;
        const std::string kind = cdrom ? "cdrom" : "disk";
        const std::string guid = cdrom ? "53f56308" : "53f56307";
        // Interface paths are lower case, as Windows gives them.
        std::string lowerSerial = serial;
        for (char& c : lowerSerial) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        device.path = "\\\\?\\usbstor#" + kind + "&ven_" + vendor + "&prod_usb&rev_0100#" + lowerSerial + "&0#{" +
                      guid + "-b6bf-11d0-94f2-00a0c91efb8b}";
        device.instanceId = "USBSTOR\\" + kind + "&VEN_" + vendor + "&PROD_USB&REV_0100\\" + serial + "&0";
        device.parentId = "USB\\VID_1D6B&PID_0001\\" + serial;
        const std::uint32_t type = cdrom ? 2 : 7;
        device.storageNumber = sim::StorageNumberSpec{type, number, 0};
        device.bridge = std::move(bridge);
        scenario.devices.push_back(device);
        // Letters E to Z, as far as they go.
        if (number < 22) {
            sim::DriveSpec drive;
            drive.letter = static_cast<char>('E' + number);
            drive.type = cdrom ? 5 : 2;
            drive.storageNumber = sim::StorageNumberSpec{type, number, 1};
            drive.bridge = device.bridge;
            scenario.drives.push_back(drive);
        }
    };
    add(false, "qx", NamedSerial, 0, "named");
    for (int i = 1; i <= others; ++i) {
        add(i % 2 == 0, "acme", "OTHER" + std::to_string(i), static_cast<std::uint32_t>(i), {});
    }
    return scenario;
}

void StatusRun(benchmark::State& state, const std::string& device) {
    sim::SimPc pc(Desk(static_cast<int>(state.range(0))));
    ReplayBackend replay(pc);
    cli::Invocation invocation;
    invocation.command = cli::Command::Status;
    invocation.device = device;
    std::ostringstream out;
    std::ostringstream err;
    int listed = 0;
    auto run = [&] {
        cli::FailureWatch watch(replay);
        transport::VendorModeLedger vendorMode(watch);
        const platform::ScopedBackend installed(vendorMode, replay);
        cli::Report report(false, out, err);
        cli::DeviceTable devices;
        devices.DiscoverFor(invocation.device);
        if (cli::RunStatus(devices, invocation, report, watch) != cli::ExitStatus::Done) {
            state.SkipWithError(("status did not succeed: " + err.str()).c_str());
        }
        vendorMode.LeaveAll();
        listed = devices.Count();
        out.str({});
    };
    run();
    replay.StartReplay();
    for (auto _ : state) {
        replay.Rewind();
        run();
    }
    state.counters["commands"] = static_cast<double>(replay.Commands());
    state.counters["listed"] = listed;
}

void BM_StatusBySerial(benchmark::State& state) { StatusRun(state, NamedSerial); }
void BM_StatusByIndex(benchmark::State& state) { StatusRun(state, "0"); }

BENCHMARK(BM_StatusBySerial)->Arg(0)->Arg(16)->Arg(64);
BENCHMARK(BM_StatusByIndex)->Arg(0)->Arg(16)->Arg(64);

}  // namespace
}  // namespace qx::bench

BENCHMARK_MAIN();
