/*
 * Builds a made-up game folder on disk from tables of invented bases. WriteDemoGame lays down the
 * bare game files first, then installs the default facilities and one addon base through the
 * engine. The same Base records pass through ToEntry for the installs and for the catalogue texts,
 * which keeps the two in step. There is no rollback: a run that fails leaves in the folder what it
 * has written so far.
 */
#include "quarvel/demo_game.h"

#include <iterator>
#include <system_error>
#include <vector>

#include "core/catalogue.h"
#include "core/entry_record.h"
#include "core/game_paths.h"
#include "core/install_remove.h"
#include "layer/gob_tile.h"
#include "layer/transaction.h"
#include "layer/tile_library.h"
#include "platform/file.h"
#include "platform/numbers.h"

namespace quarvel::demo {

namespace fs = std::filesystem;
using layer::platform::AtomicWriter;
using layer::platform::FormatC;
using layer::platform::TextWriter;

namespace {

// Commit comes after the last line has been handed over, and its result is the function's result.
bool WriteLines(const fs::path& path, const std::vector<std::string>& lines) {
    AtomicWriter out(path);
    TextWriter text(out);
    for (const std::string& line : lines) text.Line(line);
    return out.Commit();
}

// The text is written as it stands, with no line end added; a failed Write returns false before
// Commit is reached.
bool WriteText(const fs::path& path, const std::string& text) {
    AtomicWriter out(path);
    return out.Write(text) && out.Commit();
}

// One catalogue entry of the demo, also used for the default facilities.
struct Base {
    std::string title;
    std::string country;
    std::string town;
    std::string id;
    std::string facility;
    double lat, lon, elevationFeet, heading;
    // Airbases leave out this last initializer and get 1; the two targets among the default
    // facilities give 0.
    int quickCombat = 1;
};

// The title doubles as the entry's name, and the values shared by the whole demo (layer switch,
// theatre) are set here rather than in the tables.
SceneryEntry ToEntry(const Base& b) {
    SceneryEntry e;
    e.title = b.title;
    e.country = b.country;
    e.town = b.town;
    e.name = b.title;
    e.id = b.id;
    e.facility = b.facility;
    e.quickCombat = b.quickCombat;
    e.globalLayer = 1;
    e.latitude = b.lat;
    e.longitude = b.lon;
    e.elevationFeet = b.elevationFeet;
    e.heading = b.heading;
    e.theatre = "CFS3Europe";
    return e;
}

// Entries keep the order of the table they come from.
std::string Catalogue(const std::string& copyright, const std::vector<Base>& bases) {
    std::vector<SceneryEntry> entries;
    for (const Base& b : bases) entries.push_back(ToEntry(b));
    return CatalogueText(copyright, entries, {CatalogueNumbers::Fixed, true});
}

// The tile library starts with a few object tiles of scenery objects.
bool WriteObjectTiles(const fs::path& folder, const std::string& library) {
    struct Placed {
        const char* object;
        double lat, lon, heading;
    };
    const Placed objects[] = {{"hangar_demo_a", 50.81, -0.94, 60.0},
                              {"tower_demo", 49.70, 0.61, 135.0},
                              {"fuel_tanks_demo", 55.20, 12.40, 10.0},
                              {"radar_mast_demo", 57.10, -2.20, 270.0},
                              {"barracks_demo", 52.30, 4.90, 90.0}};
    bool first = true;
    for (const Placed& p : objects) {
        // The name follows from the position alone and serves twice: as the entry name inside the
        // library and as the file name of the passing gob.
        const std::string tile = layer::ObjectTileName(p.lat, p.lon);
        layer::platform::MemorySink data;
        layer::WriteObjectRecord(data, {p.object, p.lat, p.lon, p.heading});
        const std::string gob = (folder / tile).string();
        if (first) {
            // A gob file is a library of one entry: the first tile starts it.
            if (!layer::WriteGobFile(library, tile, data.bytes)) return false;
            first = false;
            continue;
        }
        if (!layer::WriteGobFile(gob, tile, data.bytes)) return false;
        const bool added = layer::AddGob(gob, library).ok();
        // The gob only carries the tile into the library. It is removed before the result of
        // AddGob is looked at, so a failed addition does not leave it in the game folder either.
        layer::platform::RemoveFileQuietly(gob);
        if (!added) return false;
    }
    return true;
}

// The game's own airbases and targets, installed with the engine's airbase
// install into all three game files, as the game ships them.
const std::vector<Base>& DefaultFacilities() {
    // Built on the first call and shared afterwards. Each facility named here is also in the list
    // of definition files in WriteDemoGame; a new name has to be added there too, or the entry has
    // no definition.
    static const std::vector<Base> bases = {
        {"Ashcombe", "England", "Ashcombe", "DEMO_ASHCOMBE", "airbase_single_1", 51.12, -1.33, 310, 95},
        {"Brinsley Heath", "England", "Brinsley", "DEMO_BRINSLEY", "airbase_medium_1", 52.05, 0.41, 220, 40},
        {"Cormeval", "France", "Cormeval", "DEMO_CORMEVAL", "airbase_single_2", 49.35, 1.12, 450, 120},
        {"Lindhoven", "Netherlands", "Lindhoven", "DEMO_LINDHOVEN", "airbase_grass_1", 52.31, 5.07, 10, 75},
        {"Aubrac Bridge", "France", "Aubrac", "DEMO_AUBRAC_BR", "target_bridge_1", 49.02, 2.11, 160, 0, 0},
        {"Velden Works", "Germany", "Velden", "DEMO_VELDEN_WK", "target_factory_1", 51.44, 7.02, 390, 30, 0},
    };
    return bases;
}

const std::vector<Base>& ChannelCoast() {
    // The preinstalled base has to stay last, because WriteDemoGame installs
    // ChannelCoast().back().
    static const std::vector<Base> bases = {
        {"Westmere Field", "England", "Westmere", "QV_WESTMERE", "airbase_single_1", 50.82, -0.95, 45, 60},
        {"Saint-Orel Airstrip", "France", "Saint-Orel", "QV_STOREL", "airbase_grass_1", 49.71, 0.62, 320, 170},
        {"Dunmoor Coastal", "England", "Dunmoor", "QV_DUNMOOR", "airbase_single_2", 50.95, 1.05, 30, 10},
        {kPreinstalledTitle, "England", "Havenby", "QV_HAVENBY", "airbase_medium_1", 51.38, 0.72, 110, 45},
    };
    return bases;
}

const std::vector<Base>& NorthernIsles() {
    // The second base names a facility that WriteDemoGame writes no definition for. Adding one
    // there would take away the demo's case of a missing facility.
    static const std::vector<Base> bases = {
        {"Brough Ness Strip", "Scotland", "Brough Ness", "QV_BROUGH", "airbase_grass_1", 58.71, -3.05, 60, 100},
        {kMissingFacilityTitle, "Scotland", "Skerra", "QV_SKERRA", kMissingFacility, 59.10, -2.61, 0, 0},
        {"Tarbet Moor", "Scotland", "Tarbet", "QV_TARBET", "airbase_single_1", 57.95, -4.48, 520, 230},
    };
    return bases;
}

std::vector<Base> BalticSurvey() {
    static const char* towns[] = {"Aldvik", "Borholm", "Castrup", "Dalsund", "Elmhavn", "Fjordby",
                                  "Gerstad", "Hallnes", "Ilmsee", "Jarnvik", "Kolberg", "Lundsa"};
    std::vector<Base> bases;
    // The bound equals the number of towns, so both change together. Headings stay below a full
    // circle: the last one, for i = 11, is 330.
    for (int i = 0; i < 12; ++i) {
        // For i = 3 this gives "Dalsund Survey Field", QV_BALTIC_03, airbase_single_2 (odd index),
        // latitude 55.4, longitude 12.4, elevation 65 and heading 90.
        bases.push_back({std::string(towns[i]) + " Survey Field", "Denmark", towns[i],
                         FormatC("QV_BALTIC_%02d", i),
                         i % 2 ? "airbase_single_2" : "airbase_single_1", 54.5 + 0.3 * i,
                         10.0 + 0.8 * i, 20.0 + 15 * i, 30.0 * i});
    }
    return bases;
}

// PDF text: backslashes and parentheses escaped.
std::string PdfText(const std::string& text) {
    std::string out;
    for (char c : text) {
        // In a PDF string parentheses delimit the text and a backslash starts an escape, so "(demo
        // help)" has to go out as "\(demo help\)".
        if (c == '\\' || c == '(' || c == ')') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

bool WriteBytes(const fs::path& path, const std::string& bytes) {
    AtomicWriter out(path);
    return out.Write(bytes) && out.Commit();
}

// Runs one base through the engine's InstallEntry, with a record file that lives in the demo
// folder only for the length of the call.
bool Install(const fs::path& folder, const Base& base, std::string* error) {
    const GamePaths paths = GamePaths::From(folder.string(), "");
    const std::string record = (folder / "demo-record.tmp").string();
    const SceneryEntry entry = ToEntry(base);
    const CommandResult r = InstallEntry(paths, record, entry);
    layer::platform::RemoveFileQuietly(record);
    // Only Moved counts as success. Any other outcome stops the demo, with the engine's message
    // passed on in the reason.
    if (r.outcome != Outcome::Moved) {
        if (error) *error = "installing " + entry.title + " gave: " + r.message;
        return false;
    }
    return true;
}

}  // namespace

// Works from the inside out: the page content comes first, because the stream object states its
// length, then the objects, whose byte offsets are noted as they are appended, and at last the
// cross-reference table made from those offsets. Changing bytes after an offset is taken would
// break the table.
std::string HelpDocument() {
    static const char* const lines[] = {
        "Quarvel - the CFS3 addon scenery manager (demo help)",
        "",
        "The left list shows the installed addon entries, the right list the others. They come",
        "from the catalogue files (*.cfg) in the Quarvel folder of the game folder.",
        "Select titles (Ctrl or Shift for several) and press Install or Remove.",
        "Quick GSL Check decides from global_layer.csv; unchecked, from gsl.lib.",
        "",
        "Include default airbases / Include default targets add the game's own facilities",
        "from global_layer.csv (written to Quarvel\\zAuto.cfg). Install and Remove are then",
        "disabled. Double-click a title for its properties; for a default entry,",
        "Export as single CFG writes Quarvel\\<title>.cfg (a first copy stays in",
        "Quarvel\\Default). Back in normal mode the exported entry is an addon entry",
        "that can be removed and installed again.",
        "",
        "Double-click the CFG file name in the properties to open it in your text editor.",
        "The first start keeps copies of the three game files in Quarvel\\Backup.",
    };
    // Text starts at height 780 on a page 842 high, and each T* moves down by the leading set with
    // TL. The sixteenth and last line stands at 780 - 18 - 14 * 14 = 566.
    std::string content = "BT\n/F1 16 Tf\n56 780 Td\n18 TL\n";
    bool first = true;
    for (const char* line : lines) {
        content += "(" + PdfText(line) + ") Tj T*\n";
        // The smaller font and leading are set after the title's own T*, so the step below the
        // title is still 18.
        if (first) content += "/F1 11 Tf\n14 TL\n";
        first = false;
    }
    content += "ET\n";
    // An object's number is its index plus one, and references such as "5 0 R" are written by
    // hand, so reordering this array means renumbering them.
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
        "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        FormatC("<< /Length %zu >>\nstream\n", content.size()) + content + "endstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        // Taken before the object's header is appended, so it points at the "1 0 obj" line; the
        // first offset is 9, the length of the "%PDF-1.4" line.
        offsets.push_back(pdf.size());
        pdf += FormatC("%zu 0 obj\n", i + 1) + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table also counts object 0, the head of the free list, so five objects give a count of
    // 6.
    pdf += FormatC("xref\n0 %zu\n0000000000 65535 f \n", std::size(objects) + 1);
    // The format demands entries of exactly 20 bytes, hence the zero padding and the space before
    // the line end. The first object becomes "0000000009 00000 n ".
    for (std::size_t offset : offsets) pdf += FormatC("%010zu 00000 n \n", offset);
    // A reader starts at the end of the file and finds the table through the startxref offset. The
    // four percent signs print as two.
    pdf += FormatC("trailer\n<< /Size %zu /Root 1 0 R >>\nstartxref\n%zu\n%%%%EOF\n",
                   std::size(objects) + 1, xref);
    return pdf;
}

bool WriteDemoGame(const fs::path& folder, std::string* error) {
    // Always returns false, so a failing step can report and leave in one statement; a null error
    // just drops the reason.
    auto fail = [error](const std::string& what) {
        if (error) *error = what;
        return false;
    };
    std::error_code ec;
    for (const char* sub : {"global_layer", "facilities", "Quarvel"}) {
        fs::create_directories(folder / sub, ec);
        // The error code decides, not the return value, since create_directories also returns
        // false for a folder that is already there.
        if (ec) return fail("cannot create " + (folder / sub).string() + ": " + ec.message());
    }
    const std::string library = (folder / "global_layer" / "gsl.lib").string();
    if (!WriteObjectTiles(folder, library)) return fail("cannot write the tile library");
    // Only the header row is written; the rows come from the installs further down, which
    // therefore have to wait until this file exists.
    if (!WriteLines(folder / "global_layer" / "global_layer.csv",
                    {"Type1,Type2,Type3,Lat,Lon,Angle,Altitude,Name,ID,Info1,Info2,Country,City,"
                     "Info3,Owner,Spawns,Locked,SnapLat,SnapLon,SnapHeading,LockAlt"}))
        return fail("cannot write the layer index");
    if (!WriteLines(folder / "qclocations.xml",
                    {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<Locations>", "</Locations>"}))
        return fail("cannot write qclocations.xml");
    for (const char* facility : {"airbase_single_1", "airbase_single_2", "airbase_medium_1",
                                 "airbase_grass_1", "target_bridge_1", "target_factory_1"}) {
        if (!WriteLines(folder / "facilities" / (std::string(facility) + ".xml"),
                        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                         std::string("<!-- Demo facility definition ") + facility + " -->",
                         std::string("<Facility Name=\"") + facility + "\">", "</Facility>"}))
            return fail(std::string("cannot write the facility ") + facility);
    }
    if (!WriteLines(folder / "common.dll", {"Demo game folder marker (not a program)."}))
        return fail("cannot write common.dll");

    if (!WriteBytes(folder / kHelpDocument, HelpDocument()))
        return fail("cannot write the help document");

    for (const Base& b : DefaultFacilities())
        if (!Install(folder, b, error)) return false;
    // An old addon installer left a copy of the list where the game may read it.
    fs::create_directories((folder / kStrayLayerFile).parent_path(), ec);
    // The copy is taken between the installs: it holds the quick-combat list as it was after the
    // default facilities and before the addon base, so it is an older state than the final list.
    if (ec || !layer::platform::ReplaceWithCopy(folder / "qclocations.xml", folder / kStrayLayerFile))
        return fail(std::string("cannot write ") + kStrayLayerFile);

    const fs::path catalogue = folder / "Quarvel";
    if (!WriteText(catalogue / "Channel Coast Fields.cfg",
                   Catalogue("Channel Coast Fields - demo scenery", ChannelCoast())) ||
        !WriteText(catalogue / "Northern Isles Strips.cfg",
                   Catalogue("Northern Isles Strips - demo scenery", NorthernIsles())) ||
        !WriteText(catalogue / kLargeCollectionFile,
                   Catalogue("Baltic Survey - demo collection", BalticSurvey())))
        return fail("cannot write the catalogue files");
    // Installed from the same table that the catalogue file was written from, so the installed
    // base and its catalogue entry carry the same data.
    if (!Install(folder, ChannelCoast().back(), error)) return false;
    // A new game folder starts without a history of the installs that made it
    // (and so with a record of our last write that names none of them).
    fs::remove_all(folder / "Quarvel" / "Transactions", ec);
    // Comes after the last install and after the history is cleared, so that it records the folder
    // in the state in which it is handed over.
    if (const layer::Status s = layer::RecordOwnWrite(folder.string()); !s.ok()) return fail(s.Message());
    return true;
}

}  // namespace quarvel::demo
