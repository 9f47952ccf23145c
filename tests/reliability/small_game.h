// A small but realistic game folder for the reliability tests, the addon
// airbases and the addon library that are installed into it, and a check
// that each of its three game files still reads as the engine and the game
// read it.
#pragma once

#include <string>
#include <vector>

#include "layer/transaction.h"
#include "support/game_folder.h"

namespace reliability {

// Writes the folder: a tile library of 80 object tiles and the facility
// tiles of a dozen default airbases (among them D1 of the typical folder),
// a layer index with their rows and a few targets, and a quick-combat list
// of several countries, one of them left empty by earlier removals.
void WriteSmallGame(const testing_support::GameFolder& game);

// The FAC record of addon airbase `n`: IDs "X<n>", spread over a few
// countries and towns, each in a facility tile of its own.
testing_support::FacLines AddonAirbase(int n);

// The install (or removal) of the airbase of a FAC record, as a batch takes it.
layer::LayerChange ChangeOf(const testing_support::FacLines& l,
                            layer::LayerChange::Kind kind = layer::LayerChange::Kind::Install);

// An addon tile library for merging: tiles that replace tiles of the small
// game's library and tiles it does not hold yet.
std::string AddonLibrary();
int AddonLibraryGobs();

// The country WriteSmallGame leaves without cities.
inline constexpr const char* kEmptyCountry = "Nowhere";

// Empty when the three files read back: the library opens with its directory
// checked and still holds default airbase D1, the index has its header and
// rows of 21 fields, and the quick-combat list is well nested and closed.
// Otherwise what is wrong.
std::string CheckGameFiles(const testing_support::GameFolder& game);

}  // namespace reliability
