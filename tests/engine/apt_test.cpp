/*
 * Checks the conversion of facility layouts between XML and APT text in both directions, down to
 * the exact bytes written. A test writes its input into a fresh temporary folder, converts it and
 * compares the output with literal text, often sending the APT back to XML to show what a round
 * trip keeps and what it changes. The first test calls the exported functions of the loaded engine
 * library, while the others call XmlToApt and AptToXml directly. The facility line does not come
 * back from the APT text itself: it travels in a side file named like the APT with an X added, so
 * the two must stay together.
 */
#include "layer/apt.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "exports_test.h"
#include "platform/numbers.h"
#include "support/temp_dir.h"
#include "support/engine_result.h"

namespace layer {

using testing_support::ResultOf;
namespace {

namespace fs = std::filesystem;
using platform::FormatC;
using testing_support::ReadFile;
using testing_support::TempDir;

// Expected facility line when an APT has no side file next to it. The CRLF is part of the constant
// because the comparisons are byte for byte.
const char* const kDefaultFacility =
    "<Facility Type=\"Airbase\" Flags=\"isAirbase\" OuterDistance=\"10001\">\r\n";
// Expected plane when neither the APT text nor its side file gives one, so the GroundPlanes
// section still holds a line.
const char* const kDefaultPlane =
    "\t\t<Plane Position=\"0.00 0.00\" Angle=\"0.00\" Size=\"2200 2200\"/>\r\n";

// Builds the whole document AptToXml is expected to write: facility line, units, planes, routes,
// in that fixed order. The section tags stand even around nothing, and the arguments are pasted in
// unchanged, so they must bring their own tabs and CRLF ends.
std::string Xml(const std::string& facility, const std::string& units, const std::string& plane,
                const std::string& routes) {
    return facility + "\t\t<Units>\r\n" + units + "\t\t</Units>\r\n\t<GroundPlanes>\r\n" + plane +
           "\t</GroundPlanes>\r\n\t<Routes>\r\n" + routes + "\t</Routes>\r\n</Facility>\r\n";
}

// Point i of the long route counts from 0, while APT numbers points from 1. Point 100 in the file
// is therefore i = 99: x = -50 + 1.25 * 99 = 73.75 and y = 1000.37 - 0.75 * 99 = 926.12. No two
// points are equal, so a lost or repeated one shows.
std::pair<double, double> RoutePoint(int i) {
    return {-50.0 + 1.25 * i, 1000.37 - 0.75 * i};
}

// A negative angle gains 360 on the way to APT, and one above 180 loses 360 on the way back: -90
// becomes 270 and returns as -90.00, 180 stays as it is, and 180.5 returns as 180.5 - 360 =
// -179.50.
TEST(Apt, AnglesSizesAndNamesFollowBothDirections) {
    TempDir dir;
    // Must outlive toApt and toXml, because its destructor unloads the library that both function
    // pointers lead into.
    testing_support::LoadedEngine engine;
    auto toApt = engine.Bind<int(const char*, const char*)>("GSL_XML_APT");
    auto toXml = engine.Bind<int(const char*, const char*)>("GSL_APT_XML");
    dir.Write("base.xml",
              "<Facility Type=\"Target\" Flags=\"isTarget\" OuterDistance=\"5000\">\n"
              "\t<Units>\n"
              "\t\t<Unit Type=\"hangar\" Position=\"10.50 -20.25\" Angle=\"-90\"/>\n"
              "\t\t<Unit Type=\"tower\" Position=\"1 2\" Angle=\"180\"/>\n"
              "\t\t<Unit Type=\"fuel\" Position=\"3 4\" Angle=\"180.5\"/>\n"
              "\t</Units>\n"
              "\t<GroundPlanes>\n"
              "\t\t<Plane Position=\"5.00 6.00\" Angle=\"-90\" Size=\"2200 1800\"/>\n"
              "\t</GroundPlanes>\n"
              "</Facility>\n");
    const std::string apt = dir.Str("base.apt");
    ASSERT_EQ(toApt(dir.Str("base.xml").c_str(), apt.c_str()), 1);
    const std::string text = ReadFile(apt);
    // The fixed header ends directly at the ;; line of the first unit, which pins that nothing is
    // written between them.
    EXPECT_TRUE(
        text.starts_with("GENERAL\r\n-ECHELLE =  1 CM\r\n-AUTEUR =\r\n-COMPATIBLE =\r\n"
                         "-RANGE =  30 KM\r\n-COMMENT1 =\r\n\r\nREFERENCE\r\n"
                         "-LATITUDE =  N 0 D 0 M 0 S\r\n-LONGITUDE =  W 0 D 0 M 0 S\r\n"
                         "-COMMENT =\r\n\r\nSCENE\r\n-NOM =  New_scenery\r\n-ALTITUDE =  0 M\r\n"
                         "-CORMAG =  0 D\r\n-PAYSAGE =  80 5 0.25\r\n-COMMENT =\r\n"
                         "-EXCLUSION =\r\n\r\n;;\t\t<Unit Type=\"hangar\""));
    // An object block follows a ;; line holding its source XML, and the position is written with
    // six decimals.
    EXPECT_NE(text.find(";;\t\t<Unit Type=\"hangar\" Position=\"10.50 -20.25\" Angle=\"-90\"/>\r\n"
                        "POLY3D 1\r\n-POSX =  10.500000\r\n-POSY =  -20.250000\r\n"
                        "-TYPE =  @CFS3\\hangar.api 1 8 2\r\n-LONGUEUR =\r\n-LARGEUR =\r\n"
                        "-HAUTEUR =  0 M 0 M\r\n-TAILLE =  1\r\n-ORIENTATION =  270.000000\r\n"
                        "-COULEUR =\r\n-RANGE =  3000 M\r\n-ALTITUDE =  0 M\r\n"
                        "-DETAIL =  NORMAL\r\n-COMMENT =\r\n-PARAM =\r\n\r\n"),
              std::string::npos);
    // The plane continues the numbering after the three units, so it is POLY3D 4. Its size becomes
    // one scale, 2200 / 100 = 22.00, and the 1800 does not appear in the block.
    EXPECT_NE(text.find("POLY3D 4\r\n-POSX =  5.000000\r\n-POSY =  6.000000\r\n"
                        "-TYPE =  @CFS3\\airbase_texture.api 1 8 2\r\n-LONGUEUR =\r\n"
                        "-LARGEUR =\r\n-HAUTEUR =  0 M 0 M\r\n-TAILLE =  22.00\r\n"
                        "-ORIENTATION =  270.000000\r\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("-PARAM =\r\n\r\n\r\nFIN\r\n"));
    // The side file keeps the facility line as given apart from its line end, LF in the source and
    // CRLF here.
    EXPECT_EQ(
        ReadFile(apt + "X"),
        "FACILITY\r\n<Facility Type=\"Target\" Flags=\"isTarget\" OuterDistance=\"5000\">\r\n\r\n");

    ASSERT_EQ(toXml(apt.c_str(), dir.Str("back.xml").c_str()), 1);
    // The single scale gives both sides of the plane, so 2200 by 1800 returns as 2200 by 2200.
    // Numbers come back with two decimals even where the source had none.
    EXPECT_EQ(
        ReadFile(dir.path() / "back.xml"),
        Xml("<Facility Type=\"Target\" Flags=\"isTarget\" OuterDistance=\"5000\">\r\n",
            "\t\t<Unit Type=\"hangar\" Position=\"10.50 -20.25\" Angle=\"-90.00\"/>\r\n"
            "\t\t<Unit Type=\"tower\" Position=\"1.00 2.00\" Angle=\"180.00\"/>\r\n"
            "\t\t<Unit Type=\"fuel\" Position=\"3.00 4.00\" Angle=\"-179.50\"/>\r\n",
            "\t\t<Plane Position=\"5.00 6.00\" Angle=\"-90.00\" Size=\"2200 2200\"/>\r\n", ""));

    // Without its side file the APT text gives the default facility line.
    fs::remove(apt + "X");
    ASSERT_EQ(toXml(apt.c_str(), dir.Str("bare.xml").c_str()), 1);
    EXPECT_TRUE(ReadFile(dir.path() / "bare.xml").starts_with(kDefaultFacility));
}

// The 120 points take the route past one hundred, and the checks at points 100 and 120 show that
// numbering and values run on to the end. The second route shows that its block starts a new
// number and its own point list.
TEST(Apt, RoutesSurviveARoundTripWithMoreThanOneHundredPoints) {
    TempDir dir;
    std::string points, expectedPoints;
    for (int i = 0; i < 120; ++i) {
        const auto [x, y] = RoutePoint(i);
        points += FormatC("\t\t\t<Point Position=\"%0.2f %0.2f\"/>\n", x, y);
        // Differs from the source line just in its CRLF, since the input is written with LF and
        // the output is not.
        expectedPoints += FormatC("\t\t\t<Point Position=\"%0.2f %0.2f\"/>\r\n", x, y);
    }
    dir.Write("r.xml",
              "<Facility Type=\"Airbase\">\n\t<Routes>\n"
              "\t\t<Route Name=\"minor_road\" Type=\"Road\">\n" +
                  points +
                  "\t\t</Route>\n"
                  "\t\t<Route Name=\"taxi_path_2\" Type=\"NoType\">\n"
                  "\t\t\t<Point Position=\"7 8\"/>\n\t\t</Route>\n"
                  "\t</Routes>\n</Facility>\n");
    ASSERT_EQ(ResultOf(XmlToApt(dir.Str("r.xml"), dir.Str("r.apt"))), 1);
    const std::string apt = ReadFile(dir.path() / "r.apt");
    // The -MAX line states the number of points and stands before the first of them, so it has to
    // agree with the list that follows.
    EXPECT_NE(apt.find(";;\t\t<Route Name=\"minor_road\" Type=\"Road\">\r\n\r\nROUTE 1\r\n"
                       "-COULEUR = \r\n-LARGEUR =  10 M\r\n-TYPE = FS2KMINOR\r\n-POLY3D =\r\n"
                       "-DISTANCE =\r\n-ESPACEMENT =\r\n-RANGE =  40 KM\r\n-VRANGE =\r\n"
                       "-LAYER =\r\n-DETAIL =  VERYSPARSE\r\n-COMMENT =\r\n-MAX = 120\r\n"
                       "-POINT = 1 -50.00 1000.37\r\n"),
              std::string::npos);
    EXPECT_NE(apt.find("-POINT = 100 73.75 926.12\r\n"), std::string::npos);
    EXPECT_NE(apt.find("-POINT = 120 98.75 911.12\r\n\r\n"), std::string::npos);
    EXPECT_NE(apt.find("ROUTE 2\r\n"), std::string::npos);

    ASSERT_EQ(ResultOf(AptToXml(dir.Str("r.apt"), dir.Str("back.xml"))), 1);
    // The source has no plane, hence the default one. A route's name is chosen from its APT type,
    // so taxi_path_2 returns as plain taxi_path.
    EXPECT_EQ(ReadFile(dir.path() / "back.xml"),
              Xml("<Facility Type=\"Airbase\">\r\n", "", kDefaultPlane,
                  "\t\t<Route Name=\"minor_road\" Type=\"Road\">\r\n" + expectedPoints +
                      "\t\t</Route>\r\n\t\t<Route Name=\"taxi_path\" Type=\"NoType\">\r\n"
                      "\t\t\t<Point Position=\"7.00 8.00\"/>\r\n\t\t</Route>\r\n"));
}

// Feeds AptToXml hand-made APT text with two blanks after the equals sign, where XmlToApt writes
// one for -TYPE, -MAX and -POINT of a route. Both forms have to read alike. The same text is then
// cut at chosen places to show how much of an unfinished block survives.
TEST(Apt, TwoBlankFormReadsAndCutOffBlocksAreDropped) {
    TempDir dir;
    std::string routePoints, expectedPoints;
    for (int i = 1; i <= 12; ++i) {
        routePoints += FormatC("-POINT =  %d %0.2f %0.2f\n", i, i * 1.0, i * -2.5);
        expectedPoints += FormatC("\t\t\t<Point Position=\"%0.2f %0.2f\"/>\r\n", i * 1.0, i * -2.5);
    }
    const std::string route =
        "ROUTE 1\n-COULEUR =\n-LARGEUR =  10 M\n-TYPE =  FS2KRAIL\n-POLY3D =\n-DISTANCE =\n"
        "-ESPACEMENT =\n-RANGE =  40 KM\n-VRANGE =\n-LAYER =\n-DETAIL =  VERYSPARSE\n"
        "-COMMENT =\n-MAX =  12\n" +
        routePoints;
    // The type has neither the .api ending nor the numbers that XmlToApt adds after it, and still
    // has to read as a hangar.
    const std::string block =
        "POLY3D 1\n-POSX =  1.500000\n-POSY =  2.500000\n-TYPE =  @CFS3\\hangar\n-LONGUEUR =\n"
        "-LARGEUR =\n-HAUTEUR =  0 M 0 M\n-TAILLE =  1\n-ORIENTATION =  270.000000\n";
    const std::string unit =
        "\t\t<Unit Type=\"hangar\" Position=\"1.50 2.50\" Angle=\"-90.00\"/>\r\n";
    const std::string runway = "\t\t<Route Name=\"runway_path\" Type=\"NoType\">\r\n" +
                               expectedPoints + "\t\t</Route>\r\n";

    struct Case {
        const char* what;
        std::string apt;
        std::string xml;
    };
    // The cut block always comes last, as in a file that stops early. Sixty characters of the
    // object block end right after @CFS3\, before the type's name, so no unit is expected. Eighty
    // characters of the route end inside -ESPACEMENT, after its type but before -MAX, and the
    // whole route goes. Cut before point 3, the route announces 12 points but holds 2, and those 2
    // are kept and closed.
    const std::vector<Case> cases = {
        {"two-blank blocks", block + route + "FIN\n",
         Xml(kDefaultFacility, unit, kDefaultPlane, runway)},
        {"object block cut off", route + block.substr(0, 60),
         Xml(kDefaultFacility, "", kDefaultPlane, runway)},
        {"route cut before its count", block + route.substr(0, 80),
         Xml(kDefaultFacility, unit, kDefaultPlane, "")},
        {"points cut off", block + route.substr(0, route.find("-POINT =  3 ")),
         Xml(kDefaultFacility, unit, kDefaultPlane,
             "\t\t<Route Name=\"runway_path\" Type=\"NoType\">\r\n" +
                 expectedPoints.substr(0, expectedPoints.find("\t\t\t<Point Position=\"3.00")) +
                 "\t\t</Route>\r\n")},
        {"unknown route type",
         "ROUTE 1\n-COULEUR = \n-LARGEUR =  10 M\n-TYPE = \n-POLY3D =\n-DISTANCE =\n-ESPACEMENT =\n"
         "-RANGE =  40 KM\n-VRANGE =\n-LAYER =\n-DETAIL =  VERYSPARSE\n-COMMENT =\n-MAX = 1\n"
         "-POINT = 1 4.00 5.00\n\nFIN\n",
         Xml(kDefaultFacility, "", kDefaultPlane,
             "\t\t\t<Point Position=\"4.00 5.00\"/>\r\n\t\t</Route>\r\n")},
    };
    for (const Case& c : cases) {
        dir.Write("t.apt", c.apt);
        ASSERT_EQ(ResultOf(AptToXml(dir.Str("t.apt"), dir.Str("t.xml"))), 1) << c.what;
        EXPECT_EQ(ReadFile(dir.path() / "t.xml"), c.xml) << c.what;
    }
}

// The railroad route has no closing line, so the Unit line after its point has to end the route
// and also be converted itself. If it were used up as the end marker, the hangar would be lost.
TEST(Apt, EveryXmlLineIsHandledAfterARouteEndsWithoutItsClosingLine) {
    TempDir dir;
    dir.Write("t.xml",
              "<Facility Type=\"Airbase\">\n"
              "\t\t<Route Name=\"railroad\" Type=\"NoType\">\n"
              "\t\t\t<Point Position=\"1 2\"/>\n"
              "\t\t<Unit Type=\"hangar\" Position=\"3 4\" Angle=\"0\"/>\n"
              "\t\t<Route Name=\"creek\" Type=\"NoType\">\n"
              "\t\t</Route>\n"
              "</Facility>\n");
    ASSERT_EQ(ResultOf(XmlToApt(dir.Str("t.xml"), dir.Str("t.apt"))), 1);
    const std::string apt = ReadFile(dir.path() / "t.apt");
    EXPECT_NE(apt.find("-TYPE = ROUTE\r\n"), std::string::npos);
    EXPECT_NE(apt.find("-MAX = 1\r\n-POINT = 1 1.00 2.00\r\n\r\n"), std::string::npos);
    EXPECT_NE(apt.find("POLY3D 1\r\n-POSX =  3.000000\r\n"), std::string::npos);
    // The creek route gets a block of its own although it has no known type and no points; its
    // -MAX is 0.
    EXPECT_NE(apt.find("ROUTE 2\r\n-COULEUR = \r\n-LARGEUR =  10 M\r\n-TYPE = \r\n"),
              std::string::npos);
    EXPECT_NE(apt.find("-MAX = 0\r\n\r\n"), std::string::npos);

    ASSERT_EQ(ResultOf(AptToXml(dir.Str("t.apt"), dir.Str("back.xml"))), 1);
    // The last closing Route line belongs to creek: without a type its block gives no opening
    // line, but the closing one is still written.
    EXPECT_EQ(
        ReadFile(dir.path() / "back.xml"),
        Xml("<Facility Type=\"Airbase\">\r\n",
            "\t\t<Unit Type=\"hangar\" Position=\"3.00 4.00\" Angle=\"0.00\"/>\r\n", kDefaultPlane,
            "\t\t<Route Name=\"railroad\" Type=\"NoType\">\r\n"
            "\t\t\t<Point Position=\"1.00 2.00\"/>\r\n\t\t</Route>\r\n\t\t</Route>\r\n"));
}

// The APT here holds no objects, so both the facility line and the plane must come from the side
// file, the plane taking precedence over the default. The leading tab of the facility line is
// kept. The second half expects a result of 0 and no output file when a conversion cannot be
// completed.
TEST(Apt, SideFileSuppliesThePlaneAndFailuresWriteNothing) {
    TempDir dir;
    dir.Write("p.apt", "FIN\n");
    dir.Write("p.aptX",
              "FACILITY\n\t<Facility Type=\"Target\">\n\n"
              "\t\t<Plane Position=\"1.00 2.00\" Angle=\"3.00\" Size=\"900 900\"/>\n");
    ASSERT_EQ(ResultOf(AptToXml(dir.Str("p.apt"), dir.Str("p.xml"))), 1);
    EXPECT_EQ(ReadFile(dir.path() / "p.xml"),
              Xml("\t<Facility Type=\"Target\">\r\n", "",
                  "\t\t<Plane Position=\"1.00 2.00\" Angle=\"3.00\" Size=\"900 900\"/>\r\n", ""));

    dir.Write("f.xml", "<Facility Type=\"Airbase\">\n</Facility>\n");
    // The side file cannot be created: a folder stands at its path.
    fs::create_directory(dir.path() / "f.aptX");
    // The source is good and the APT path is free, so the blocked side file alone makes this fail,
    // and no APT may be left behind without its partner.
    EXPECT_EQ(ResultOf(XmlToApt(dir.Str("f.xml"), dir.Str("f.apt"))), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "f.apt"));
    EXPECT_EQ(ResultOf(XmlToApt(dir.Str("missing.xml"), dir.Str("g.apt"))), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "g.apt"));
    EXPECT_FALSE(fs::exists(dir.path() / "g.aptX"));
    EXPECT_EQ(ResultOf(AptToXml(dir.Str("missing.apt"), dir.Str("h.xml"))), 0);
    EXPECT_FALSE(fs::exists(dir.path() / "h.xml"));
}

}  // namespace
}  // namespace layer
