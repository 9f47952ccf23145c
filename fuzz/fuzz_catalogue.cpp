// A catalogue file (*.cfg in the manager's catalogue folder) from outside:
// the profile-file parser, the catalogue reader under each filter, and the
// FAC record the manager writes for each entry read back by the engine.
#include <cstdint>
#include <string>

#include "core/catalogue.h"
#include "core/entry_record.h"
#include "core/profile_file.h"
#include "layer/fac_record.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    quarvel::ProfileFile profile;
    profile.Parse(text);
    profile.Get("quarvel", "version", "0.0");
    profile.Get("scenery.0", "ID", "none");

    const std::string path = fuzz_support::WriteInput("addon.cfg", data, size);
    quarvel::EntryTable table;
    for (bool large : {false, true}) {
        for (bool defaults : {false, true}) {
            table.Clear();
            quarvel::LoadCatalogueFile(path, large ? "zAuto.cfg" : "addon.cfg", {large, defaults},
                                       table);
        }
    }
    const std::string record = fuzz_support::Folder() + "entry.fac";
    for (std::size_t row = 0; row < table.Count() && row < 8; ++row) {
        const quarvel::SceneryEntry& e = table.Row(row);
        table.FindEntryByTitle(e.title);
        if (quarvel::CheckFacRecord(e)) continue;
        if (!quarvel::WriteFacRecord(e, record)) continue;
        // A record the manager lets through is one the engine reads as written.
        layer::FacRecord r;
        if (!layer::ReadFacRecord(r, record, fuzz_support::Folder()).ok() || r.id != e.id ||
            r.country != e.country || r.town != e.town || r.name != e.name ||
            r.facility != e.facility)
            __builtin_trap();
    }
    return 0;
}
