// The discovery passes and drive-letter assignment on simulated PCs of 1, 16
// and 256 bridges: commands sent per run, and the processor time per command
// that our own code spends, apart from the simulated PC's.
//
// Method: a metering backend stands between the core and the simulated PC.
// It forwards every call of both seam interfaces and adds the time spent
// inside each call to a sum. Our own time is the pass's whole time minus that
// sum: everything the simulated PC does (its device lookups, firmware,
// command log, device sets) is left out, while the metering's forwarding and
// clock reads (a few tens of nanoseconds per seam call) stay counted as ours,
// which errs on the pessimistic side. Work a benchmark does to reset its
// table between runs is outside the measured stretch.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "discovery/device_entry.h"
#include "discovery/discovery_support.h"
#include "discovery/enumeration.h"
#include "discovery/platform/backend.h"
#include "discovery/refresh.h"
#include "sim/sim_pc.h"

namespace qx {
namespace {

using Clock = std::chrono::steady_clock;
using discovery::MaxDevices;
using discovery::TDeviceEntry;

class MeteredBackend final : public platform::CommandChannel, public platform::WindowsSystem {
public:
    explicit MeteredBackend(sim::SimPc& pc) : pc_(pc) {}

    Clock::duration inside{};
    std::uint64_t commands = 0;
    std::uint64_t seamCalls = 0;

    // Runs one call of the simulated PC and adds its time to `inside`.
    template <typename Call>
    auto Meter(Call call) {
        ++seamCalls;
        const Clock::time_point start = Clock::now();
        auto result = call();
        inside += Clock::now() - start;
        return result;
    }

    platform::PassThroughResult Execute(const char* path, const platform::PassThroughRequest& request) override {
        ++commands;
        return Meter([&] { return pc_.Execute(path, request); });
    }
    platform::DeviceInfoSet GetClassDevs(const platform::Guid& cls, std::uint32_t flags) override {
        return Meter([&] { return pc_.GetClassDevs(cls, flags); });
    }
    void DestroyDeviceInfoList(platform::DeviceInfoSet set) override {
        Meter([&] { pc_.DestroyDeviceInfoList(set); return 0; });
    }
    bool EnumDeviceInterfaces(platform::DeviceInfoSet set, const platform::Guid& cls, std::uint32_t index,
                              platform::DeviceInterfaceData& iface) override {
        return Meter([&] { return pc_.EnumDeviceInterfaces(set, cls, index, iface); });
    }
    bool GetDeviceInterfaceDetail(platform::DeviceInfoSet set, const platform::DeviceInterfaceData& iface, void* detail,
                                  std::uint32_t size, std::uint32_t& required, std::uint32_t& lastError) override {
        return Meter([&] { return pc_.GetDeviceInterfaceDetail(set, iface, detail, size, required, lastError); });
    }
    bool EnumDeviceInfo(platform::DeviceInfoSet set, std::uint32_t index, platform::DevInst& devInst) override {
        return Meter([&] { return pc_.EnumDeviceInfo(set, index, devInst); });
    }
    bool GetDeviceId(platform::DevInst devInst, char* buffer, std::uint32_t size) override {
        return Meter([&] { return pc_.GetDeviceId(devInst, buffer, size); });
    }
    bool GetParent(platform::DevInst devInst, platform::DevInst& parent) override {
        return Meter([&] { return pc_.GetParent(devInst, parent); });
    }
    bool QueryDeviceNumber(const char* path, platform::StorageDeviceNumber& number) override {
        return Meter([&] { return pc_.QueryDeviceNumber(path, number); });
    }
    std::uint32_t QueryLogicalDrives() override {
        return Meter([&] { return pc_.QueryLogicalDrives(); });
    }
    std::uint32_t QueryDriveType(const char* rootPath) override {
        return Meter([&] { return pc_.QueryDriveType(rootPath); });
    }
    std::uint32_t QueryWindowsDirectory(char* buffer, std::uint32_t size) override {
        return Meter([&] { return pc_.QueryWindowsDirectory(buffer, size); });
    }
    platform::MutexHandle OpenNamedMutex(const char* name) override {
        return Meter([&] { return pc_.OpenNamedMutex(name); });
    }
    platform::MutexHandle CreateNamedMutex(const char* name) override {
        return Meter([&] { return pc_.CreateNamedMutex(name); });
    }
    void WaitForMutex(platform::MutexHandle mutex) override {
        Meter([&] { pc_.WaitForMutex(mutex); return 0; });
    }
    void ReleaseNamedMutex(platform::MutexHandle mutex) override {
        Meter([&] { pc_.ReleaseNamedMutex(mutex); return 0; });
    }
    void SleepFor(std::uint32_t milliseconds) override {
        Meter([&] { pc_.SleepFor(milliseconds); return 0; });
    }
    bool ExecutableFileVersion(std::uint16_t (&version)[4]) override {
        return Meter([&] { return pc_.ExecutableFileVersion(version); });
    }
    bool IsProcessElevated() override { return Meter([&] { return pc_.IsProcessElevated(); }); }

private:
    sim::SimPc& pc_;
};

// One simulated PC of `bridges` bridges behind the metering backend.
struct Bench {
    explicit Bench(int bridges)
        : pc(discovery::support::BridgesScenario(bridges)), meter(pc), guard(meter, meter),
          table(std::make_unique<TDeviceEntry[]>(MaxDevices)) {}

