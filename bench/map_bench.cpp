// Quarvel's map on the large generated game folder (10,000 layer index rows,
// 2,048 catalogue entries, 490 installed; 11,558 sites, topped up to 12,000
// dots): one frame while panning, over Europe and over the whole world, and
// the map's opening (sites read, conflicts found, first frame drawn). Beside
// them, in the same run, one plain read of the layer index. A frame should
// take under 16 ms, the opening under 0.5 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <vector>

#include "core/refresh.h"
#include "platform/file.h"
#include "quarvel/map_view.h"
#include "quarvel/map_window.h"
#include "synthetic.h"

namespace {

constexpr std::size_t kDots = 12000;

struct Game {
    bench_support::ScratchFolder folder;
    quarvel::GamePaths paths = quarvel::GamePaths::From(folder.path().string(), "");
    quarvel::EntryTable table;
    Game() {
        bench_support::WriteLargeGameFolder(folder.path());
        quarvel::ReadCatalogue(paths, {}, table);
    }
};

Game& Shared() {
    static Game g;
    return g;
}

void BM_PlainReadOfIndex(benchmark::State& state) {
    Game& g = Shared();
    std::vector<char> buffer(1 << 20);
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        layer::platform::InFile in(g.folder.path() / "global_layer/global_layer.csv");
        while (std::size_t n = in.Read(buffer.data(), buffer.size())) bytes += n;
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

void BM_MapOpens(benchmark::State& state) {
    Game& g = Shared();
    QImage frame(960, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        MapWindow window;
        window.mapView->resize(frame.size());
        window.Load(g.paths, g.table);
        window.mapView->render(&frame);
        if (window.mapView->Sites().size() != 11558) state.SkipWithError("unexpected sites");
    }
}

// One frame of panning over `span` degrees of longitude centred on Europe.
void PanFrames(benchmark::State& state, double zoom) {
    Game& g = Shared();
    auto sites = quarvel::CollectSites(g.paths, g.table);
    for (std::size_t i = 0; sites.size() < kDots; ++i) {  // topped up with copies, moved a little
        quarvel::Site s = sites[i];
        s.id += "_COPY";
        s.latitude += 0.3;
        sites.push_back(s);
    }
    const auto conflicts = quarvel::FindConflicts(sites, quarvel::kDefaultConflictRadiusKm);
    MapView view;
    view.resize(960, 600);
    view.SetSites(std::move(sites), conflicts);
    view.ShowAll();
    view.ZoomAt(QPointF(480, 300), zoom);
    QImage frame(view.size(), QImage::Format_ARGB32_Premultiplied);
    int step = 0;
    for (auto _ : state) {
        view.PanBy(QPointF((step % 40 < 20) ? 4 : -4, 2 * ((step / 40) % 2 ? 1 : -1)));
        ++step;
        view.render(&frame);
    }
    int dots = 0;
    for (int k = 0; k < quarvel::kSiteKindCount; ++k) dots += view.DrawnDots(static_cast<quarvel::SiteKind>(k));
    state.counters["dots"] = dots;
}

void BM_MapFramePanningEurope(benchmark::State& state) { PanFrames(state, 1.0); }
void BM_MapFramePanningWorld(benchmark::State& state) { PanFrames(state, 0.1); }

BENCHMARK(BM_PlainReadOfIndex)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_MapOpens)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MapFramePanningEurope)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MapFramePanningWorld)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
