// Conflicts on the command line (verify, install) and export-geojson, on the
// demo folder with one planted addon 0.56 km from the default airbase
// Ashcombe (DEMO_ASHCOMBE, 51.12 -1.33).
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fstream>
#include <map>

#include "cli_runner.h"
#include "core/catalogue.h"
#include "support/planted_conflict.h"

namespace {

using cli_test::Has;

class SitesOnDemo : public cli_test::DemoGame {
protected:
    // The base class must run first, because it prepares the demo folder in game_ that the
    // conflict is then planted in.
    void SetUp() override {
        DemoGame::SetUp();
        testing_support::PlantConflict(game_);
    }
};

TEST_F(SitesOnDemo, VerifyListsAConflictWithBothNamesIdsAndTheDistance) {
    // The part that both forms of the finding share. While the addon is not installed it is a note
    // and the status stays 0; once installed it is a problem and the status becomes 1.
    const std::string line =
        "conflicts: " + game_.string() +
        "/global_layer/global_layer.csv: Planted Field (QV_PLANTED) is 0.56 km from Ashcombe "
        "(DEMO_ASHCOMBE)";
    auto r = Run({"verify"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;  // not installed: a note
    EXPECT_TRUE(Has(r.out, "note     " + line + " (when installed)")) << r.out;
    // The radius 0.5 is below the distance of 0.56 km, so the pair no longer conflicts. A radius
    // that is not a number is wrong usage, status 2.
    r = Run({"verify", "--conflict-radius", "0.5"});
    EXPECT_TRUE(Has(r.out, "ok       conflicts: ")) << r.out;
    EXPECT_EQ(Run({"verify", "--conflict-radius", "two"}).status, 2);

    // Installing it needs --allow-conflicts; installed, it is a problem.
    const auto before = Files();
    r = Run({"install", "QV_PLANTED"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "Planted Field (QV_PLANTED) is 0.56 km from Ashcombe (DEMO_ASHCOMBE)"))
        << r.err;
    EXPECT_TRUE(Has(r.err, "--allow-conflicts")) << r.err;
    EXPECT_EQ(Files(), before);
    // The smaller radius clears the conflict without --allow-conflicts. Being a dry run, it leaves
    // the entry uninstalled for the real install that follows.
    EXPECT_EQ(Run({"install", "--conflict-radius", "0.5", "--dry-run", "QV_PLANTED"}).status, 0);
    r = Run({"install", "--allow-conflicts", "QV_PLANTED"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Has(r.err, "warning: Planted Field (QV_PLANTED) is 0.56 km")) << r.err;
    r = Run({"verify"});
    EXPECT_EQ(r.status, 1);
    // The newline directly after the text rules out the ending "(when installed)", which belongs
    // to the note.
    EXPECT_TRUE(Has(r.out, "PROBLEM  " + line + "\n")) << r.out;
}

TEST_F(SitesOnDemo, EntriesOfOneCommandMeetEachOther) {
    quarvel::SceneryEntry twin;
    twin.title = twin.name = "Twin Field";
    twin.id = "QV_TWIN";
    twin.facility = "airbase_single_1";
    // Both coordinates match exactly, which makes the message speak of the same position instead
    // of giving a distance.
    twin.latitude = 51.125;  // the planted entry's position
    twin.longitude = -1.33;
    std::ofstream(game_ / "Quarvel" / "Twin.cfg", std::ios::binary)
        << quarvel::CatalogueText("Test", {twin});
    // Both entries lie 0.56 km from Ashcombe, outside the radius of 0.5, so the only conflict left
    // is the one between them. Neither is installed yet, so the check has to compare the entries
    // of the command with each other.
    const auto r = Run({"install", "--conflict-radius", "0.5", "QV_PLANTED", "QV_TWIN"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Has(r.err, "Twin Field (QV_TWIN) is at the same position as Planted Field "
                           "(QV_PLANTED)"))
        << r.err;
    // One refused entry stops the whole command.
    const auto list = Run({"list", "--installed", "--ids"});
    EXPECT_FALSE(Has(list.out, "QV_PLANTED"));
    EXPECT_FALSE(Has(list.out, "QV_TWIN"));
    EXPECT_EQ(Run({"install", "--conflict-radius", "0.5", "--allow-conflicts", "QV_PLANTED",
                   "QV_TWIN"}).status, 0);
}

TEST_F(SitesOnDemo, ExportGeoJsonIsAFeatureCollectionOfEverySite) {
    const std::filesystem::path file = dir_.path() / "layer.geojson";
    const auto r = Run({"export-geojson", file.string()});
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(Run({"export-geojson"}).out, text);  // the standard output gets the same

    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
    const QJsonObject root = doc.object();
    EXPECT_EQ(root["type"].toString(), "FeatureCollection");
    EXPECT_FALSE(root.contains("crs"));  // WGS 84 longitude, latitude only
    std::map<std::string, int> kinds;
    QJsonObject planted;
    for (const QJsonValue& value : root["features"].toArray()) {
        const QJsonObject f = value.toObject();
        ASSERT_EQ(f["type"].toString(), "Feature");
        const QJsonObject g = f["geometry"].toObject();
        ASSERT_EQ(g["type"].toString(), "Point");
        const QJsonArray position = g["coordinates"].toArray();
        // GeoJSON puts the longitude first, so position[0] is held to 180 and position[1] to 90.
        // Exactly two numbers means that no height is written.
        ASSERT_EQ(position.size(), 2);
        ASSERT_TRUE(position[0].isDouble() && position[1].isDouble());
        EXPECT_LE(std::abs(position[0].toDouble()), 180.0);
        EXPECT_LE(std::abs(position[1].toDouble()), 90.0);
        const QJsonObject p = f["properties"].toObject();
        // Kind and state form one key, such as "installed addon/installed", so the comparison of
        // the whole map below also fails on a combination that is not expected. The expected
        // counts add up to 26 features.
        ++kinds[p["kind"].toString().toStdString() + "/" + p["state"].toString().toStdString()];
        if (p["id"].toString() == "QV_PLANTED") {
            // Kept for the checks after the loop. If the entry were absent, the object would stay
            // empty and the title check would fail.
            planted = p;
            EXPECT_DOUBLE_EQ(position[0].toDouble(), -1.33);
            EXPECT_DOUBLE_EQ(position[1].toDouble(), 51.125);
        }
    }
    // The demo: four default airbases, two targets, one installed addon and
    // 18 + 1 planted catalogue entries not installed.
    EXPECT_EQ(kinds, (std::map<std::string, int>{{"default airbase/default", 4},
                                                  {"default target/default", 2},
                                                  {"installed addon/installed", 1},
                                                  {"catalogue entry/not installed", 19}}));
    EXPECT_EQ(planted["title"].toString(), "Planted Field");
    // The export ran without a radius option, so the conflict is judged by the default, which
    // takes in the 0.56 km to Ashcombe. The other site is given by its ID.
    EXPECT_TRUE(planted["conflict"].toBool());
    EXPECT_EQ(planted["conflictsWith"].toArray(), QJsonArray{"DEMO_ASHCOMBE"});
    EXPECT_EQ(planted["catalogueFile"].toString(), "Planted.cfg");
}

}  // namespace
