/*
 * Converts an airbase layout from facility XML to APT text and back, line by line. Going out, each
 * unit or plane line becomes a POLY3D block and each route a ROUTE block, while facility lines go
 * to the side file. Coming back, WalkApt finds the blocks, picks values by counting lines and
 * hands them to a visitor. It walks the same text twice, because the XML has units, ground plane
 * and routes in separate sections. The block writers and WalkApt must therefore agree on the order
 * of lines within a block.
 */
#include "layer/apt.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "layer/text_fields.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace layer {
namespace {

// One row serves both directions: XmlToApt goes from xmlName to aptType, RouteLineFor from aptType
// to routeLine. A route therefore comes back with the fixed opening line of its row, whatever
// other attributes it had.
struct RouteType {
    const char* xmlName;    // prefix of the XML route name, letter case ignored
    const char* aptType;    // the APT type word
    const char* routeLine;  // the XML route line written back
};

// Both searches compare beginnings and take the first match. No xmlName or aptType here begins
// with another one, so the order of rows does not matter; a new row that breaks this would make it
// matter.
constexpr RouteType kRouteTypes[] = {
    {"minor_road", "FS2KMINOR", "\t\t<Route Name=\"minor_road\" Type=\"Road\">"},
    {"major_road", "FS2KMAJOR", "\t\t<Route Name=\"major_road\" Type=\"Road\">"},
    {"runway_path", "FS2KRAIL", "\t\t<Route Name=\"runway_path\" Type=\"NoType\">"},
    {"taxi_path", "FS2KRIVER", "\t\t<Route Name=\"taxi_path\" Type=\"NoType\">"},
    {"railroad", "ROUTE", "\t\t<Route Name=\"railroad\" Type=\"NoType\">"},
};

// None of these lines begins with POLY3D, ROUTE or FIN, so WalkApt passes over the header without
// counting it.
const char* const kAptHeader[] = {
    "GENERAL",
    "-ECHELLE =  1 CM",
    "-AUTEUR =",
    "-COMPATIBLE =",
    "-RANGE =  30 KM",
    "-COMMENT1 =",
    "",
    "REFERENCE",
    "-LATITUDE =  N 0 D 0 M 0 S",
    "-LONGITUDE =  W 0 D 0 M 0 S",
    "-COMMENT =",
    "",
    "SCENE",
    "-NOM =  New_scenery",
    "-ALTITUDE =  0 M",
    "-CORMAG =  0 D",
    "-PAYSAGE =  80 5 0.25",
    "-COMMENT =",
    "-EXCLUSION =",
    "",
};

// AptToXml falls back on this when the side file is missing or holds no facility line. The plane
// below is used when neither the side file nor an airbase_texture block gives one.
constexpr const char* kDefaultFacility =
    "<Facility Type=\"Airbase\" Flags=\"isAirbase\" OuterDistance=\"10001\">";
constexpr const char* kDefaultPlane =
    "\t\t<Plane Position=\"0.00 0.00\" Angle=\"0.00\" Size=\"2200 2200\"/>";

// substr stops at the end of the line, so a line shorter than the prefix simply compares unequal.
bool StartsWith(std::string_view line, std::string_view prefix) {
    return line.substr(0, prefix.size()) == prefix;
}

// x and y of a position value "x y"; without a blank, y is 0.
std::pair<double, double> Position(const std::string& value) {
    const double x = platform::ParseDouble(value.c_str());
    // In "120.50 -30.00" the blank is character 6, so y is read from character 7.
    const std::size_t blank = value.find(' ');
    const double y =
        blank == std::string::npos ? 0.0 : platform::ParseDouble(value.c_str() + blank + 1);
    return {x, y};
}

// ------------------------------------------------------------ XML to APT

bool WriteObjectBlock(platform::TextWriter& apt, const std::string& xmlLine, int n, double x,
                      double y, const std::string& typeLine, const std::string& tailleLine,
                      double angle) {
    // WalkApt reads the eight lines after POLY3D and takes the first, second, third, seventh and
    // eighth: x, y, type, size and angle. A line added or moved before the orientation would shift
    // these values. The leading ";;" keeps the copied XML line from being taken for the start of a
    // block.
    const std::string lines[] = {
        ";;" + xmlLine,
        platform::FormatC("POLY3D %d", n),
        platform::FormatC("-POSX =  %f", x),
        platform::FormatC("-POSY =  %f", y),
        typeLine,
        "-LONGUEUR =",
        "-LARGEUR =",
        "-HAUTEUR =  0 M 0 M",
        tailleLine,
        platform::FormatC("-ORIENTATION =  %f", angle),
        "-COULEUR =",
        "-RANGE =  3000 M",
        "-ALTITUDE =  0 M",
        "-DETAIL =  NORMAL",
        "-COMMENT =",
        "-PARAM =",
        "",
    };
    for (const std::string& line : lines) {
        if (!apt.Line(line)) return false;
    }
    return true;
}

bool WriteRouteBlock(platform::TextWriter& apt, const std::string& xmlLine, int m,
                     const std::string& type,
                     const std::vector<std::pair<double, double>>& points) {
    // WalkApt reads twelve lines after ROUTE: the third is the type, the twelfth is -MAX. That
    // count tells it how many point lines follow, so it must match the points written below.
    const std::string head[] = {
        ";;" + xmlLine,
        "",
        platform::FormatC("ROUTE %d", m),
        "-COULEUR = ",
        "-LARGEUR =  10 M",
        "-TYPE = " + type,
        "-POLY3D =",
        "-DISTANCE =",
        "-ESPACEMENT =",
        "-RANGE =  40 KM",
        "-VRANGE =",
        "-LAYER =",
        "-DETAIL =  VERYSPARSE",
        "-COMMENT =",
        platform::FormatC("-MAX = %d", static_cast<int>(points.size())),
    };
    for (const std::string& line : head) {
        if (!apt.Line(line)) return false;
    }
    int number = 0;
    for (const auto& [x, y] : points) {
        if (!apt.Line(platform::FormatC("-POINT = %d %0.2f %0.2f", ++number, x, y))) return false;
    }
    return apt.Line("");
}

// Brings a negative angle into the range of a full circle, which WalkApt undoes for angles above
// 180: -90 is written as 270 and read back as -90. One turn is added at most, so -400 becomes -40.
double XmlAngle(const std::string& value) {
    double angle = platform::ParseDouble(value.c_str());
    if (angle < 0) angle += 360;
    return angle;
}

// ------------------------------------------------------------ APT to XML

// The number after the line's equals sign; without one, the number that
// begins at character `fixed`.
double NumberAfterEquals(const std::string& line, std::size_t fixed) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) return platform::ParseDouble(line.c_str() + eq + 1);
    // A line that ends before the fixed column gives 0 rather than a read past its end.
    return fixed < line.size() ? platform::ParseDouble(line.c_str() + fixed) : 0.0;
}

