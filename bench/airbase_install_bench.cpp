// GSL_Add_FAC and GSL_Remove_FAC on a synthetic game folder (a 64 MiB tile
// library of 20,000 gobs, a layer index of 10,000 rows, a quick-combat list
// of 2,000 airbases), beside a plain copy of the library in the same run.
// Compare the times: an install or a removal should cost no more than two
// plain copies of the library. Each rewrites the library once, and syncs it
// to the disk before it replaces the old one; the synced copy shows what
// that sync alone costs on the machine.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "fac_record.h"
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
        layer::FacRecordValues v{"France", "Paris", "Example Field", "AB12", "airbase_single_1",
                                 1, 1, 49.0097, 2.5478, 330.0, 90.0, "CFS3Europe"};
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

BENCHMARK(BM_PlainCopyOfLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_SyncedCopyOfLibrary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_InstallAirbase)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_RemoveAirbase)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
