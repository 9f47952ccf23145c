// Facility XML and APT text: two line-by-line conversions of one airbase's
// layout (units, ground plane, routes in local x and y coordinates).
//
// Facility XML lines recognised by their beginning, values by position:
//   <Facility ...>                                      kept in the side file
//   <Unit Type="name" Position="x y" Angle="a"/>        -> POLY3D block
//   <Plane Position="x y" Angle="a" Size="w h"/>        -> POLY3D block
//   <Route Name="minor_road" ...> <Point Position="x y"/> ... </Route>
//                                                       -> ROUTE block
// APT text: a 20-line GENERAL/REFERENCE/SCENE header, one 17-line POLY3D block
// per unit or plane, one ROUTE block per route, then an empty line and FIN.
// The lines inside a block are counted, not recognised. Values are read after
// the line's equals sign, so both the one-blank form ("-MAX = 3") and the
// two-blank form ("-MAX =  3") read alike.
//
// The facility side file is the APT path with "X" appended; it carries the
// XML's facility lines over the APT text.
#pragma once

#include <string_view>

#include "layer/status.h"

namespace layer {

// XML to APT. Ok when the APT text and the side file were written, else the
// reason (nothing is written then).
Status XmlToApt(std::string_view xmlPath, std::string_view aptPath);

// APT to XML. Ok when the XML was written completely, else the reason.
Status AptToXml(std::string_view aptPath, std::string_view xmlPath);

}  // namespace layer
