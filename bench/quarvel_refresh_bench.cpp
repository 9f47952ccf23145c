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
#include "facility_record.h"
#include "layer_index.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "synthetic.h"

namespace {

namespace fs = std::filesystem;
using layer::platform::FormatC;

constexpr int kRecords = 10000;
constexpr int kFacilityTiles = 2000;
constexpr int kEntries = 2048;
constexpr int kFiles = 16;

std::string Id(int i) { return FormatC("SYN%05d", i); }

struct Game {
    bench_support::ScratchFolder folder;
    quarvel::GamePaths paths = quarvel::GamePaths::From(folder.path().string(), "");
    Game() {
        fs::create_directories(folder.path() / "global_layer");
        fs::create_directories(folder.path() / "Quarvel");
        // Facility tiles of five records each; every 2nd entry is installed.
        std::vector<bench_support::NamedGob> tiles;
        for (int t = 0; t < kFacilityTiles; ++t) {
            layer::platform::MemorySink data;
            for (int k = 0; k < kRecords / kFacilityTiles; ++k) {
                const int i = t * (kRecords / kFacilityTiles) + k;
                layer::WriteFacilityRecord(data, "airbase_single_1", Id(i * 2), 50.0, 1.0, 100, 90.0);
            }
            data.WriteU16(0);
            tiles.push_back({FormatC("%5.5x.gob", t * 7), data.bytes});
        }
        bench_support::WriteSyntheticLibrary(folder.path() / "global_layer" / "gsl.lib", 20000,
                                             64ull << 20, std::move(tiles));
        layer::platform::AtomicWriter index(folder.path() / "global_layer" / "global_layer.csv");
        layer::platform::TextWriter text(index);
        text.Line("Type1,Type2,Type3,Lat,Lon,Angle,Altitude,Name,ID,Info1,Info2,Country,City,"
                  "Info3,Owner,Spawns,Locked,SnapLat,SnapLon,SnapHeading,LockAlt");
        for (int i = 0; i < kRecords; ++i)
            text.Line(layer::LayerIndexRow("airbase_single_1", "England", "Town", "Field " + Id(i),
                                           Id(i * 2), 50.0 + i * 1e-4, 1.0, 30, 90.0));
        index.Commit();
        for (int f = 0; f < kFiles; ++f) {
            layer::platform::AtomicWriter out(folder.path() / "Quarvel" / FormatC("pack%02d.cfg", f));
            layer::platform::TextWriter cfg(out);
            cfg.Line("[quarvel]");
            cfg.Line("Version=1.0");
            cfg.Line("Copyright=Synthetic");
            for (int n = 0; n < kEntries / kFiles; ++n) {
                const int i = f * (kEntries / kFiles) + n;
                cfg.Line(FormatC("[scenery.%d]", n));
                cfg.Line("Title=Synthetic Field " + Id(i));
                cfg.Line("Country=England");
                cfg.Line("Town=Town");
                cfg.Line("ID=" + Id(i));  // even IDs are installed
                cfg.Line("Facility=airbase_single_1");
                cfg.Line(FormatC("Latitude=%f", 50.0 + i * 1e-3));
                cfg.Line("Longitude=1.0");
            }
            out.Commit();
        }
    }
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
