// The quick-combat location list (qclocations.xml): airbases grouped by
// country and city, one element per line. The list is read line by line and
// recognised by a few markers at the start of a line (letter case ignored):
//   </Locations>   <Country Name="..">   </Country>   <City Name="..">   </City>
// An Airbase line belongs to an ID when its ID attribute equals the ID.
// Values are written XML-escaped and names compared in their escaped form;
// every line written ends in CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text_rewrite.h"

namespace layer {

// Degrees, minutes and seconds of an angle, as the list and the layer index write them.
std::string HemisphereNS(double x);
std::string HemisphereEW(double x);
std::int64_t WholeDegrees(double x);
std::int64_t WholeMinutes(double x);
double Seconds(double x);
// "N49*0'34.9200": the hemisphere, whole degrees, "*", whole minutes, "'", seconds.
std::string DmsLatitude(double lat);
std::string DmsLongitude(double lon);

// & < > and " as XML entities.
std::string XmlEscape(std::string_view text);

// The ID attribute of an Airbase line, as written in the file (escaped);
// nothing for any other line.
std::optional<std::string> AirbaseId(std::string_view line);

// The Airbase line (without its line end) for these values.
std::string AirbaseLine(std::string_view id, std::string_view terrain, double lat, double lon);

// Adds the airbase to the first city `town` of the first country `country`,
// creating either block when missing. 1 when the list was rewritten with it.
int AddQCLocation(std::string_view list, std::string_view country, std::string_view town,
                  std::string_view id, std::string_view terrain, double lat, double lon);
// Removes the ID's Airbase lines from every city block of `town`, and a city
// block left empty. 1 when the list was rewritten.
int RemoveQCLocation(std::string_view list, std::string_view town, std::string_view id);
// Removes the first country block of `country` when it is empty. 1 when the
// list could be read (and, where it changed, rewritten).
int RemoveQCCountry(std::string_view list, std::string_view country);

// The same three edits on a list file or on list text held in memory.
int AddQCLocation(const TextTarget& list, std::string_view country, std::string_view town,
                  std::string_view id, std::string_view terrain, double lat, double lon);
int RemoveQCLocation(const TextTarget& list, std::string_view town, std::string_view id);
int RemoveQCCountry(const TextTarget& list, std::string_view country);
// Removes every Airbase line of the ID, in any city block or outside one, and
// each city block this leaves empty. 1 when the list could be read.
int RemoveQCAirbase(const TextTarget& list, std::string_view id);

}  // namespace layer
