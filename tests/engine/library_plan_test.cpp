// A batch's planned library against the library operations made one after
// another on a file.
#include "layer/library_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/folder_lock.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace layer {

using testing_support::ResultOf;
namespace {

using testing_support::Entry;
using testing_support::GobFile;
using testing_support::Header;
using testing_support::Pattern;
using testing_support::ReadFile;
using testing_support::TempDir;

class Discard final : public platform::ByteSink {
public:
    using ByteSink::Write;
    bool Write(const void*, std::size_t) override { return true; }
};

// Three gobs whose data lie in another order than their names, with bytes
// that are no gob's between them and past the data end.
std::string GappedLibrary(bool sortedDirectory) {
    const std::string a = Entry(224, 40, "a.gob"), b = Entry(320, 33, "b.gob"), c = Entry(128, 10, "c.gob");
    std::string bytes = Header(3, 353) + (sortedDirectory ? a + b + c : b + a + c);
    bytes += std::string(8, '\x11');                                              // 120..128
    bytes += Pattern(10, 1) + std::string(86, '\x22');                            // c, then junk to 224
    bytes += Pattern(40, 2) + std::string(56, '\x33');                            // a, then junk to 320
    bytes += Pattern(33, 3) + std::string(20, '\x44');                            // b, junk past the end
    return bytes;
}

TEST(LibraryPlanTest, ReplacementsWriteWhatReplaceGobWritesOneAfterAnother) {
    struct Step {
        std::optional<std::string> remove;
        std::optional<std::pair<std::string, std::string>> add;  // name, data
    };
    const std::vector<Step> steps = {
        {"a.gob", {{"a.gob", Pattern(50, 4)}}},      // replaced
        {std::nullopt, {{"e.gob", Pattern(7, 5)}}},  // added
        {"c.gob", std::nullopt},                      // removed, its data first in the file
        {"a.gob", {{"a.gob", Pattern(3, 6)}}},       // replaced again, from the end
        {std::nullopt, {{"e.gob", Pattern(1, 7)}}},  // refused: the name is taken
        {"e.gob", {{"e.gob", Pattern(64, 8)}}},
        {"b.gob", {{"aa.gob", Pattern(9, 9)}}},      // one out, another in
        {"zz.gob", {{"zz.gob", Pattern(9, 9)}}},     // refused: no such gob
        {std::nullopt, {{"c.gob", Pattern(1, 10)}}},
    };
    for (bool sorted : {true, false}) {
        SCOPED_TRACE(sorted ? "a sorted directory" : "a directory out of order");
        TempDir dir;
        const std::string original = GappedLibrary(sorted);
        const std::string lib = dir.Str("gsl.lib"), opened = dir.Str("opened.lib");
        for (const std::string& path : {lib, opened}) {
            platform::AtomicWriter out(path);
            ASSERT_TRUE(out.Write(original) && out.Commit());
        }
        LibraryPlan plan;
        ASSERT_TRUE(plan.Open(opened));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE(i);
            const Step& s = steps[i];
            std::optional<std::string> image;
            if (s.add) image = GobFile(s.add->first, s.add->second);
            std::optional<std::string> gobPath;
            if (image) {
                gobPath = dir.Str("step.gob");
                platform::AtomicWriter out(*gobPath);
                ASSERT_TRUE(out.Write(*image) && out.Commit());
            }
            const bool done = ResultOf(ReplaceGob(s.remove, gobPath, lib)) == 1;
            EXPECT_EQ(plan.Replace(s.remove ? std::optional<std::string_view>(*s.remove) : std::nullopt,
                                   image ? std::optional<std::string_view>(*image) : std::nullopt),
                      done);
            // Every gob reads back as GetGob reads it from the library on disk.
            for (const char* name : {"a.gob", "aa.gob", "b.gob", "c.gob", "e.gob"}) {
                const std::optional<std::string> planned = plan.GobImage(name);
                const bool there = ResultOf(GetGob(name, lib, dir.Str("got.gob"))) == 1;
                EXPECT_EQ(planned.has_value(), there) << name;
                if (planned && there) EXPECT_EQ(*planned, ReadFile(dir.Str("got.gob"))) << name;
            }
        }
        ASSERT_EQ(plan.Directory().size(), 4u);
        platform::MemorySink written;
        Discard none;
        platform::HashingSink read(none);
        ASSERT_TRUE(plan.WriteTo(written, &read));
        EXPECT_TRUE(written.bytes == ReadFile(lib)) << "the planned library differs";
        // The library as opened passed through once, whole and in order.
        EXPECT_EQ(read.Result(), platform::FingerprintOf(opened));
    }
}

}  // namespace
}  // namespace layer