int IntegerAfterEquals(const std::string& line, std::size_t fixed) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) return platform::ParseInt(line.c_str() + eq + 1);
    return fixed < line.size() ? platform::ParseInt(line.c_str() + fixed) : 0;
}

// x and y of a point line "-POINT = <number> <x> <y>": the coordinates follow
// the point number, however many digits it has.
std::pair<double, double> PointOf(const std::string& line, int index) {
    const std::size_t eq = line.find('=');
    const char* p;
    if (eq != std::string::npos) {
        p = line.c_str() + eq + 1;
        std::size_t used = 0;
        // Parsed only to learn its length: in "-POINT = 12 3.50 -4.00" the pointer then stands
        // behind the 12, and x and y follow.
        platform::ParseDouble(p, &used);  // the point number
        p += used;
    } else {
        // Without an equals sign: at the fixed column of the two-blank form.
        const std::size_t at = index < 10 ? 12 : 13;
        if (at >= line.size()) return {0.0, 0.0};
        p = line.c_str() + at;
    }
    std::size_t used = 0;
    const double x = platform::ParseDouble(p, &used);
    const double y = platform::ParseDouble(p + used);
    return {x, y};
}

// The XML route line for an APT type line, or nothing for an unknown type.
const char* RouteLineFor(const std::string& typeLine) {
    // Blanks after the equals sign are skipped, so "-TYPE = FS2KRAIL" and the same line with two
    // blanks both lead to the runway_path line.
    constexpr std::string_view kType = "-TYPE =";
    if (!StartsWith(typeLine, kType)) return nullptr;
    std::string_view type = std::string_view(typeLine).substr(kType.size());
    while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
    for (const RouteType& t : kRouteTypes) {
        if (StartsWith(type, t.aptType)) return t.routeLine;
    }
    return nullptr;
}

