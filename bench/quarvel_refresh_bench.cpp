// One refresh of Quarvel's catalogue, 2,048 entries in 16 catalogue files,
// against a realistic game folder: a 64 MiB tile library of 20,000 object
// tiles and 2,000 facility tiles holding 10,000 facility records, and a layer
// index of 10,000 rows. Half of the entries are installed. Beside it, in the
// same run, one plain read of the library and the index: a refresh should
// cost no more than three such reads, with the quick and with the full check.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/refresh.h"
#include "platform/file.h"
#include "synthetic.h"

namespace {

constexpr int kEntries = 2048;

// Every second entry is installed.
bench_support::LargeGame Shape() {
    bench_support::LargeGame shape;
    shape.installedStep = 2;
    shape.installed = kEntries / 2;
    return shape;
}

struct Game {
    bench_support::ScratchFolder folder;
    quarvel::GamePaths paths = quarvel::GamePaths::From(folder.path().string(), "");
    Game() { bench_support::WriteLargeGameFolder(folder.path(), Shape()); }
};

Game& Shared() {
    static Game g;
    return g;
}

void BM_PlainReadOfLibraryAndIndex(benchmark::State& state) {
    Game& g = Shared();
    std::vector<char> buffer(1 << 20);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        for (const char* f : {"global_layer/gsl.lib", "global_layer/global_layer.csv"}) {
            layer::platform::InFile in(g.folder.path() / f);
            while (std::size_t n = in.Read(buffer.data(), buffer.size())) bytes += n;
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void Refresh(benchmark::State& state, bool quick) {
    Game& g = Shared();
    for (auto _ : state) {
        quarvel::EntryTable table;
        quarvel::ReadCatalogue(g.paths, {}, table);
        quarvel::InstalledTests tests(g.paths, table);
        int installed = 0;
        for (std::size_t row = 0; row < table.Count(); ++row) installed += tests.IsInstalled(row, quick);
        if (table.Count() != kEntries || installed != kEntries / 2)
            state.SkipWithError("unexpected classification");
    }
}

void BM_RefreshQuickCheck(benchmark::State& state) { Refresh(state, true); }
void BM_RefreshFullCheck(benchmark::State& state) { Refresh(state, false); }

BENCHMARK(BM_PlainReadOfLibraryAndIndex)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RefreshQuickCheck)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_RefreshFullCheck)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
