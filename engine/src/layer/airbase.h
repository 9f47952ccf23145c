// One airbase: the values that the catalogue, the FAC record and a change of
// the layer all carry. Each of those is this one type with what is its own
// beside it (a catalogue entry's file and title, a record's gob name and game
// paths, a change's kind); they are never copied value by value.
#pragma once

#include <string>

namespace layer {

struct Airbase {
    std::string country, town, name, id;
    std::string facility;  // the facility definition's name (facilities\<facility>.xml)
    std::string theatre;   // empty: CFS3Europe
    int quickCombat = 0;   // not 0: the airbase is a quick-combat location
    int globalLayer = 0;   // not 0: the airbase has a row in the layer index
    double latitude = 0;
    double longitude = 0;
    double elevationFeet = 0;
    double heading = 0;
};

}  // namespace layer
