// A layout of 5,000 objects converted to a gob and back to a layout through
// the exported functions, as other tools call them. The per-object counter is
// the time of one object's round trip.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "layerengine/exports.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "synthetic.h"

namespace {

namespace fs = std::filesystem;

constexpr int kObjects = 5000;

// The folder member comes first because the three paths are initialised from it, in declaration
// order.
struct Fixture {
    bench_support::ScratchFolder folder;
    fs::path layout = folder.path() / "tile.lay";
    fs::path gob = folder.path() / "tile.gob";
    fs::path back = folder.path() / "back.lay";
    Fixture() {
        layer::platform::AtomicWriter out(layout);
        layer::platform::TextWriter text(out);
        text.Line("V1.0,N50 0.0300,W0 59.9700");
        // Spreads the objects over a grid 100 wide and 50 deep with 40 between neighbours, the
        // last value running from -180 to 179. Object 4999 gives 1960.0, 960.0 and 139.0.
        for (int i = 0; i < kObjects; ++i) {
            text.Line(layer::platform::FormatC("object_%d,%0.1f,%0.1f,%0.1f", i,
                                               (i % 100) * 40.0 - 2000.0, (i / 100) * 40.0 - 1000.0,
                                               (i % 360) - 180.0));
        }
        out.Commit();
    }
};

void BM_LayoutGobLayoutRoundTrip(benchmark::State& state) {
    // Built before the timed loop, so writing the layout is not measured.
    Fixture f;
    const std::string layout = f.layout.string(), gob = f.gob.string(), back = f.back.string();
    for (auto _ : state) {
        if (GSL_Lay2Gob(layout.c_str(), gob.c_str()) != 1) state.SkipWithError("Lay2Gob failed");
        // Reads the gob the call above has just written, so the order matters.
        if (GSL_Gob2Lay(gob.c_str(), back.c_str()) != 1) state.SkipWithError("Gob2Lay failed");
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    // A rate counter inverted gives seconds per object: 10 iterations in 1 second are 50,000
    // objects, so 20 microseconds each.
    state.counters["per_object"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kObjects),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Wall time also counts waiting on the disk, which CPU time would leave out.
BENCHMARK(BM_LayoutGobLayoutRoundTrip)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
