// Test missions: a mission file of the game (INI-like text, CR LF lines) that
// shows the objects of one layout, so that a tile can be looked at in the
// game. The full mission places every object (at most 500) as a unit of its
// own unit type; the mission head holds only the player's part, string
// references and an optional scenery layer line.
//
// Unit ids: the player's unit is 9156; object j gets 9050 + j, skipping 9156
// so that no object shares the player's id.
#pragma once

#include <string_view>

#include "layer/status.h"

namespace layer {

// A mission shows at most this many objects of a layout.
inline constexpr int kMaxMissionUnits = 500;

// The id of object j's unit.
int MissionUnitId(int j);

// Full test mission from a layout. Ok, or the reason when the layout cannot
// be read (no file, no first line, a name longer than 63 characters) or the
// mission cannot be written; a failure leaves the mission file as it was.
Status Lay2Mis(std::string_view layoutPath, std::string_view missionPath, std::string_view title);

// Mission head from a layout's reference point; an empty scenery layer writes
// no scenery_layer line.
Status WriteMissionHead(std::string_view layoutPath, std::string_view missionPath,
                        std::string_view titleString, std::string_view sceneryLayer);

// Extract a gob from a library, convert it to a layout and write the full
// mission or the mission head from it, through the work files.
Status ExtractMission(std::string_view gobName, std::string_view libraryPath,
                      std::string_view missionPath, std::string_view title);
Status ExtractMissionHead(std::string_view gobName, std::string_view libraryPath,
                          std::string_view missionPath, std::string_view titleString,
                          std::string_view sceneryLayer);

}  // namespace layer
