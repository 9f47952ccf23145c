/*
 * Turns the objects or the reference point of a layout into mission text. Lay2Mis and
 * WriteMissionHead both read a layout and share HeadLines for the player's part. They pass lines
 * through WriteLines to an atomic writer, which is committed only after the last line was
 * accepted. The two Extract functions put a gob through the work files first (gob, then layout)
 * and hand the layout to one of those writers. The player's id, the formation and the waypoint
 * path refer to each other by fixed numbers in the text, so a change to one has to be made in all
 * places.
 */
#include "layer/mission.h"

#include <cmath>
#include <string>
#include <vector>

#include "layer/gob_tile.h"
#include "layer/layout.h"
#include "layer/tile_library.h"
#include "layer/workfiles.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace layer {
namespace {

// HeadLines writes the same number as literal text in id= and unit_id_position.0=, so the three
// must change together.
constexpr int kPlayerUnitId = 9156;

// A position in the mission's angle text: hemisphere letter, whole degrees
// without sign, and minutes never carried into the degrees.
struct AngleText {
    char letter;
    int degrees;
    double minutes;
};

// Splits an angle into letter, whole degrees and the rest in minutes: 50.5 gives N, 50, 30.0 and
// -0.25 as a latitude gives S, 0, 15.0. The sign survives only in the letter. Zero takes the
// positive letter; NaN fails the comparison and takes the negative one.
AngleText Angle(double value, char positive, char negative) {
    const double absolute = std::fabs(value);
    int degrees = 0;
    // Converting a double beyond the range of int is undefined, so larger values and infinity are
    // held at the greatest int. NaN fails this test too and leaves the degrees at 0.
    if (absolute < 2147483647.0) {
        degrees = static_cast<int>(absolute);
    } else if (!std::isnan(absolute)) {
        degrees = 2147483647;
    }
    return {value >= 0 ? positive : negative, degrees, (absolute - degrees) * 60};
}

AngleText Latitude(double lat) {
    return Angle(lat, 'N', 'S');
}
AngleText Longitude(double lon) {
    return Angle(lon, 'E', 'W');
}

// One waypoint line; %f gives the minutes six decimals. Waypoint(0, 1, 50.5, -1.25) begins
// waypoint.0=1,0,N50* 30.000000',W1* 15.000000'.
std::string Waypoint(int index, int code, double lat, double lon) {
    const AngleText a = Latitude(lat), o = Longitude(lon);
    return platform::FormatC("waypoint.%d=%d,0,%c%d* %f',%c%d* %f',+864,,,,263,,0,0,1", index, code,
                             a.letter, a.degrees, a.minutes, o.letter, o.degrees, o.minutes);
}

// An object with its offsets already turned into degrees. The heading is passed on as the layout
// gave it.
struct MissionObject {
    std::string name;
    double lat;
    double lon;
    double heading;
};

// The lines of the mission's head, the part before the object units.
std::vector<std::string> HeadLines(bool full, std::string_view title, std::string_view sceneryLayer,
                                   double lat, double lon) {
    // With `full` the texts stand in the lines themselves; without it they are %name% references,
    // which resolve only through the [strings] section WriteMissionHead adds at the end.
    std::vector<std::string> lines = {
        "[mission]",
        "version=2.0",
        full ? "title=" + std::string(title) : "title=%title_string%",
        "summary=",
        "objective=",
        "intelligence=",
        full ? "mission_type=8" : "mission_type=1",
        "allegiance=3",
        "total_goals=1",
        "player_aircraft=3888",
        full ? "player_aircraft_name=A6M2 Zero"
             : "player_aircraft_name=%player_aircraft_name_string%",
    };
    // Has to come here, between the two lists, because the [mission] section is still open: the
    // second list begins with its last keys and then a blank line.
    if (!full && !sceneryLayer.empty())
        lines.push_back("scenery_layer=" + std::string(sceneryLayer));
    // The path runs from 0.1 degree north of the reference point, over it, to 0.1 degree south of
    // it in the full mission or 0.01 in the head. Path id 5000 and unit id 9156 tie the formation
    // to its path and its aircraft.
    const std::vector<std::string> rest = {
        "date=1/6/1943",
        "time=12:00",
        "",
        "[unit.0]",
        "id=9156",
        "type_id=3888",
        full ? "name=Agate" : "name=%name_string.0%",
        "is_player_aircraft=1",
        "allegiance=3",
        "skill=1",
        "",
        "[formation.0]",
        "id=6000",
        "type=air",
        "waypoint_path_id=5000",
        "directive=8",
        "players_formation=1",
        "points=2",
        "unit_id_position.0=9156,0,0.0,0.0,0.0",
        "",
        "[waypoint_path.0]",
        "id=5000",
        Waypoint(0, 1, lat + 0.1, lon),
        Waypoint(1, 4096, lat - (full ? 0.1 : 0.01), lon),
        "",
    };
    lines.insert(lines.end(), rest.begin(), rest.end());
    return lines;
}

// Stops at the first line that fails, and the false result keeps the callers from committing.
bool WriteLines(platform::TextWriter& text, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (!text.Line(line)) return false;
    }
    return true;
}

}  // namespace

// Object 105 gets 9155, object 106 would get 9156 and gets 9157, and the last possible one, 499,
// gets 9549 + 1 = 9550. Ids stay distinct because everything from 9156 on moves up by one.
int MissionUnitId(int j) {
    const int id = 9050 + j;
    return id >= kPlayerUnitId ? id + 1 : id;
}

