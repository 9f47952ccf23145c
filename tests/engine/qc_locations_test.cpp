/*
 * Exercises the editing of an XML list of countries, cities and airbase lines, at three levels:
 * exported functions on a file, text functions on a string, and QuickCombatEdit, which carries its
 * state from one edit to the next. The fixture loads the engine, binds the exports and rewrites
 * the list before the edits under test; the file is then read back and compared whole, line ends
 * included. The later tests use the text functions as the yardstick for QuickCombatEdit, running
 * the same edits through both. The last test does the same one level lower, holding a patched
 * XmlLayout against a fresh parse.
 */
#include "layer/qc_locations.h"

#include <gtest/gtest.h>

#include <cmath>

#include <functional>
#include <vector>

#include "exports_test.h"
#include "layer/xml_layout.h"
#include "platform/file.h"
#include "support/game_folder.h"
#include "support/library_builder.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace layer {
namespace {

using namespace testing_support;

using AddQcFn = int(const char*, const char*, const char*, const char*, const char*, double, double);
using RemoveQcFn = int(const char*, const char*, const char*);
using RemoveCountryFn = int(const char*, const char*);

// The line that Add below writes with its default arguments. Expected lines for other IDs are made
// by cutting it at " Lat" or at a fixed position, so a change to its layout reaches those tests
// too. The GlobalLayer value is not among the arguments of Add.
const std::string kExampleLine =
    "\t\t\t<Airbase ID=\"AB12\" Lat=\"N49*0'34.9200\" Lon=\"E2*32'52.0800\" Terrain=\"CFS3Europe\" "
    "GlobalLayer=\"CFS3Europe1943\"/>";

class QcLocations : public ::testing::Test {
protected:
    // Declared first because the function pointers below are bound through it as the members are
    // built; in the same way list needs dir before it.
    LoadedEngine engine;
    // This export is bound by its mangled C++ name, which encodes five const char* and two double
    // parameters. The other two have plain C names, so nothing checks their signatures at binding.
    AddQcFn* addQc = engine.Bind<AddQcFn>("_Z18GSL_Add_QCLocationPKcS0_S0_S0_S0_dd");
    RemoveQcFn* removeQc = engine.Bind<RemoveQcFn>("GSL_Remove_QCLocation");
    RemoveCountryFn* removeCountry = engine.Bind<RemoveCountryFn>("GSL_Remove_QCCountry");
    TempDir dir;
    std::string list = dir.Str("qclocations.xml");

