// The checker's scan over a game-sized folder tree: 20,000 files in 400
// folders two levels deep, with the three expected layer files and a few
// stray copies. One scan walks the tree once and writes temp.txt.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "trellick/layer_scan.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
    fs::path root;
    Tree() {
        std::random_device rd;
        root = fs::temp_directory_path() / ("checkerbench-" + std::to_string(rd()));
        for (int a = 0; a < 20; ++a) {
            for (int b = 0; b < 20; ++b) {
                const fs::path dir =
                    root / ("Addon" + std::to_string(a)) / ("Part" + std::to_string(b));
                fs::create_directories(dir);
                for (int f = 0; f < 50; ++f) std::ofstream(dir / ("file" + std::to_string(f) + ".dat"));
            }
            std::ofstream(root / ("Addon" + std::to_string(a)) / "gsl.lib");
        }
        fs::create_directories(root / "global_layer");
        std::ofstream(root / "qclocations.xml");
        std::ofstream(root / "global_layer/gsl.lib");
        std::ofstream(root / "global_layer/global_layer.csv");
    }
    ~Tree() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

void BM_ScanGameSizedTree(benchmark::State& state) {
    static Tree tree;
    for (auto _ : state) {
        checker::ScanResult r = checker::Scan(tree.root);
        if (!r.ok || r.found.size() != 23) state.SkipWithError("unexpected scan result");
        benchmark::DoNotOptimize(r);
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_ScanGameSizedTree)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