    // Runs `pass` once per iteration; `reset` prepares the table before each
    // run, outside the measured stretch.
    template <typename Reset, typename Pass>
    void Run(benchmark::State& state, Reset reset, Pass pass) {
        Clock::duration own{};
        for (auto _ : state) {
            reset();
            pc.ClearLog();
            const Clock::duration insideBefore = meter.inside;
            const Clock::time_point start = Clock::now();
            pass();
            own += (Clock::now() - start) - (meter.inside - insideBefore);
        }
        const double runs = static_cast<double>(state.iterations());
        const double ownUs = std::chrono::duration<double, std::micro>(own).count();
        state.counters["commands"] = static_cast<double>(meter.commands) / runs;
        state.counters["seam_calls"] = static_cast<double>(meter.seamCalls) / runs;
        state.counters["own_us"] = ownUs / runs;
        if (meter.commands > 0) state.counters["own_us_per_cmd"] = ownUs / static_cast<double>(meter.commands);
        state.counters["entries"] = static_cast<double>(entries);
    }

    sim::SimPc pc;
    MeteredBackend meter;
    platform::ScopedBackend guard;
    std::unique_ptr<TDeviceEntry[]> table;
    int entries = 0;
};

void ZeroTable(TDeviceEntry* table) { std::memset(table, 0, sizeof(TDeviceEntry) * MaxDevices); }

void BM_DiskPass(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    bench.Run(state, [] {}, [&] {
        int count = MaxDevices;
        discovery::EnumerateDiskBridges(bench.table.get(), count);
        bench.entries = count;
    });
}

void BM_OpticalPass(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    bench.Run(state, [&] { ZeroTable(bench.table.get()); }, [&] {
        int count = 0;
        discovery::EnumerateOpticalBridges(bench.table.get(), count);
        bench.entries = count;
    });
}

void BM_EnclosurePass(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    bench.Run(state, [&] { ZeroTable(bench.table.get()); }, [&] {
        int count = 0;
        discovery::EnumerateEnclosures(bench.table.get(), count);
        bench.entries = count;
    });
}

// Letters of the optical entries, each run starting from the table that the
// optical pass left, with the letters cleared.
void BM_PortDriveLetters(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    int count = 0;
    discovery::EnumerateOpticalBridges(bench.table.get(), count);
    bench.entries = count;
    auto clearLetters = [&] {
        for (int i = 0; i < count; ++i) {
            std::memset(bench.table[i].Port0Letters, 0, sizeof bench.table[i].Port0Letters);
            std::memset(bench.table[i].Port1Letters, 0, sizeof bench.table[i].Port1Letters);
        }
    };
    bench.meter.commands = 0;
    bench.meter.seamCalls = 0;
    bench.Run(state, clearLetters, [&] { discovery::AssignPortDriveLetters(bench.table.get(), count, 0); });
}

void BM_DriveLetters(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    int count = MaxDevices;
    discovery::EnumerateDiskBridges(bench.table.get(), count);
    bench.entries = count;
    auto clearLetters = [&] {
        for (int i = 0; i < count; ++i) std::memset(bench.table[i].Port0Letters, 0, sizeof bench.table[i].Port0Letters);
    };
    bench.meter.commands = 0;
    bench.meter.seamCalls = 0;
    bench.Run(state, clearLetters, [&] { discovery::AssignDriveLetters(bench.table.get(), count); });
}

// A whole discovery run as a refresh does it. With 256 bridges the disk pass
// fills the table and the later passes find it full.
void BM_Refresh(benchmark::State& state) {
    Bench bench(static_cast<int>(state.range(0)));
    bench.Run(state, [] {}, [&] { bench.entries = discovery::DiscoverDevices(bench.table.get()); });
}

// What one clock read costs: the metering takes two per seam call.
void BM_ClockRead(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Clock::now());
}

BENCHMARK(BM_ClockRead);
BENCHMARK(BM_DiskPass)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_OpticalPass)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_EnclosurePass)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_DriveLetters)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_PortDriveLetters)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_Refresh)->Arg(1)->Arg(16)->Arg(256);

}  // namespace
}  // namespace qx

BENCHMARK_MAIN();
