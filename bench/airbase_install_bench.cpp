// GSL_Add_FAC and GSL_Remove_FAC on a synthetic game folder (a 64 MiB tile
// library of 20,000 gobs, a layer index of 10,000 rows, a quick-combat list
// of 2,000 airbases), beside a plain copy of the library in the same run.
// Compare the times: an install and a removal together should cost no more
// than 2.5 times two plain copies of the library, a selection of 22 installs
// (one transaction) no more than three plain copies. Each rewrites the library once, and syncs it
// to the disk before it replaces the old one; the synced copy shows what
// that sync alone costs on the machine.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "layer/fac_record.h"
#include "layer/transaction.h"
#include "layerengine/exports.h"
#include "platform/file.h"
#include "synthetic.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    bench_support::ScratchFolder folder;
    fs::path game = folder.path() / "game";
    fs::path record = folder.path() / "record.fac";
    std::string gameText = game.string() + "/";
    std::string recordText = record.string();
    Fixture() {
        bench_support::WriteSyntheticGameFolder(game, 20000, 64ull << 20, 10000, 2000);
        layer::Airbase v{"France", "Paris", "Example Field", "AB12", "airbase_single_1",
                         "CFS3Europe", 1, 1, 49.0097, 2.5478, 330.0, 90.0};
        layer::platform::AtomicWriter out(record);
        out.Write(*layer::FormatFacRecord(v));
        out.Commit();
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_PlainCopyOfLibrary(benchmark::State& state) {
    Fixture& f = Shared();
    const fs::path library = f.game / "global_layer" / "gsl.lib";
    const fs::path copy = f.folder.path() / "copy.lib";
    for (auto _ : state) {
        fs::copy_file(library, copy, fs::copy_options::overwrite_existing);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(library)));
}

// The same copy made durable as every rewrite of a game file is: synced to
// the disk before it counts.
void BM_SyncedCopyOfLibrary(benchmark::State& state) {
    Fixture& f = Shared();
    const fs::path library = f.game / "global_layer" / "gsl.lib";
    for (auto _ : state) {
        if (!layer::platform::ReplaceWithCopy(library, f.folder.path() / "copy.lib"))
            state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(library)));
}

void BM_InstallAirbase(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        if (GSL_Add_FAC(f.gameText.c_str(), f.recordText.c_str()) != 3)
            state.SkipWithError("install failed");
        state.PauseTiming();
        if (GSL_Remove_FAC(f.gameText.c_str(), f.recordText.c_str()) != 4)
            state.SkipWithError("removal failed");
        state.ResumeTiming();
    }
}

void BM_RemoveAirbase(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        state.PauseTiming();
        if (GSL_Add_FAC(f.gameText.c_str(), f.recordText.c_str()) != 3)
            state.SkipWithError("install failed");
        state.ResumeTiming();
        if (GSL_Remove_FAC(f.gameText.c_str(), f.recordText.c_str()) != 4)
            state.SkipWithError("removal failed");
    }
}

// 22 airbases spread over Europe, each in its own facility tile.
std::vector<layer::LayerChange> Selection(layer::LayerChange::Kind kind) {
    std::vector<layer::LayerChange> batch;
    for (int n = 0; n < 22; ++n) {
        layer::LayerChange c;
        c.kind = kind;
        c.country = "France";
        c.town = "Town " + std::to_string(n % 5);
        c.name = "Bench Field " + std::to_string(n);
        c.id = "BENCH" + std::to_string(n);
        c.facility = "airbase_single_1";
        c.theatre = "CFS3Europe";
        c.quickCombat = c.globalLayer = 1;
        c.latitude = 44.0 + 0.61 * n;
        c.longitude = -3.0 + 0.83 * n;
        c.elevationMetres = 100;
        c.heading = 10.0 * n;
        batch.push_back(c);
    }
    return batch;
}

// One cfs3-layer install of 22 entries: one transaction, each game file
// written once. Compare with one plain copy of the library.
void BM_InstallSelectionOf22(benchmark::State& state) {
    Fixture& f = Shared();
    const auto install = Selection(layer::LayerChange::Kind::Install);
    const auto remove = Selection(layer::LayerChange::Kind::Remove);
    for (auto _ : state) {
        if (!layer::RunBatch(f.gameText, install).status.ok()) state.SkipWithError("install failed");
        state.PauseTiming();
        if (!layer::RunBatch(f.gameText, remove).status.ok()) state.SkipWithError("removal failed");
        state.ResumeTiming();
    }
}

// The peak memory of a process that installs the 22 entries into a library
// of state.range(0) MiB: it should not grow with the library.
void BM_PeakMemoryOfASelection(benchmark::State& state) {
    bench_support::ScratchFolder folder;
    const fs::path game = folder.path() / "game";
    bench_support::WriteSyntheticGameFolder(game, 20000, std::uint64_t(state.range(0)) << 20, 10000,
                                            2000);
    long peakKiB = 0;
    for (auto _ : state) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) state.SkipWithError("pipe");
        const pid_t child = fork();
        if (child == 0) {
            struct rusage before {};
            getrusage(RUSAGE_SELF, &before);
            const bool ok =
                layer::RunBatch(game.string() + "/", Selection(layer::LayerChange::Kind::Install)).status.ok() &&
                layer::RunBatch(game.string() + "/", Selection(layer::LayerChange::Kind::Remove)).status.ok();
            struct rusage after {};
            getrusage(RUSAGE_SELF, &after);
            long kib = ok ? after.ru_maxrss : -1;
            (void)!write(pipeFds[1], &kib, sizeof kib);
            _exit(0);
        }
        long kib = -1;
        (void)!read(pipeFds[0], &kib, sizeof kib);
        waitpid(child, nullptr, 0);
        close(pipeFds[0]);
        close(pipeFds[1]);
        if (kib < 0) state.SkipWithError("the selection failed");
        peakKiB = std::max(peakKiB, kib);
    }
    state.counters["peak_MiB"] = static_cast<double>(peakKiB) / 1024.0;
}

BENCHMARK(BM_PlainCopyOfLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SyncedCopyOfLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InstallAirbase)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RemoveAirbase)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InstallSelectionOf22)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PeakMemoryOfASelection)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