    void Write(const std::vector<std::string>& lines) { dir.Write("qclocations.xml", CrLf(lines)); }
    std::string Read() { return ReadFile(list); }
    // Passes fixed coordinates, the ones spelled out in kExampleLine, so that tests vary only the
    // names, the ID and the terrain.
    int Add(const char* country, const char* town, const char* id = "AB12",
            const char* terrain = "CFS3Europe") {
        return addQc(list.c_str(), country, town, id, terrain, 49.0097, 2.5478);
    }
};

TEST_F(QcLocations, DegreesMinutesSeconds) {
    struct Case {
        double value;
        bool latitude;
        const char* text;
    };
    // 49.0097 leaves 0.0097 * 60 = 0.582 minutes, so 0 whole minutes and 0.582 * 60 = 34.92
    // seconds. The sign moves into the letter, and zero counts as N or E. 48.999999999 rounds to
    // 60.0000 seconds without carrying into the minutes. 5.8 guards against binary fractions: (5.8
    // - 5) * 60 falls just short of 48, and plain truncation would give 47 minutes.
    for (const Case& c : std::vector<Case>{{49.0097, true, "N49*0'34.9200"},
                                           {2.5478, false, "E2*32'52.0800"},
                                           {51.4775, true, "N51*28'39.0000"},
                                           {-0.4614, false, "W0*27'41.0400"},
                                           {-33.9461, true, "S33*56'45.9600"},
                                           {48.999999999, true, "N48*59'60.0000"},
                                           {0.0, true, "N0*0'0.0000"},
                                           {0.0, false, "E0*0'0.0000"},
                                           {5.8, false, "E5*48'0.0000"},
                                           {-45.3, true, "S45*18'0.0000"}}) {
        EXPECT_EQ(c.latitude ? DmsLatitude(c.value) : DmsLongitude(c.value), c.text) << c.value;
    }
    // Every coordinate of two decimals reads back as itself.
    for (int hundredths = -18000; hundredths <= 18000; ++hundredths) {
        const double x = hundredths / 100.0;
        // Adds the three parts up again. They carry no sign, so the sum is compared with the
        // absolute value.
        const double back = static_cast<double>(WholeDegrees(x)) +
                            static_cast<double>(WholeMinutes(x)) / 60 + Seconds(x) / 3600;
        ASSERT_NEAR(back, std::fabs(x), 1e-9) << x << " written as " << DmsLongitude(x);
    }
}

TEST_F(QcLocations, AddCreatesTheBlocksItNeeds) {
    const auto base = QcListLines({{"France", {{"Lyon", {"L1"}}}}});
    // Neither country nor town: five lines before </Locations>.
    Write(QcListLines({{"Spain", {{"Madrid", {"M1"}}}}}));
    ASSERT_EQ(Add("France", "Paris"), 1);
    auto expected = QcListLines({{"Spain", {{"Madrid", {"M1"}}}}});
    // The last line of the list is its end tag, so end() - 1 is the place just before it.
    expected.insert(expected.end() - 1, {"\t<Country Name=\"France\">", "\t\t<City Name=\"Paris\">",
                                         kExampleLine, "\t\t</City>", "\t</Country>"});
    EXPECT_EQ(Read(), CrLf(expected));

    // The country in other letter case, not the town: three lines before </Country>.
    Write(base);
    ASSERT_EQ(Add("FRANCE", "Paris"), 1);
    expected = base;
    // Two lines now follow the insertion, the end of the country and the end of the list. The
    // existing block keeps the spelling "France" although "FRANCE" was asked for.
    expected.insert(expected.end() - 2, {"\t\t<City Name=\"Paris\">", kExampleLine, "\t\t</City>"});
    EXPECT_EQ(Read(), CrLf(expected));

    // Country and town: the line goes last in the city; the same ID again replaces it.
    Write(base);
    ASSERT_EQ(Add("France", "lyon"), 1);
    expected = base;
    // Three end lines follow: city, country and list. The new airbase therefore stands after L1.
    expected.insert(expected.end() - 3, kExampleLine);
    EXPECT_EQ(Read(), CrLf(expected));
    ASSERT_EQ(Add("France", "Lyon", "AB12", ""), 1);
    // With the three end lines behind it, the line added before is at size() - 4. The search text
    // includes the closing quote and so stops at the Terrain value, not at CFS3Europe1943. Cutting
    // there and adding a quote gives an empty Terrain, which is accepted and written as such.
    expected[expected.size() - 4] = kExampleLine.substr(0, kExampleLine.find("CFS3Europe\"")) +
                                    "\" GlobalLayer=\"CFS3Europe1943\"/>";
    EXPECT_EQ(Read(), CrLf(expected));
}

TEST_F(QcLocations, AddWithoutAnEndOfListChangesNothing) {
    auto lines = QcListLines({{"Spain", {{"Madrid", {"M1"}}}}});
    // Takes off the end tag of the list, which leaves no place to put a new country.
    lines.pop_back();
    Write(lines);
    EXPECT_EQ(Add("France", "Paris"), 0);
    EXPECT_EQ(Read(), CrLf(lines));
    // A list file that does not exist gives 0 as well.
    EXPECT_EQ(addQc(dir.Str("none.xml").c_str(), "F", "P", "ID", "T", 0, 0), 0);
}

// Ruling: an Airbase line belongs to an ID by its ID attribute. Removing the
// ID "CFS3Europe" must not take every line whose Terrain is CFS3Europe.
TEST_F(QcLocations, AirbaseLinesBelongToAnIdByTheirIdAttribute) {
    // The middle airbase has an ID that reads like a terrain name. A search for the bare text,
    // instead of the attribute, would hit more lines than that one.
    Write(QcListLines({{"England", {{"London", {"D1", "CFS3Europe", "D2"}}}}}));
    ASSERT_EQ(removeQc(list.c_str(), "London", "CFS3Europe"), 1);
    EXPECT_EQ(Read(), CrLf(QcListLines({{"England", {{"London", {"D1", "D2"}}}}})));
    // Adding replaces only the line of that ID.
    ASSERT_EQ(Add("England", "London", "CFS3Europe"), 1);
    auto lines = QcListLines({{"England", {{"London", {"D1", "D2"}}}}});
    // Everything from " Lat" on is the same for each ID that Add writes, so only the start of the
    // line is put together here.
    const std::string added = "\t\t\t<Airbase ID=\"CFS3Europe\"" + kExampleLine.substr(kExampleLine.find(" Lat"));
    lines.insert(lines.end() - 3, added);
    EXPECT_EQ(Read(), CrLf(lines));
    // Blanks around the equals sign are accepted. The next two lines show that ID as the value of
    // another attribute does not count, nor does an element whose name merely begins with Airbase.
    EXPECT_EQ(AirbaseId("  <Airbase ID = \"X\" Terrain=\"Y\"/>"), "X");
    EXPECT_EQ(AirbaseId("<Airbase Terrain=\"ID\"/>"), std::nullopt);
    EXPECT_EQ(AirbaseId("<AirbaseX ID=\"X\"/>"), std::nullopt);
}

// Ruling: values are written XML-escaped and names compared escaped; line
// breaks and over-long or empty IDs are refused.
TEST_F(QcLocations, ValuesAreEscapedAndBreakingValuesRefused) {
    Write(QcListLines({}));
    ASSERT_EQ(Add("Bosnia & Herzegovina", "Mostar <Old>", "A\"1"), 1);
    // The second call has to find the blocks made by the first. If the raw names were compared
    // with the escaped ones in the file, a second country would appear.
    ASSERT_EQ(Add("Bosnia & Herzegovina", "Mostar <Old>", "B2"), 1);
    auto lines = QcListLines({{"Bosnia &amp; Herzegovina", {{"Mostar &lt;Old&gt;", {}}}}});
    const std::string rest = kExampleLine.substr(kExampleLine.find(" Lat"));
    // The quote in A"1 would end the attribute early, so it is stored as an entity. The IDs passed
    // to the removals below are the unescaped ones again.
    lines.insert(lines.end() - 3, {"\t\t\t<Airbase ID=\"A&quot;1\"" + rest, "\t\t\t<Airbase ID=\"B2\"" + rest});
    EXPECT_EQ(Read(), CrLf(lines));
    ASSERT_EQ(removeQc(list.c_str(), "Mostar <Old>", "A\"1"), 1);
    ASSERT_EQ(removeQc(list.c_str(), "Mostar <Old>", "B2"), 1);
    // Removing the last airbase already took the city out, which leaves the country empty and lets
    // this call remove it.
    ASSERT_EQ(removeCountry(list.c_str(), "Bosnia & Herzegovina"), 1);
    EXPECT_EQ(Read(), CrLf(QcListLines({})));

    const std::string before = Read();
    // An ID of 62 characters is refused as too long.
    const std::string longId(62, 'x');
    EXPECT_EQ(Add("Fr\nance", "Paris"), 0);
    EXPECT_EQ(Add("France", "Par\ris"), 0);
    EXPECT_EQ(Add("France", "Paris", "A\nB"), 0);
    // The terrain is checked for line breaks like the names and the ID, as it goes into the same
    // line.
    EXPECT_EQ(Add("France", "Paris", "AB", "T\r"), 0);
    EXPECT_EQ(Add("France", "Paris", ""), 0);
    EXPECT_EQ(Add("France", "Paris", longId.c_str()), 0);
    EXPECT_EQ(removeQc(list.c_str(), "Paris", ""), 0);
    EXPECT_EQ(removeCountry(list.c_str(), "Fr\nance"), 0);
    // Compared once after the refusals above: none of them may have written to the list.
    EXPECT_BYTES_EQ(Read(), before);
}

TEST_F(QcLocations, RemovalTakesEmptyCitiesAndThenEmptyCountries) {
    // The town Paris stands in two countries on purpose. The removal is given no country, so it
    // takes AB12 out of both; the French Paris is then empty and goes, the Canadian one stays for
    // C1.
    Write(QcListLines({{"France", {{"Paris", {"AB12"}}, {"Lyon", {"L1", "L2"}}}},
                       {"Canada", {{"Paris", {"AB12", "C1"}}}}}));
    ASSERT_EQ(removeQc(list.c_str(), "paris", "AB12"), 1);
    EXPECT_EQ(Read(), CrLf(QcListLines({{"France", {{"Lyon", {"L1", "L2"}}}},
                                        {"Canada", {{"Paris", {"C1"}}}}})));
    // A country that still holds a city stays.
    const std::string kept = Read();
    // The result is 1 although nothing is removed, so a caller cannot tell from it whether the
    // country has gone.
    EXPECT_EQ(removeCountry(list.c_str(), "France"), 1);
    EXPECT_BYTES_EQ(Read(), kept);
    ASSERT_EQ(removeQc(list.c_str(), "Lyon", "L1"), 1);
    // Lyon still held L2 after the first removal; this one empties the city and so the country,
    // which the next call can then take out.
    ASSERT_EQ(removeQc(list.c_str(), "Lyon", "L2"), 1);
    ASSERT_EQ(removeCountry(list.c_str(), "France"), 1);
    EXPECT_EQ(Read(), CrLf(QcListLines({{"Canada", {{"Paris", {"C1"}}}}})));
    // LF line ends come back as CR LF.
    dir.Write("qclocations.xml", "<Locations>\n</Locations>\n");
    // Neither the town nor the ID is in the list, yet the call succeeds and writes the text back.
    ASSERT_EQ(removeQc(list.c_str(), "Paris", "X"), 1);
    EXPECT_EQ(Read(), "<Locations>\r\n</Locations>\r\n");
}

TEST_F(QcLocations, AFailedWriteAtAnyStepLeavesTheListUnchanged) {
    // Spain has no city, so removing that country is a real change with write steps of its own to
    // fail.
    const auto lines = QcListLines({{"France", {{"Paris", {"AB12"}}}}, {"Spain", {}}});
    for (auto op : std::vector<std::function<int()>>{
             [&] { return ResultOf(AddQCLocation(list, "Italy", "Rome", "R1", "T", 41.9, 12.5)); },
             [&] { return ResultOf(RemoveQCLocation(list, "Paris", "AB12")); },
             [&] { return ResultOf(RemoveQCCountry(list, "Spain")); }}) {
        Write(lines);
        // The first run goes through undisturbed and measures how many write steps the operation
        // takes. The loop then repeats it with a fault after 0, 1 and so on up to steps - 1 steps,
        // which stops it once at each point.
        long long before = platform::WriteStepsTaken();
        EXPECT_EQ(op(), 1);
        const long long steps = platform::WriteStepsTaken() - before;
        for (long long n = 0; n < steps; ++n) {
            // The list is put back before the fault is set, so the setup cannot be what fails. For
            // the same reason the fault is switched off before the list is read.
            Write(lines);
            platform::FailWritesAfter(n);
            EXPECT_EQ(op(), 0) << n;
            platform::FailWritesAfter(-1);
            EXPECT_EQ(Read(), CrLf(lines)) << n;
        }
    }
}

// Elements that share a line are edited on their own boundaries: every other
// byte stays, and every list written reads as well-formed XML.
TEST_F(QcLocations, ElementsSharingALineKeepTheirPlaces) {
    // The three leading tabs are dropped. In what remains, the text up to and including the
    // opening quote of the ID is 13 characters and AB12 ends at 17, so substr(0, 13) and
    // substr(17) frame another ID.
    const std::string airbase = kExampleLine.substr(3);  // without its indentation
    const std::string x = "<Airbase ID=\"X\"/>";
    struct Case {
        const char* what;
        std::string before;
        std::function<int()> op;
        // The exact bytes expected, including leftovers of indentation: in the first case two tabs
        // stay in front of the country's end tag once the city is gone.
        std::string after;
    } cases[] = {
        {"the last airbase of a city whose end shares its line with the country's",
         "<Locations>\r\n\t<Country Name=\"France\">\r\n\t\t<City Name=\"Paris\">\r\n" + kExampleLine +
             "\r\n\t\t</City></Country>\r\n</Locations>\r\n",
         [&] { return removeQc(list.c_str(), "Paris", "AB12"); },
         "<Locations>\r\n\t<Country Name=\"France\">\r\n\t\t</Country>\r\n</Locations>\r\n"},
        {"an airbase before its city's end on one line, installed again",
         "<Locations><Country Name=\"France\"><City Name=\"Paris\">" + x +
             "</City></Country></Locations>\r\n",
         [&] { return Add("France", "Paris", "X"); },
         "<Locations><Country Name=\"France\"><City Name=\"Paris\">" +
             airbase.substr(0, 13) + "X" + airbase.substr(17) + "</City></Country></Locations>\r\n"},
        {"a new airbase in a city that ends on an airbase's line",
         "<Locations>\r\n<Country Name=\"France\">\r\n<City Name=\"Paris\">\r\n" + x +
             "</City>\r\n</Country>\r\n</Locations>\r\n",
         [&] { return Add("France", "Paris"); },
         "<Locations>\r\n<Country Name=\"France\">\r\n<City Name=\"Paris\">\r\n" + x + "\r\n" +
             kExampleLine + "\r\n</City>\r\n</Country>\r\n</Locations>\r\n"},
        // The country's start and end share one line: not a start line
        // followed by its end line, so the country block stays.
        {"an emptied city on one line with its country's end",
         "<Locations>\r\n\t<Country Name=\"France\"><City Name=\"Paris\">" + x +
             "</City></Country>\r\n</Locations>\r\n",
         [&] { return removeQc(list.c_str(), "Paris", "X") + removeCountry(list.c_str(), "France"); },
         "<Locations>\r\n\t<Country Name=\"France\"></Country>\r\n</Locations>\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("qclocations.xml", c.before);
        // At least 1, because the last case adds the results of two calls and gets 2.
        EXPECT_GE(c.op(), 1);
        EXPECT_EQ(Read(), c.after);
        // Parses the result as well, so an expected text that was itself wrongly nested would be
        // noticed.
        XmlLayout layout;
        EXPECT_TRUE(layout.Parse(Read()).ok());
    }
}

// Only a country start line followed directly by its end line is an empty
// block that GSL_Remove_QCCountry takes out; anything between the two keeps it.
TEST_F(QcLocations, RemovingACountryTakesOnlyAStartLineFollowedDirectlyByItsEndLine) {
    const std::string head = "<Locations>\r\n\t<Country Name=\"Spain\">\r\n";
    const std::string tail = "\t</Country>\r\n</Locations>\r\n";
    // What is left once the country is out. It has CR LF ends, and the case that starts with LF
    // ends is compared with it too.
    const std::string taken = "<Locations>\r\n</Locations>\r\n";
    struct Case {
        const char* what;
        std::string list;
        bool removed;
    } cases[] = {
        {"the end line directly after the start line", head + tail, true},
        {"the end line directly after, with LF line ends",
         "<Locations>\n\t<Country Name=\"Spain\">\n\t</Country>\n</Locations>\n", true},
        {"blanks after the start tag", "<Locations>\r\n\t<Country Name=\"Spain\">  \r\n" + tail, true},
        {"a blank line between", head + "\r\n" + tail, false},
        {"a line of blanks between", head + "\t\t\r\n" + tail, false},
        {"a comment between", head + "\t\t<!-- no city yet -->\r\n" + tail, false},
        {"a city between", head + "\t\t<City Name=\"Madrid\">\r\n\t\t</City>\r\n" + tail, false},
        {"start and end on one line", "<Locations>\r\n\t<Country Name=\"Spain\"></Country>\r\n</Locations>\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("qclocations.xml", c.list);
        // Asks in capitals for a country spelled "Spain". The result is 1 whether or not the block
        // is removed, so only the bytes checked next tell the two apart.
        EXPECT_EQ(removeCountry(list.c_str(), "SPAIN"), 1);
        if (c.removed)
            EXPECT_BYTES_EQ(Read(), taken);
        else
            EXPECT_BYTES_EQ(Read(), c.list);
    }
}

// A list with LF line ends comes back with CR LF line ends after every
// successful operation, also one that changes nothing else. Only a country
// that is kept because it still holds something leaves the list as it was.
TEST_F(QcLocations, EverySuccessfulOperationWritesTheListBackInCrLf) {
    // Joins the same lines with LF alone. Starting from such a text, an operation that changes no
    // element still shows that it wrote the list, by its CR LF ends.
    auto lf = [](const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& l : lines) text += l + "\n";
        return text;
    };
    const auto base = QcListLines({{"France", {{"Paris", {"AB12"}}, {"Lyon", {"L1"}}}}});
    auto added = base;
    // Lyon is the last city, so the place before the three closing lines is inside it.
    added.insert(added.end() - 3, kExampleLine);
    auto replaced = base;
    for (std::string& line : replaced)
        if (line.find("\"AB12\"") != std::string::npos) line = kExampleLine;
    // AB12 is the only airbase of Paris, so its removal takes the city along.
    auto withoutParis = QcListLines({{"France", {{"Lyon", {"L1"}}}}});
    struct Case {
        const char* what;
        std::function<int()> op;
        std::string after;  // CR LF
    } cases[] = {
        {"adding an airbase", [&] { return Add("France", "Lyon"); }, CrLf(added)},
        {"adding an airbase in place of its own line", [&] { return Add("France", "Paris"); }, CrLf(replaced)},
        {"removing an airbase", [&] { return removeQc(list.c_str(), "Paris", "AB12"); }, CrLf(withoutParis)},
        {"removing an airbase that is not listed", [&] { return removeQc(list.c_str(), "Paris", "NONE"); },
         CrLf(base)},
        {"removing a town that is not listed", [&] { return removeQc(list.c_str(), "Rome", "AB12"); },
         CrLf(base)},
        {"removing a country that is not listed", [&] { return removeCountry(list.c_str(), "Spain"); },
         CrLf(base)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.Write("qclocations.xml", lf(base));
        EXPECT_EQ(c.op(), 1);
        EXPECT_BYTES_EQ(Read(), c.after);
    }
    // A country that still holds a city: the list is left as it was.
    dir.Write("qclocations.xml", lf(base));
    // France still holds both cities. The call reports success but does not rewrite the list, so
    // the LF ends stay.
    EXPECT_EQ(removeCountry(list.c_str(), "France"), 1);
    EXPECT_BYTES_EQ(Read(), lf(base));
}

// A list that cannot be edited safely is refused before any write, with the
// line named.
TEST_F(QcLocations, ListsThatCannotBeEditedSafelyAreRefusedNamingTheLine) {
    struct Case {
        const char* what;
        std::string list;
        // The beginning of the expected message; what may follow it is not compared.
        const char* reason;
    } cases[] = {
        {"a city end that closes the country", "<Locations>\r\n<Country Name=\"France\">\r\n<City Name=\"Paris\">\r\n</Country>\r\n</Locations>\r\n",
         "line 4: </Country> closes <City> opened at line 3"},
        {"a country never closed", "<Locations>\r\n<Country Name=\"France\">\r\n", "line 2: <Country> is never closed"},
        {"a tag cut short", "<Locations>\r\n<City Name=\"Paris\"\r\n", "line 2: the tag <City> is not closed"},
        {"a city that is an empty element", "<Locations>\r\n<Country Name=\"France\">\r\n\t<City Name=\"Paris\"/>\r\n</Country>\r\n</Locations>\r\n",
         "line 3: the city Paris is an empty element"},
        {"an attribute without quotes", "<Locations>\r\n<Country Name=France>\r\n</Country>\r\n</Locations>\r\n",
         "line 2: an attribute value without quotes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.list;
        // Tried on a string first, where the reason can be read, then below through the exports,
        // which give only 0 or 1.
        const Status s = AddQCLocationText(text, "France", "Paris", "AB12", "CFS3Europe", 49, 2);
        EXPECT_EQ(s.code(), ErrorCode::Malformed);
        // rfind with position 0 can match at the start alone, so this asks whether the message
        // begins with the reason.
        EXPECT_EQ(s.reason().rfind(c.reason, 0), 0u) << s.reason();
        EXPECT_EQ(text, c.list);
        dir.Write("qclocations.xml", c.list);
        EXPECT_EQ(Add("France", "Paris"), 0);
        // The empty city element stops only an addition, which would have no inside to write into.
        // Both removals succeed on that list and add up to 2; on the others each is refused.
        EXPECT_EQ(removeQc(list.c_str(), "Paris", "AB12") + removeCountry(list.c_str(), "France"),
                  c.list.find("Paris\"/>") != std::string::npos ? 2 : 0);
        // After two successful removals the file may have been written again, so it is compared
        // only for lists that every call refuses.
        if (c.list.find("Paris\"/>") == std::string::npos) EXPECT_EQ(Read(), c.list);
    }
}

}  // namespace
}  // namespace layer

namespace layer {
namespace {

// The edits of a transaction on one list, each parsing it once: after every
// edit the text and the outcome are those of the same edits on the text
// made one after another, each parsing the list anew.
// Additions held back and written together leave the bytes and the counts
// of the same additions made one after another, whatever the list's layout.
TEST(QuickCombatEditTest, HeldAdditionsLeaveWhatAdditionsOneAfterAnotherLeave) {
    using testing_support::CrLf;
    const std::string airbase = "\t\t\t<Airbase ID=\"K1\" Lat=\"N1*0'0.0000\" Lon=\"E1*0'0.0000\"/>";
    // The layouts differ in where an addition can go: blocks of their own lines, shared lines, LF
    // ends, no countries at all, a country inside another. The city Nice is an empty element, and
    // one list is not well-formed, so refusals are compared too.
    const std::string texts[] = {
        CrLf({"<Locations>", "\t<Country Name=\"France\">", "\t\t<City Name=\"Paris\">", airbase,
              "\t\t</City>", "\t<City Name=\"Nice\"/>", "\t</Country>", "\t<Country Name=\"Nowhere\">",
              "\t</Country>", "</Locations>"}),
        // End tags sharing lines.
        CrLf({"<Locations><Country Name=\"France\"><City Name=\"Paris\">" + airbase + "</City></Country>",
              "\t<Country Name=\"Spain\">", "\t\t<City Name=\"Madrid\">\t\t</City>\t</Country></Locations>"}),
        // LF ends, then CR LF from the first addition on.
        "<Locations>\n<Country Name=\"France\">\n<City Name=\"Paris\">\n" + airbase + "\n</City>\n</Country>\n</Locations>\n",
        CrLf({"<Locations>", "</Locations>"}),
        CrLf({"<Locations>", "\t<Country Name=\"France\">"}),  // not well-formed
        // Blocks within blocks.
        CrLf({"<Locations>", "<Country Name=\"France\">", "<Country Name=\"Spain\">", "<City Name=\"Paris\">",
              "</City>", "</Country>", "</Country>", "</Locations>"}),
    };
    struct Addition {
        std::string country, town, id;
    };
    // The order matters. IDs come back in the same town (A1, A4) or are already listed (K1), names
    // return in other letter case, and later additions need blocks that earlier ones made, so a
    // held addition has to be visible to those after it.
    const std::vector<Addition> additions = {
        {"France", "Paris", "A1"},  {"France", "Lille", "A2"}, {"Spain", "Madrid", "A3"},
        {"Germany", "Berlin", "A4"}, {"FRANCE", "paris", "A5"}, {"Germany", "Berlin", "A6"},
        {"germany", "Bonn", "A7"},  {"France", "Lille", "A8"}, {"France", "Nice", "A9"},
        {"France", "Paris", "K1"},  {"Fr<a>nce", "P&ris", "A\"10"}, {"France", "Paris", "A1"},
        {"Spain", "Madrid", "A11"}, {"Nowhere", "Nothing", "A12"}, {"Germany", "Berlin", "A4"},
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // Held to the end, and with the text asked for halfway and a removal.
        for (int variant = 0; variant < 2; ++variant) {
            QuickCombatEdit edit(text);
            std::string fresh = text;
            std::vector<std::string> outcomes, freshOutcomes;
            for (std::size_t i = 0; i < additions.size(); ++i) {
                const Addition& a = additions[i];
                // The reasons are gathered instead of plain success, so a refusal must also be
                // worded as in the fresh edit.
                outcomes.push_back(edit.Add(a.country, a.town, a.id, "CFS3Europe", 48.5, 2.25).reason());
                freshOutcomes.push_back(
                    AddQCLocationText(fresh, a.country, a.town, a.id, "CFS3Europe", 48.5, 2.25).reason());
                // After the seventh addition the second variant asks for the text, which must
                // already contain the additions held so far. It then removes A4, which the last
                // entry of the table adds again.
                if (variant == 1 && i == 6) {
                    EXPECT_EQ(edit.Text(), fresh);
                    EXPECT_EQ(edit.RemoveLocation("Berlin", "A4").reason(), RemoveQCLocationText(fresh, "Berlin", "A4").reason());
                }
                // A1 and K1 are counted after each addition even when something else was added,
                // which shows a count that an unrelated edit disturbed.
                for (const std::string& id : {std::string("A1"), std::string("K1"), a.id}) {
                    int lines = 0;
                    for (std::size_t at = 0; at < fresh.size();) {
                        // A last line without a line end gives npos, which min turns into the size
                        // of the text; the next start is then past the end and the loop stops.
                        std::size_t lf = std::min(fresh.find('\n', at), fresh.size());
                        std::string line = fresh.substr(at, lf - at);
                        if (!line.empty() && line.back() == '\r') line.pop_back();
                        // AirbaseId returns the value as it stands in the line, so the ID is
                        // escaped before the comparison: A"10 is found as A&quot;10. A line
                        // without an airbase gives no value and matches nothing.
                        lines += AirbaseId(line) == XmlEscape(id) ? 1 : 0;
                        at = lf + 1;
                    }
                    // Asked while additions may still be held back, so the count has to include
                    // them. In the first variant the text itself is not requested before the end.
                    EXPECT_EQ(edit.AirbaseLines(id), lines) << id << " after " << a.id;
                }
            }
            EXPECT_EQ(outcomes, freshOutcomes);
            EXPECT_EQ(edit.Text(), fresh);
        }
    }
}

TEST(QuickCombatEditTest, EditsKeepingTheParseLeaveWhatFreshEditsLeave) {
    using testing_support::CrLf;
    const std::string airbase = "\t\t\t<Airbase ID=\"K1\" Lat=\"N1*0'0.0000\" Lon=\"E1*0'0.0000\"/>";
    const std::string texts[] = {
        CrLf({"<Locations>", "\t<Country Name=\"France\">", "\t\t<City Name=\"Paris\">", airbase,
              "\t\t</City>", "\t</Country>", "\t<Country Name=\"Nowhere\">", "\t</Country>",
              "</Locations>"}),
        // LF ends, no last line end, elements sharing lines, a comment, case.
        "<?xml version=\"1.0\"?>\n<locations><!-- c -->\n<COUNTRY name=\"France\"><City Name=\"Paris\">" +
            airbase + "</City></COUNTRY>\n<Country Name=\"Spain\">\n<City Name=\"Madrid\"/>\n</Country>\n</locations>",
        CrLf({"<Locations>", "</Locations>"}),
        "<Locations>\n\t<Country Name=\"France\">\n\n\t</Country>\n</Locations>\n",
        "<Locations><Country Name=\"France\">",  // not well-formed: every edit refused
    };
    struct Edit {
        // The kind decides which of the texts below are used: an addition takes all three,
        // RemoveLocation town and ID, RemoveAirbase the ID alone, RemoveCountry the country alone.
        // The others are left empty.
        enum { Add, RemoveLocation, RemoveAirbase, RemoveCountry } kind;
        std::string country, town, id;
    };
    // The edits build on one another. A1 is removed by town and then again by ID, when nothing is
    // left to find; France is asked for while it still has a city; Germany goes once Berlin has
    // lost its airbase. The final addition comes after the removals, so it meets whatever blocks
    // they left.
    const std::vector<Edit> edits = {
        {Edit::Add, "France", "Paris", "A1"},       {Edit::Add, "France", "Lille", "A2"},
        {Edit::Add, "Spain", "Madrid", "A3"},       {Edit::Add, "Germany", "Berlin", "A4"},
        {Edit::Add, "France", "Paris", "K1"},       {Edit::RemoveLocation, "", "Paris", "A1"},
        {Edit::RemoveAirbase, "", "", "A1"},        {Edit::RemoveCountry, "France", "", ""},
        {Edit::RemoveLocation, "", "Lille", "A2"},  {Edit::RemoveAirbase, "", "", "A2"},
        {Edit::RemoveCountry, "France", "", ""},    {Edit::RemoveLocation, "", "Berlin", "A4"},
        {Edit::RemoveCountry, "Germany", "", ""},   {Edit::RemoveCountry, "Nowhere", "", ""},
        {Edit::RemoveAirbase, "", "", "K1"},        {Edit::Add, "Fr<a>nce", "P&ris", "A\"5"},
        {Edit::RemoveLocation, "", "Paris", "K1"},  {Edit::RemoveCountry, "France", "", ""},
        {Edit::Add, "France", "Paris", "A6"},
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        // One object serves the whole sequence, while fresh is parsed anew by each function. A
        // stale position left by one edit would show in the next.
        QuickCombatEdit edit(text);
        std::string fresh = text;
        for (const Edit& e : edits) {
            SCOPED_TRACE(e.country + "/" + e.town + "/" + e.id);
            Status kept, anew;
            switch (e.kind) {
                case Edit::Add:
                    kept = edit.Add(e.country, e.town, e.id, "CFS3Europe", 48.5, 2.25);
                    anew = AddQCLocationText(fresh, e.country, e.town, e.id, "CFS3Europe", 48.5, 2.25);
                    break;
                case Edit::RemoveLocation:
                    kept = edit.RemoveLocation(e.town, e.id);
                    anew = RemoveQCLocationText(fresh, e.town, e.id);
                    break;
                case Edit::RemoveAirbase:
                    kept = edit.RemoveAirbase(e.id);
                    anew = RemoveQCAirbaseText(fresh, e.id);
                    break;
                case Edit::RemoveCountry:
                    kept = edit.RemoveCountry(e.country);
                    anew = RemoveQCCountryText(fresh, e.country);
                    break;
            }
            EXPECT_EQ(kept.ok(), anew.ok());
            EXPECT_EQ(kept.reason(), anew.reason());
            // Compared after each edit and not just at the end, so the trace names the edit at
            // which the two part.
            EXPECT_EQ(edit.Text(), fresh);
        }
    }
}

}  // namespace
}  // namespace layer

namespace layer {
namespace {

// A layout patched where whole elements were taken out and put in is the
// layout a fresh parse of the edited text gives; a splice that cuts a tag or
// an element is refused, so that the text is parsed anew.
TEST(XmlLayoutTest, ResplicedLayoutIsTheFreshParseOfTheEditedText) {
    const std::string text =
        "<?xml version=\"1.0\"?>\r\n<Locations><!-- c -->\r\n\t<Country Name=\"A\">\r\n"
        "\t\t<City Name=\"B\">\r\n\t\t\t<Airbase ID=\"X\"/>\r\n\t\t</City>\r\n\t</Country>\r\n</Locations>\r\n";
    XmlLayout before;
    ASSERT_TRUE(before.Parse(text).ok());
    const std::size_t city = text.find("\t\t<City"), cityEnd = text.find("\t</Country>");
    const std::size_t airbase = text.find("\t\t\t<Airbase"), airbaseEnd = text.find("\t\t</City>");
    // The country's end line is 13 bytes long: a tab, ten characters of tag, CR and LF. countryEnd
    // + 13 is therefore the start of the line after it, where a second country is put in.
    const std::size_t countryEnd = text.find("\t</Country>");
    struct Case {
        const char* what;
        std::vector<XmlSplice> splices;
        bool patched;
    };
    // Offsets refer to the text before any splice. city - 2 takes in the CR LF ahead of the city,
    // which the splice puts back. Among the refused cases, the range from city to airbaseEnd takes
    // the start tag and leaves its end tag, and airbase + 5 begins after three tabs and two
    // characters of the tag.
    const std::vector<Case> cases = {
        {"a line put in", {{airbaseEnd, airbaseEnd, "\t\t\t<Airbase ID=\"Y\"/>\r\n"}}, true},
        {"an element taken out", {{airbase, airbaseEnd, ""}}, true},
        {"a city replaced and a country added",
         {{city, cityEnd, "\t\t<City Name=\"C\">\r\n\t\t</City>\r\n"},
          {countryEnd + 13, countryEnd + 13, "\t<Country Name=\"D\"><City Name=\"E\"/></Country>\r\n"}},
         true},
        {"an element with its text around it", {{city - 2, cityEnd, "\r\n"}}, true},
        {"a start tag without its end", {{city, airbaseEnd, ""}}, false},
        {"half a tag", {{airbase + 5, airbaseEnd, ""}}, false},
        {"an end tag put in alone", {{airbaseEnd, airbaseEnd, "</City>"}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string edited;
        std::size_t at = 0;
        // Builds the edited text by copying the stretch before a splice, then its new text, and
        // going on from its old end. The splices must be in ascending order without overlap, or
        // s.begin - at would wrap round.
        for (const XmlSplice& s : c.splices) {
            edited.append(text, at, s.begin - at);
            edited.append(s.text);
            at = s.end;
        }
        edited.append(text, at);
        XmlLayout patched, fresh;
        EXPECT_EQ(patched.Resplice(before, c.splices, edited), c.patched);
        // A refused splice leaves nothing to compare, and some of those edited texts are not
        // well-formed, so they are not parsed.
        if (!c.patched) continue;
        ASSERT_TRUE(fresh.Parse(edited).ok());
        // Stops the test when the counts differ, because the loop indexes both lists with the same
        // number.
        ASSERT_EQ(patched.Tags().size(), fresh.Tags().size());
        for (std::size_t i = 0; i < fresh.Tags().size(); ++i) {
            const XmlTag &p = patched.Tags()[i], &f = fresh.Tags()[i];
            EXPECT_EQ(p.kind, f.kind) << i;
            EXPECT_EQ(p.begin, f.begin) << i;
            EXPECT_EQ(p.end, f.end) << i;
            EXPECT_EQ(p.name, f.name) << i;
            // The views point into the text of their own layout, so the position within fresh is
            // carried over to the start of patched before the addresses are compared.
            EXPECT_EQ(p.text.data(), f.text.data() - fresh.Text().data() + patched.Text().data()) << i;
            // Only start and end tags have a partner; for other kinds match is not compared.
            if (f.kind == XmlTag::Kind::Start || f.kind == XmlTag::Kind::End) EXPECT_EQ(p.match, f.match) << i;
        }
        // The first, middle and last byte: line numbers must also be right behind a splice that
        // added or took away lines.
        for (std::size_t offset : {std::size_t{0}, edited.size() / 2, edited.size() - 1})
            EXPECT_EQ(patched.LineOf(offset), fresh.LineOf(offset));
    }
}

}  // namespace
}  // namespace layer
