// The discovery passes and drive-letter assignment on simulated PCs of 1, 16
// and 256 bridges: the commands each run sends, and the processor time per
// command that our own code spends.
//
// Method: each operation runs once against the simulated PC through a
// recording backend; the benchmark then repeats it against the replay of
// those answers, which costs a vector step and a copy per call. The processor
// time of a repeated run is thus our code's, plus the replay's small share
// (counted as ours, which errs on the pessimistic side), without the
// simulated PC's device lookups, firmware and command log. Processor time is
// read by the benchmark library once per batch of runs, so no clock read sits
// inside a run; on a shared machine that keeps other processes' load out of
// the figures better than wall time does. Where a run needs its table reset
// (letters cleared, rows of the previous run zeroed) the reset is inside the
// measured run and counted as ours as well.
//
// Counters: commands = commands per run; cpu_per_cmd = processor time of a
// run divided by its commands; entries = entries the operation produced or
// worked on.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "benchmarks/replay_backend.h"
#include "discovery/discovery_support.h"
#include "discovery/enumeration.h"
#include "platform/backend.h"
#include "discovery/refresh.h"

namespace qx::bench {
namespace {

using device::MaxDevices;
using device::TDeviceEntry;

class Bench {
public:
    explicit Bench(const benchmark::State& state)
        : pc_(discovery::support::BridgesScenario(static_cast<int>(state.range(0)))), replay_(pc_),
          table_(std::make_unique<TDeviceEntry[]>(MaxDevices)) {}

    TDeviceEntry* Table() { return table_.get(); }
    int count = 0;  // entries in the table, as the last operation left it

    // Runs `setup` once on the simulated PC itself, records one run of
    // `reset` and `operation`, then times repeated runs on the replay.
    template <typename Setup, typename Reset, typename Operation>
    void Run(benchmark::State& state, Setup setup, Reset reset, Operation operation) {
        {
            platform::ScopedBackend direct(pc_, pc_);
            setup();
        }
        platform::ScopedBackend guard(replay_, replay_);
        reset();
        operation();
        const std::vector<TDeviceEntry> recorded(table_.get(), table_.get() + MaxDevices);
        replay_.StartReplay();
        for (auto _ : state) {
            replay_.Rewind();
            reset();
            operation();
            benchmark::ClobberMemory();
        }
        // The replayed runs must have come to what the simulated PC gave.
        if (std::memcmp(recorded.data(), table_.get(), sizeof(TDeviceEntry) * MaxDevices) != 0) {
            state.SkipWithError("the replay did not reproduce the recorded table");
        }
        const auto commands = static_cast<double>(replay_.Commands());
        state.counters["commands"] = commands;
        state.counters["entries"] = count;
        if (commands > 0) {
            state.counters["cpu_per_cmd"] =
                benchmark::Counter(commands, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        }
    }

    // Zeroes the rows that the previous run filled.
    void ClearRows() { std::memset(table_.get(), 0, sizeof(TDeviceEntry) * static_cast<std::size_t>(count)); }

    void ClearLetters() {
        for (int i = 0; i < count; ++i) {
            std::memset(table_[i].Port0Letters, 0, sizeof table_[i].Port0Letters);
            std::memset(table_[i].Port1Letters, 0, sizeof table_[i].Port1Letters);
        }
    }

private:
    sim::SimPc pc_;
    ReplayBackend replay_;
    std::unique_ptr<TDeviceEntry[]> table_;
};

void Nothing() {}

void BM_DiskPass(benchmark::State& state) {
    Bench bench(state);
    bench.Run(state, Nothing, Nothing, [&] {
        bench.count = MaxDevices;
        discovery::EnumerateDiskBridges(bench.Table(), bench.count);
    });
}

void BM_OpticalPass(benchmark::State& state) {
    Bench bench(state);
    bench.Run(state, Nothing, [&] { bench.ClearRows(); }, [&] {
        bench.count = 0;
        discovery::EnumerateOpticalBridges(bench.Table(), bench.count);
    });
}

void BM_EnclosurePass(benchmark::State& state) {
    Bench bench(state);
    bench.Run(state, Nothing, [&] { bench.ClearRows(); }, [&] {
        bench.count = 0;
        discovery::EnumerateEnclosures(bench.Table(), bench.count);
    });
}

// Letters of the disk entries that a disk pass found.
void BM_DriveLetters(benchmark::State& state) {
    Bench bench(state);
    bench.Run(
        state,
        [&] {
            bench.count = MaxDevices;
            discovery::EnumerateDiskBridges(bench.Table(), bench.count);
        },
        [&] { bench.ClearLetters(); }, [&] { discovery::AssignDriveLetters(bench.Table(), bench.count); });
}

// Per-port letters of the optical entries that an optical pass found.
void BM_PortDriveLetters(benchmark::State& state) {
    Bench bench(state);
    bench.Run(
        state,
        [&] {
            bench.count = 0;
            discovery::EnumerateOpticalBridges(bench.Table(), bench.count);
        },
        [&] { bench.ClearLetters(); }, [&] { discovery::AssignPortDriveLetters(bench.Table(), bench.count, 0); });
}

// A whole discovery run as a refresh does it. With 256 bridges the disk pass
// fills the table, and the later passes find it full.
void BM_Refresh(benchmark::State& state) {
    Bench bench(state);
    bench.Run(state, Nothing, Nothing, [&] { bench.count = discovery::DiscoverDevices(bench.Table()); });
}

BENCHMARK(BM_DiskPass)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_OpticalPass)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_EnclosurePass)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_DriveLetters)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_PortDriveLetters)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_Refresh)->Arg(1)->Arg(16)->Arg(256);

}  // namespace
}  // namespace qx::bench

BENCHMARK_MAIN();