// The object name of a block's type line: after its last backslash (without
// one, from its second character), up to the next point, blank or line end.
std::string BlockName(const std::string& typeLine) {
    // "-TYPE =  @CFS3\hangar.api 1 8 2" gives hangar, the part that XmlToApt put between the
    // backslash and the point. A name that itself holds a point or a blank is cut off there.
    const std::size_t slash = typeLine.rfind('\\');
    const std::size_t start = slash == std::string::npos ? 1 : slash + 1;
    if (start >= typeLine.size()) return {};
    const std::size_t end = typeLine.find_first_of(". \t\r\n", start);
    return typeLine.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

struct AptObject {
    std::string name;
    double x = 0, y = 0, taille = 0, angle = 0;
};

// Walks the blocks of an APT text. A block cut off by the end of the text
// before its last fixed line is dropped; a route whose points are cut off
// keeps the points that are there.
class AptVisitor {
  public:
    // Each call returns whether to go on: false stops the walk and becomes the result of WalkApt.
    // The defaults accept and ignore, so a visitor overrides only the blocks it wants.
    virtual ~AptVisitor() = default;
    virtual bool Object(const AptObject&) { return true; }
    virtual bool RouteStart(const char* /*routeLine or null*/) { return true; }
    virtual bool Point(double, double) { return true; }
    virtual bool RouteEnd() { return true; }
};

// Starts from the beginning at each call, because AptToXml walks the same open file twice. The
// result is false only when the seek fails or the visitor stops the walk; FIN, the end of the text
// and a block that is cut off all end it with true.
bool WalkApt(platform::InFile& in, AptVisitor& visitor) {
    if (!in.Seek(0)) return false;
    std::string line;
    while (in.ReadLine(line)) {
        if (StartsWith(line, "FIN")) break;
        if (StartsWith(line, "POLY3D")) {
            std::string l[8];
            for (std::string& s : l) {
                if (!in.ReadLine(s)) return true;
            }
            AptObject o;
            o.x = NumberAfterEquals(l[0], 9);
            o.y = NumberAfterEquals(l[1], 9);
            o.name = BlockName(l[2]);
            o.taille = NumberAfterEquals(l[6], 11);
            o.angle = NumberAfterEquals(l[7], 16);
            if (o.angle > 180) o.angle -= 360;
            if (!visitor.Object(o)) return false;
        } else if (StartsWith(line, "ROUTE")) {
            std::string l[12];
            for (std::string& s : l) {
                if (!in.ReadLine(s)) return true;
            }
            if (!visitor.RouteStart(RouteLineFor(l[2]))) return false;
            const int count = IntegerAfterEquals(l[11], 8);
            std::string point;
            // The count is tested before the line is read, so the line after the last point is
            // left for the outer loop. RouteEnd follows even when the points run out early, which
            // gives the route its closing line.
            for (int i = 1; i <= count && in.ReadLine(point); ++i) {
                const auto [x, y] = PointOf(point, i);
                if (!visitor.Point(x, y)) return false;
            }
            if (!visitor.RouteEnd()) return false;
        }
    }
    return true;
}

// Undoes the factor 0.01 that XmlToApt applies to a plane's size, so 22.00 becomes 2200; a
// fraction is cut off. Values outside the range of int are clamped and NaN gives 0, because
// converting them directly is undefined in C++.
int Size(double taille) {
    const double v = taille * 100;
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    // Written as a difference because 2147483648 on its own does not fit an int.
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// First pass: the units, and the ground plane of the last airbase_texture block.
class UnitWriter : public AptVisitor {
  public:
    // The plane string belongs to AptToXml and already holds the side file's line or the default;
    // it keeps that value when no airbase_texture block turns up.
    UnitWriter(platform::TextWriter& xml, std::string& plane) : xml_(xml), plane_(plane) {}
    bool Object(const AptObject& o) override {
        // The ground plane has its own section after the units, so its line is only kept here and
        // written by AptToXml once this pass is over. A later block overwrites an earlier one.
        if (platform::EqualsNoCase(o.name, "airbase_texture")) {
            // The block carries a single size, which serves as both width and height.
            const int size = Size(o.taille);
            plane_ = platform::FormatC(
                "\t\t<Plane Position=\"%0.2f %0.2f\" Angle=\"%0.2f\" Size=\"%d %d\"/>", o.x, o.y,
                o.angle, size, size);
            return true;
        }
        return xml_.Line(
            "\t\t<Unit Type=\"" + o.name +
            platform::FormatC("\" Position=\"%0.2f %0.2f\" Angle=\"%0.2f\"/>", o.x, o.y, o.angle));
    }

  private:
    platform::TextWriter& xml_;
    std::string& plane_;
};

// Second pass: the routes.
class RouteWriter : public AptVisitor {
  public:
    explicit RouteWriter(platform::TextWriter& xml) : xml_(xml) {}
    bool RouteStart(const char* routeLine) override { return !routeLine || xml_.Line(routeLine); }
    bool Point(double x, double y) override {
        return xml_.Line(platform::FormatC("\t\t\t<Point Position=\"%0.2f %0.2f\"/>", x, y));
    }
    bool RouteEnd() override { return xml_.Line("\t\t</Route>"); }

  private:
    platform::TextWriter& xml_;
};

}  // namespace

// Both outputs are opened before the XML is read and committed only after the last line was
// written, so an early error returns with neither committed.
Status XmlToApt(std::string_view xmlPath, std::string_view aptPath) {
    const std::string xmlShown = platform::ResolvePath(xmlPath).string();
    const std::string aptShown = platform::ResolvePath(aptPath).string();
    platform::InFile xml;
    if (!xml.Open(platform::ResolvePath(xmlPath)))
        return Status::Error(ErrorCode::Unreadable, xmlShown, "cannot be opened");
    platform::AtomicWriter aptFile;
    if (!aptFile.Open(platform::ResolvePath(aptPath)))
        return Status::Error(ErrorCode::WriteFailed, aptShown, "cannot be created");
    platform::AtomicWriter sideFile;
    if (!sideFile.Open(platform::ResolvePath(std::string(aptPath) + "X")))
        return Status::Error(ErrorCode::WriteFailed, aptShown + "X", "cannot be created");
    platform::TextWriter apt(aptFile), side(sideFile);

    bool ok = true;
    // Once ok is false no further line is written; the loop below stops for the same reason.
    for (const char* line : kAptHeader) ok = ok && apt.Line(line);

    // Units and planes share the numbering of POLY3D blocks, while routes are counted on their
    // own.
    int n = 1, m = 1;
    std::string line;
    std::optional<std::string> pending;  // a line that ended a route's points
    // A held line is taken before a new one is read, so the line that ended a route is neither
    // lost nor handled out of order.
    while (ok && (pending || xml.ReadLine(line))) {
        if (pending) {
            line = std::move(*pending);
            pending.reset();
        }
        if (StartsWithNoCase(line, "<Facility")) {
            ok = side.Line("FACILITY") && side.Line(line) && side.Line("");
        } else if (StartsWithNoCase(line, "<Unit Type=")) {
            // Values are picked by their place in the line: 1 is the type, 2 the position, 3 the
            // angle. Attributes in another order would be mistaken for one another.
            const auto [x, y] = Position(GetAttrValue(line, 2));
            ok = WriteObjectBlock(apt, line, n++, x, y,
                                  "-TYPE =  @CFS3\\" + GetAttrValue(line, 1) + ".api 1 8 2",
                                  "-TAILLE =  1", XmlAngle(GetAttrValue(line, 3)));
        } else if (StartsWithNoCase(line, "<Route Name=")) {
            const std::string name = GetAttrValue(line, 1);
            std::string type;
            for (const RouteType& t : kRouteTypes) {
                if (StartsWithNoCase(name, t.xmlName)) {
                    type = t.aptType;
                    break;
                }
            }
            // Every point of the route; the closing line ends the list, and
            // any other line ends it too and is handled in its own right.
            std::vector<std::pair<double, double>> points;
            std::string next;
            while (xml.ReadLine(next)) {
                if (StartsWithNoCase(next, "</Route>")) break;
                if (!StartsWithNoCase(next, "<Point")) {
                    // For example, a route without </Route> that is followed by a <Unit line: the
                    // unit line waits here and becomes its own block in the next turn of the outer
                    // loop.
                    pending = std::move(next);
                    break;
                }
                points.push_back(Position(GetAttrValue(next, 1)));
            }
            ok = WriteRouteBlock(apt, line, m++, type, points);
        } else if (StartsWithNoCase(line, "<Plane Position=")) {
            const auto [x, y] = Position(GetAttrValue(line, 1));
            // Only the first number of the size is used: "2200 2200" gives 22.00.
            const double taille = platform::ParseDouble(GetAttrValue(line, 3).c_str()) * 0.01;
            ok = WriteObjectBlock(apt, line, n++, x, y, "-TYPE =  @CFS3\\airbase_texture.api 1 8 2",
                                  platform::FormatC("-TAILLE =  %0.2f", taille),
                                  XmlAngle(GetAttrValue(line, 2)));
        }
    }
    ok = ok && apt.Line("") && apt.Line("FIN");
    if (!ok) return Status::Error(ErrorCode::WriteFailed, aptShown, "cannot be written");
    // The side file is committed first, so new APT text takes its place only when its side file is
    // already there.
    if (!sideFile.Commit()) return Status::Error(ErrorCode::WriteFailed, aptShown + "X", "cannot be written");
    if (!aptFile.Commit()) return Status::Error(ErrorCode::WriteFailed, aptShown, "cannot be written");
    return Status::Ok();
}

Status AptToXml(std::string_view aptPath, std::string_view xmlPath) {
    const std::string aptShown = platform::ResolvePath(aptPath).string();
    const std::string xmlShown = platform::ResolvePath(xmlPath).string();
    std::string facility = kDefaultFacility;
    std::string plane = kDefaultPlane;
    {
        // A missing side file is no error: the loop does not run and the defaults stay. When
        // several lines match, the last one counts.
        platform::InFile side(platform::ResolvePath(std::string(aptPath) + "X"));
        std::string line;
        while (side.IsOpen() && side.ReadLine(line)) {
            if (StartsWithNoCase(line, "<Facility")) facility = line;
            if (StartsWithNoCase(line, "<Plane Pos")) plane = line;
        }
    }

    platform::InFile apt(platform::ResolvePath(aptPath));
    if (!apt.IsOpen()) return Status::Error(ErrorCode::Unreadable, aptShown, "cannot be opened");
    platform::AtomicWriter xmlFile;
    if (!xmlFile.Open(platform::ResolvePath(xmlPath)))
        return Status::Error(ErrorCode::WriteFailed, xmlShown, "cannot be created");
    platform::TextWriter xml(xmlFile);

    UnitWriter units(xml, plane);
    RouteWriter routes(xml);
    // The chain runs from left to right and stops at the first failure. The plane must be written
    // after the first walk, which may replace it; written earlier, it would still be the side
    // file's line or the default.
    bool ok = xml.Line(facility) && xml.Line("\t\t<Units>") && WalkApt(apt, units) &&
              xml.Line("\t\t</Units>") && xml.Line("\t<GroundPlanes>") && xml.Line(plane) &&
              xml.Line("\t</GroundPlanes>") && xml.Line("\t<Routes>") && WalkApt(apt, routes) &&
              xml.Line("\t</Routes>") && xml.Line("</Facility>");
    if (!(ok && xmlFile.Commit())) return Status::Error(ErrorCode::WriteFailed, xmlShown, "cannot be written");
    return Status::Ok();
}

}  // namespace layer
