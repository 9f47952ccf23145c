// GSL_AddGob and GSL_RemGob on a 64 MiB library of 20,000 gobs, beside a plain
// copy of the same file in the same run. Compare the times: one add or remove
// (half of one AddThenRemove iteration) should cost about one plain copy.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "layer/tile_library.h"
#include "layerengine/exports.h"
#include "platform/file.h"
#include "synthetic.h"

namespace {

namespace fs = std::filesystem;

struct Fixture {
    bench_support::ScratchFolder folder;
    fs::path library = folder.path() / "gsl.lib";
    fs::path gob = folder.path() / "new.gob";
    Fixture() {
        bench_support::WriteSyntheticLibrary(library, 20000, 64ull << 20);
        layer::WriteGobFile(gob.string(), "fffff0.gob", std::string(3000, 'g'));
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

void BM_PlainCopy(benchmark::State& state) {
    Fixture& f = Shared();
    fs::path copy = f.folder.path() / "copy.lib";
    for (auto _ : state) {
        fs::copy_file(f.library, copy, fs::copy_options::overwrite_existing);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(f.library)));
}

// The same copy made durable, as every engine rewrite is (synced before it
// replaces the target).
void BM_PlainCopySynced(benchmark::State& state) {
    Fixture& f = Shared();
    fs::path copy = f.folder.path() / "copy.lib";
    for (auto _ : state) {
        fs::copy_file(f.library, copy, fs::copy_options::overwrite_existing);
        int fd = ::open(copy.c_str(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
    }
}

void BM_AddThenRemoveGob(benchmark::State& state) {
    Fixture& f = Shared();
    const std::string lib = f.library.string(), gob = f.gob.string();
    for (auto _ : state) {
        if (GSL_AddGob(gob.c_str(), lib.c_str()) != 1) state.SkipWithError("add failed");
        if (GSL_RemGob("fffff0.gob", lib.c_str()) != 1) state.SkipWithError("remove failed");
    }
    state.counters["ops"] = benchmark::Counter(static_cast<double>(state.iterations() * 2));
}

BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainCopySynced)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_AddThenRemoveGob)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
