/*
 * Checks the CSV index of facilities: adding a row, removing the rows of an ID, and replacing
 * facility fields. The fixture tests write an index file, call the exported functions or the C++
 * ones beneath them, and compare the whole file, so line ends and row order count too. A write
 * fault is also planted at each step in turn to show that a failed edit leaves the file as it was.
 * The last test runs the same edits through LayerIndexEdit, which holds the text as lines, and
 * through the whole-text functions, and requires equal text, results and row counts after every
 * edit.
 */
#include "layer/layer_index.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "exports_test.h"
#include "platform/file.h"
#include "support/game_folder.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace layer {
namespace {

using namespace testing_support;

using AddCsvFn = int(const char*, const char*, const char*, const char*, const char*, const char*,
                     double, double, int, double);
using RemoveCsvFn = int(const char*, const char*);

// The row AddExample must produce. Its angles are in degrees, minutes and seconds: 49.0097 gives
// 0.0097 * 3600 = 34.92 seconds, hence N49*0'34.9200. The last two call arguments, 100 and 90.0,
// appear in the opposite order, as 90.000000,100.000000.
const std::string kExampleRow =
    "airbase,single,1,N49*0'34.9200,E2*32'52.0800,90.000000,100.000000,Example Field,AB12,,,"
    "France,Paris,,,,,,,,no";

class LayerIndex : public ::testing::Test {
protected:
    // Must be declared before the two function pointers, since members are initialised in
    // declaration order and Bind needs the loaded engine. For the same reason dir stands before
    // index.
    LoadedEngine engine;
    AddCsvFn* addCsv = engine.Bind<AddCsvFn>("GSL_Add_CSV");
    RemoveCsvFn* removeCsv = engine.Bind<RemoveCsvFn>("GSL_Remove_CSV");
    TempDir dir;
    std::string index = dir.Str("global_layer.csv");