// The objects are collected before any output because they are walked twice, once for the units
// and once for the unit types that carry their names.
Status Lay2Mis(std::string_view layoutPath, std::string_view missionPath, std::string_view title) {
    const std::string shown = platform::ResolvePath(missionPath).string();
    LayoutReader layout;
    if (!layout.Open(layoutPath)) return layout.Problem();
    const double lat0 = layout.RefLat(), lon0 = layout.RefLon();
    const double degLonPerMeter = DegLonPerMeter(lat0);
    std::vector<MissionObject> objects;
    LayoutObject o;
    // The count is tested first, so reading stops at the limit without an error, and a name beyond
    // it is not checked.
    while (objects.size() < static_cast<std::size_t>(kMaxMissionUnits) && layout.Next(o)) {
        if (o.name.size() > kMaxObjectName)
            return Status::Error(ErrorCode::Malformed, layout.Shown(),
                                 "the object name \"" + o.name + "\" is longer than 63 characters");
        // One longitude factor, that of the reference latitude, serves all objects, however far
        // north or south they lie.
        objects.push_back(
            {o.name, lat0 + o.north * kDegLatPerMeter, lon0 + o.east * degLonPerMeter, o.heading});
    }

    platform::AtomicWriter out;
    if (!out.Open(platform::ResolvePath(missionPath)))
        return Status::Error(ErrorCode::WriteFailed, shown, "cannot be written");
    platform::TextWriter text(out);
    bool ok = WriteLines(text, HeadLines(true, title, {}, lat0, lon0));
    // [unit.0] is the player, so object j becomes unit j + 1. Object 106 is written as [unit.107]
    // with id=9157 and type_id=4606.
    for (std::size_t j = 0; ok && j < objects.size(); ++j) {
        const MissionObject& m = objects[j];
        const int n = static_cast<int>(j);
        const AngleText a = Latitude(m.lat), b = Longitude(m.lon);
        ok = WriteLines(
            text,
            {platform::FormatC("[unit.%d]", n + 1), platform::FormatC("id=%d", MissionUnitId(n)),
             platform::FormatC("type_id=%d", 4500 + n),
             platform::FormatC("position_lat=%c%d %f", a.letter, a.degrees, a.minutes),
             platform::FormatC("position_lon=%c%d %f", b.letter, b.degrees, b.minutes),
             "position_alt=+0", platform::FormatC("position_pbh=0.0,0.0,%f", m.heading), ""});
    }
    ok = ok &&
         WriteLines(text, {"[unit_type.0]", "type_id=3888", "unit_family=1", "name=A6M2_ZERO"});
    // The numbering must match the unit loop above, as type_id 4500 + n is the only link from a
    // unit to its object name.
    for (std::size_t j = 0; ok && j < objects.size(); ++j) {
        const int n = static_cast<int>(j);
        ok = WriteLines(text, {platform::FormatC("[unit_type.%d]", n + 1),
                               platform::FormatC("type_id=%d", 4500 + n), "unit_family=4",
                               "name=" + objects[j].name, ""});
    }
    if (!(ok && out.Commit())) return Status::Error(ErrorCode::WriteFailed, shown, "cannot be written");
    return Status::Ok();
}

// Only the reference point is used; no object is read, so the objects' names are not checked here.
Status WriteMissionHead(std::string_view layoutPath, std::string_view missionPath,
                        std::string_view titleString, std::string_view sceneryLayer) {
    const std::string shown = platform::ResolvePath(missionPath).string();
    LayoutReader layout;
    if (!layout.Open(layoutPath)) return layout.Problem();
    platform::AtomicWriter out;
    if (!out.Open(platform::ResolvePath(missionPath)))
        return Status::Error(ErrorCode::WriteFailed, shown, "cannot be written");
    platform::TextWriter text(out);
    bool ok =
        WriteLines(text, HeadLines(false, {}, sceneryLayer, layout.RefLat(), layout.RefLon())) &&
        WriteLines(text,
                   {"[unit_type.0]", "type_id=3888", "unit_family=1", "name=f6f3_hellcat", "",
                    "[strings]", "\"title_string\"=" + std::string(titleString),
                    "\"player_aircraft_name_string\"=F6F-3 Hellcat", "\"name_string.0\"=Agate"});
    if (!(ok && out.Commit())) return Status::Error(ErrorCode::WriteFailed, shown, "cannot be written");
    return Status::Ok();
}

// The first failure is the result and skips the later steps, but the work files are cleared either
// way. Lay2Mis is the only step that touches the mission file.
Status ExtractMission(std::string_view gobName, std::string_view libraryPath,
                      std::string_view missionPath, std::string_view title) {
    SetWorkPaths();
    const WorkPaths work = Work();
    Status result = GetGob(gobName, libraryPath, work.gob0);
    if (result) result = Gob2Lay(work.gob0, work.gob1);
    if (result) result = Lay2Mis(work.gob1, missionPath, title);
    ClearWorkFiles();
    return result;
}

// Same chain as ExtractMission, with the head writer as its last step.
Status ExtractMissionHead(std::string_view gobName, std::string_view libraryPath,
                          std::string_view missionPath, std::string_view titleString,
                          std::string_view sceneryLayer) {
    SetWorkPaths();
    const WorkPaths work = Work();
    Status result = GetGob(gobName, libraryPath, work.gob0);
    if (result) result = Gob2Lay(work.gob0, work.gob1);
    if (result) result = WriteMissionHead(work.gob1, missionPath, titleString, sceneryLayer);
    ClearWorkFiles();
    return result;
}

}  // namespace layer
