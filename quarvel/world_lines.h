// The map's coastlines and country borders: Natural Earth 1:50m (public
// domain), turned into this table at build time from the world-atlas
// TopoJSON (make_world_lines.cpp writes world_lines.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/map_model.h"

namespace quarvel::map {

// Points are longitude and latitude in units of 1/180 degree.
inline constexpr double kWorldPointUnit = 1.0 / 180.0;

// A line: its first point, its points, coastline (0) or border (1).
using WorldLine = quarvel::MapLine;

extern const std::int16_t kWorldPoints[];  // longitude, latitude, longitude, ...
extern const std::size_t kWorldPointCount;
extern const WorldLine kWorldLines[];
extern const std::size_t kWorldLineCount;

}  // namespace quarvel::map