    void Write(const std::string& text) { dir.Write("global_layer.csv", text); }
    std::string Read() { return ReadFile(index); }
    // The defaults yield kExampleRow exactly; changing one of them means changing that constant
    // too.
    int AddExample(const char* id = "AB12", double lat = 49.0097) {
        return addCsv(index.c_str(), "airbase_single_1", "France", "Paris", "Example Field", id,
                      lat, 2.5478, 100, 90.0);
    }
};

TEST_F(LayerIndex, WorkedExampleRowGoesLastAndReplacesRowsOfItsId) {
    const std::vector<std::string> rows = {kLayerIndexHeader, IndexRow("airbase,single,2", "Heathrow", "D1"),
                                           IndexRow("target,bridge,1", "Kew", "T7")};
    // Two unrelated rows stand in the index first, so each comparison also shows that they keep
    // their place and their bytes.
    Write(CrLf(rows));
    ASSERT_EQ(AddExample(), 1);
    std::vector<std::string> four = rows;
    four.push_back(kExampleRow);
    EXPECT_EQ(Read(), CrLf(four));
    // The same ID again with another position: one row of it, at the end.
    ASSERT_EQ(addCsv(index.c_str(), "airbase_single_1", "France", "Paris", "Example Field", "AB12",
                     51.4775, -0.4614, -5, -5.0),
              1);
    // The sign of -0.4614 is carried by the letter W, because the degrees part is 0. The fraction
    // gives 27.684 minutes, and 0.684 of a minute is 41.04 seconds.
    EXPECT_EQ(Read(), CrLf({rows[0], rows[1], rows[2],
                            "airbase,single,1,N51*28'39.0000,W0*27'41.0400,-5.000000,-5.000000,"
                            "Example Field,AB12,,,France,Paris,,,,,,,,no"}));
    // Removing the only row of the ID brings back the starting bytes, so adding and replacing left
    // nothing else behind.
    ASSERT_EQ(removeCsv(index.c_str(), "AB12"), 1);
    EXPECT_EQ(Read(), CrLf(rows));
}

TEST_F(LayerIndex, FacilityFieldsMakeThreeFields) {
    // The name is split at its first two underscores only. Missing parts become empty fields, so
    // "bridge" gives "bridge,,", and further underscores stay in the third field, as in "c_d". A
    // fixed count of three keeps the later columns, the ID among them, in place.
    for (auto [name, fields] : std::vector<std::pair<std::string, std::string>>{
             {"airbase_single_1", "airbase,single,1"}, {"bridge", "bridge,,"},
             {"tower_x", "tower,x,"}, {"a_b_c_d", "a,b,c_d"}}) {
        EXPECT_EQ(FacilityFields(name), fields);
    }
}

// Ruling: a row belongs to an ID only when its ID field (field 8) equals it.
TEST_F(LayerIndex, RowsBelongToAnIdOnlyByTheirIdField) {
    // Fields are counted from 0, so field 8 is the ninth. The short row holds eight fields,
    // several of them "1", and must survive the removal of ID "1" because it has no ninth field to
    // compare.
    const std::vector<std::string> kept = {
        kLayerIndexHeader,
        IndexRow("airbase,single,1", "Field One", "D1"),   // "1" is a facility field
        IndexRow("airbase,single,2", "1", "D2"),           // "1" is the name
        IndexRow("airbase,single,3", "Other", "11"),       // a longer ID
        "airbase,single,4,1,1,1,1,1",                       // a short row without field 8
    };
    const std::string mine = IndexRow("airbase,single,5", "Mine", "1");
    std::vector<std::string> all = kept;
    // The row to be removed goes in the middle, so rows both before and after it have to be copied
    // through.
    all.insert(all.begin() + 2, mine);
    Write(CrLf(all));
    ASSERT_EQ(removeCsv(index.c_str(), "1"), 1);
    EXPECT_EQ(Read(), CrLf(kept));
    // AB12 and AB123 are apart too.
    Write(CrLf({kExampleRow, IndexRow("a,b,c", "x", "AB123")}));
    ASSERT_EQ(removeCsv(index.c_str(), "AB12"), 1);
    EXPECT_EQ(Read(), CrLf({IndexRow("a,b,c", "x", "AB123")}));
    EXPECT_TRUE(RowBelongsTo(kExampleRow, "AB12"));
    // An empty ID belongs to no row; otherwise a removal with an empty ID could match rows whose
    // ID field is blank.
    EXPECT_FALSE(RowBelongsTo(kExampleRow, ""));
    // The header row is no facility's row, not even of the ID "ID".
    Write(CrLf({kLayerIndexHeader, IndexRow("airbase,single,6", "Odd", "ID")}));
    ASSERT_EQ(removeCsv(index.c_str(), "ID"), 1);
    EXPECT_EQ(Read(), CrLf({kLayerIndexHeader}));
}

TEST_F(LayerIndex, LineEndsComeBackAsCrLfAndANewRowStartsItsOwnLine) {
    Write(std::string(kLayerIndexHeader) + "\nrow,a\nrow,b");
    // The last line has no line end. One must be written before the new row, or the row would be
    // joined onto "row,b".
    ASSERT_EQ(AddExample(), 1);
    EXPECT_EQ(Read(), CrLf({kLayerIndexHeader, "row,a", "row,b", kExampleRow}));
    Write("row,a\r\nrow,b\n");
    // An ID without rows still counts as success, and the file is rewritten with CR LF ends all
    // the same.
    ASSERT_EQ(removeCsv(index.c_str(), "nothere"), 1);
    EXPECT_EQ(Read(), CrLf({"row,a", "row,b"}));
}

// Ruling: values that would break the index are refused, and so are empty
// and over-long IDs; the index stays byte for byte.
TEST_F(LayerIndex, RefusedValuesLeaveTheIndexUnchanged) {
    const std::string original = CrLf({kLayerIndexHeader, kExampleRow});
    Write(original);
    // One character over the longest ID accepted, which is 61.
    const std::string longId(62, 'x');
    struct Case {
        const char *facility, *country, *town, *name, *id;
    };
    // One rule is broken per case: a comma, CR or LF in a field would split or shift the row, and
    // the last two IDs are empty and over-long. The facility name is checked as well, since its
    // parts become fields of the row.
    for (const Case& c : std::vector<Case>{{"a_b_c", "F", "P", "Field, North", "N1"},
                                           {"a_b_c", "Fr\r", "P", "N", "N1"},
                                           {"a_b_c", "F", "Pa\nris", "N", "N1"},
                                           {"a_b,c", "F", "P", "N", "N1"},
                                           {"a_b_c", "F", "P", "N", "N,1"},
                                           {"a_b_c", "F", "P", "N", ""},
                                           {"a_b_c", "F", "P", "N", longId.c_str()}}) {
        EXPECT_EQ(addCsv(index.c_str(), c.facility, c.country, c.town, c.name, c.id, 1, 1, 1, 1), 0)
            << c.name << c.id;
    }
    // Removal applies the same limits on the ID as adding does, and reports 0 instead of treating
    // such an ID as merely not found.
    EXPECT_EQ(removeCsv(index.c_str(), ""), 0);
    EXPECT_EQ(removeCsv(index.c_str(), longId.c_str()), 0);
    // Adding needs an index that is already there.
    EXPECT_EQ(addCsv(dir.Str("missing.csv").c_str(), "a", "F", "P", "N", "N1", 1, 1, 1, 1), 0);
    EXPECT_BYTES_EQ(Read(), original);
    // 61 characters still fit.
    EXPECT_EQ(addCsv(index.c_str(), "a", "F", "P", "N", std::string(61, 'x').c_str(), 1, 1, 1, 1), 1);
}

TEST_F(LayerIndex, AFailedWriteAtAnyStepLeavesTheIndexUnchanged) {
    const std::string original = CrLf({kLayerIndexHeader, kExampleRow, IndexRow("a,b,c", "x", "D1")});
    // The C++ functions are called directly, ResultOf turning each result into 1 or 0. The IDs
    // suit the starting text: AB12 exists in it, so removal and field replacement have a row to
    // change.
    for (auto op : std::vector<std::function<int()>>{
             [&] { return ResultOf(AddCSV(index, "f", "F", "P", "N", "N1", 1, 1, 1, 1)); },
             [&] { return ResultOf(RemoveCSV(index, "AB12")); },
             [&] { return ResultOf(ReplaceFacilityFields(index, "AB12", "x,y,z")); }}) {
        Write(original);
        // The counter runs on between operations, so the steps of one run are the difference. That
        // first run must succeed, for it tells the loop how many points of failure to try.
        long long before = platform::WriteStepsTaken();
        EXPECT_EQ(op(), 1);
        const long long steps = platform::WriteStepsTaken() - before;
        // The index is written afresh for each n, so every attempt starts from the same bytes and
        // meets the same steps. n = 0 fails the very first step, and steps - 1 the last.
        for (long long n = 0; n < steps; ++n) {
            Write(original);
            platform::FailWritesAfter(n);
            EXPECT_EQ(op(), 0) << n;
            // Switches the fault off again; left on, it would spoil the next operation's counting
            // run, which has to succeed.
            platform::FailWritesAfter(-1);
            EXPECT_BYTES_EQ(Read(), original) << n;
        }
    }
}

}  // namespace
}  // namespace layer

