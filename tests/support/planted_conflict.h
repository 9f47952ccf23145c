// A conflict planted in a demo game folder: the catalogue file Planted.cfg
// with one entry, "Planted Field" (QV_PLANTED), 0.56 km from the default
// airbase Ashcombe (DEMO_ASHCOMBE, 51.12 N 1.33 W). Header only: the tests
// that use it link the manager core.
#pragma once

#include <filesystem>
#include <fstream>

#include "core/catalogue.h"

namespace testing_support {

inline void PlantConflict(const std::filesystem::path& game) {
    quarvel::SceneryEntry e;
    e.title = e.name = "Planted Field";
    e.country = "England";
    e.town = "Ashcombe";
    e.id = "QV_PLANTED";
    e.facility = "airbase_single_1";
    e.latitude = 51.125;
    e.longitude = -1.33;
    std::ofstream(game / "Quarvel" / "Planted.cfg", std::ios::binary)
        << quarvel::CatalogueText("Test", {e});
}

}  // namespace testing_support
