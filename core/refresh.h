// One refresh: every catalogue file read into the entry table, then each
// entry classified as installed or not by the quick or the full test.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/catalogue.h"
#include "core/game_paths.h"

namespace quarvel {

// Clears `table` and reads the catalogue files of the catalogue folder (found
// without regard to case) in their reading order. `onFile` is told each file
// name before it is read. Returns what could not be taken in.
CatalogueReport ReadCatalogue(const GamePaths& paths, const CatalogueOptions& options, EntryTable& table,
                   const std::function<void(const std::string&)>& onFile = {});

// The installed tests of one refresh. Each reads its game file once, on its
// first use, and answers every later row from memory; the choice between
// quick and full may change from row to row.
class InstalledTests {
public:
    InstalledTests(const GamePaths& paths, const EntryTable& table)
        : paths_(paths), table_(table) {}
    bool IsInstalled(std::size_t row, bool quick);

private:
    const GamePaths& paths_;
    const EntryTable& table_;
    std::optional<std::unordered_set<std::string>> indexIds_;
    std::optional<std::unordered_set<std::string>> libraryIds_;
};

}  // namespace quarvel