namespace layer {
namespace {

// Edits of a transaction on the index cut into lines once: after every edit
// the text and the row counts are those of the same edits made one after
// another on the whole text.
TEST(LayerIndexEditTest, EditsOnTheLinesLeaveWhatEditsOnTheWholeTextLeave) {
    const std::string header = testing_support::kLayerIndexHeader;
    const std::string a = "airbase,single,1,N1*0'0.0000,E1*0'0.0000,0.000000,0.000000,A,A1,,,F,P,,,,,,,,no";
    const std::string b = "target,tank,1,N2*0'0.0000,E2*0'0.0000,0.000000,0.000000,B,B1,,,F,P,,,,,,,,no";
    const std::string texts[] = {
        "",
        header + "\r\n",
        header + "\r\n" + a + "\r\n" + b + "\r\n",
        header + "\n" + a + "\n" + a + "\n\n" + b,            // LF ends, a blank line, no last end
        header + "\r\n" + a + "\r\r\n" + "short,row,A1\r\n" + b,  // a stray CR, a row of few fields
        a + "\r\n" + header + "\r\n" + header + "\r\n" + a + "\r\n",  // the header twice, late
        "Type1,,,,,,,,ID\r\n" + a + "\r\n",
    };
    // The latitude matters only to additions; removals leave it 0.
    struct Edit {
        bool add;
        std::string id;
        double lat;
    };
    // The order matters, since each edit works on what the ones before it left. A1 is added,
    // replaced and removed, B1 returns after its removal, and Z9 never exists. "ID" is also the
    // header's text in field 8. The edits with "bad,id" and latitude 95 need only have the same
    // outcome both ways.
    const std::vector<Edit> edits = {{true, "A1", 10}, {true, "C1", 11}, {false, "B1", 0},
                                     {true, "A1", 12}, {false, "A1", 0}, {false, "Z9", 0},
                                     {true, "ID", 13}, {true, "B1", 14}, {true, "bad,id", 1},
                                     {true, "D1", 95}, {false, "C1", 0}};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        LayerIndexEdit edit(text);
        // The reference text: each edit is applied to it by the whole-text functions, and the edit
        // object must agree with it after every step.
        std::string whole = text;
        EXPECT_EQ(edit.Text(), text) << "no edit leaves the bytes as they were";
        for (const Edit& e : edits) {
            SCOPED_TRACE(e.id);
            int rows = 0;
            {
                // The count works on a copy because the line handler below writes nothing back,
                // and the reference must stay intact for the real edit.
                std::string copy = whole;
                ResultOf(RewriteText(
                    copy,
                    [&](const std::string& line, platform::TextWriter&) {
                        // Used purely as a visitor: the lines are counted exactly as RewriteText
                        // cuts them, so both ways face the same line splitting.
                        rows += RowBelongsTo(line, e.id) ? 1 : 0;
                        return Outcome::Replace;
                    },
                    [](platform::TextWriter&) { return Outcome::Keep; }));
            }
            // Compared before the edit is made, so it tests the counts left by the earlier edits,
            // including those after a replacement or a refusal.
            EXPECT_EQ(edit.Rows(e.id), rows);
            int done = 0;
            bool made = false;
            if (e.add) {
                done = ResultOf(AddCSV(TextTarget::Memory(whole), "airbase_single_1", "France", "Paris",
                              "Field", e.id, e.lat, 2.0, 100, 90.0));
                made = edit.Add("airbase_single_1", "France", "Paris", "Field", e.id, e.lat, 2.0,
                                100, 90.0);
            } else {
                done = ResultOf(RemoveCSV(TextTarget::Memory(whole), e.id));
                made = edit.Remove(e.id);
            }
            // Both ways must agree on success as well as on the text; a refused edit has to leave
            // both texts alone.
            EXPECT_EQ(made, done == 1);
            EXPECT_EQ(edit.Text(), whole);
            // The batch writes the file only where its bytes change.
            EXPECT_EQ(edit.Changed(), whole != text);
        }
        // The starting text must stay available unaltered after all edits, since Changed is judged
        // against it and not against the previous edit.
        EXPECT_EQ(edit.Before(), text);
        // A removal that finds no row still ends every line in CR LF.
        LayerIndexEdit untouched(text);
        untouched.Remove("Z9");
        // With CR LF throughout, the vain removal changes nothing; with LF ends it does, so the
        // expected answer is taken from the bytes themselves.
        EXPECT_EQ(untouched.Changed(), untouched.Text() != text);
        platform::MemorySink written;
        EXPECT_TRUE(untouched.WriteTo(written));
        EXPECT_EQ(written.bytes, untouched.Text());
    }
}

}  // namespace
}  // namespace layer
