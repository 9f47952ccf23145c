// One command per exported engine function. Arguments are taken in the
// function's own order and handed to it unchanged; its integer result becomes
// the exit status and one line of text. The call is the export's own C++ side
// (layer/exported.h): when it fails, the reason it met names the file that is
// wrong, and the files are not looked at again afterwards.
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

#include "command_line/commands.h"
#include "command_line/output.h"
#include "layer/fac_record.h"
#include "layer/layer_index.h"
#include "layer/values.h"
#include "layer/exported.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace cli {

namespace ex = layer::exported;
using layer::platform::FormatC;
using layer::platform::ResolvePath;

namespace {

// Only Real and Integer change how RunFunction parses an argument; every other kind is handed on
// as the text that was typed. The file and folder kinds also rank the arguments in MainFile, which
// never picks a Text, Real or Integer argument.
enum class Kind {
    InFile,    // a file that is read
    Library,   // a tile library that is read (and may be rewritten)
    OutFile,   // a file that is written
    Folder,    // a game folder
    Text,      // a name, an ID, a title
    Real,      // a number such as 49.0097 or -0.95
    Integer,   // a whole number
};

// Tells RunFunction how to turn the returned integer into an exit status, and EngineCommands which
// paragraph of help to write. A new value needs a case in both switches: without one, RunFunction
// falls through to kFailure and the help says nothing about the result.
enum class Result {
    Done,         // 1 done, 0 not done
    EntryCount,   // the source library's entry count
    AlwaysZero,   // the function reports nothing
    NameLength,   // the length of the name written to the buffer
    AddSteps,     // steps of an install that succeeded
    RemoveSteps,  // steps of a removal that succeeded
};

struct Param {
    const char* name;
    Kind kind;
    const char* help;
    // Copied into the ArgumentSpec, where only the last arguments may be optional. An optional
    // argument left out reaches the call as a null pointer if its lambda reads it with S().
    bool optional = false;
};

// The arguments of one call, parsed.
struct Values {
    // The four vectors run in parallel and are all sized to the number of parameters, not the
    // number of arguments typed, so a lambda may index any parameter of its row.
    std::vector<std::string> text;
    // Filled only for Kind::Real; the slot of any other kind stays 0. Reading an ELEVATION with
    // D() instead of I() would therefore give 0 without an error.
    std::vector<double> real;
    std::vector<int> integer;
    // Separates an argument that was left out from one given as an empty string: the first becomes
    // null in S(), the second an empty C string.
    std::vector<bool> given;
    // Mutable because the calls receive the Values as const, and the lambda of get-facility-name
    // still has to leave its result here for RunFunction to print.
    mutable std::string output;  // text a function hands back (a facility name)
    // The pointer belongs to the string in text, so it is good only while this Values lives and
    // that string is left alone. RunFunction keeps both unchanged until the call has returned.
    const char* S(std::size_t i) const { return given[i] ? text[i].c_str() : nullptr; }
    // Unlike S(), D() and I() do not look at given: a number that was left out reads as 0.
    double D(std::size_t i) const { return real[i]; }
    int I(std::size_t i) const { return integer[i]; }
};

// One row of the command table. The call and successBefore are plain function pointers, so a
// lambda put here must capture nothing; everything it needs has to come through Values.
struct Function {
    const char* command;
    const char* function;
    const char* summary;
    std::vector<Param> params;
    Result result;
    // Used in the success line and, for Result::Done, also in brackets in the help, so it has to
    // read well in both places. Rows whose result builds its own line leave it empty.
    const char* success;  // what was done
    // Shown only when a failed call brings no reason of its own, after the name from MainFile. For
    // Result::Done the help prints it too and adds the full stop, so the text carries none.
    const char* failure;  // the reasons the function gives 0
    layer::Counted (*call)(const Values&);
    // The success line, when it depends on the files before the call.
    std::string (*successBefore)(const Values&) = nullptr;
};

// How many rows of the ID the index holds, said before they are removed.
std::string RowsOfIdBefore(const Values& v) {
    // Resolves the typed path before opening it. An index that does not open counts as zero rows;
    // the text made from that is harmless, because RunFunction prints it only when the call itself
    // returns 1.
    layer::platform::InFile in(ResolvePath(v.text[0]));
    int rows = 0;
    std::string line;
    while (in.IsOpen() && in.ReadLine(line))
        if (layer::RowBelongsTo(line, v.text[1])) ++rows;
    // Removing an ID that has no rows can still be a success, so this case gets its own sentence
    // instead of "removed 0 rows".
    if (rows == 0) return "the index held no row of the ID; nothing removed";
    // One row gives "removed 1 row of the ID from the index", three give "removed 3 rows of the ID
    // from the index".
    return FormatC("removed %d row%s of the ID from the index", rows, rows == 1 ? "" : "s");
}

const char* const kLibraryHelp = "a tile library, such as GAME/global_layer/gsl.lib";

// The table is the single source for the command list, the help and the calls. In each row the
// parameters stand in the order the function takes them, and the lambda's indexes count along that
// list from 0. The compiler does not check that they agree, so compare both when editing a row.
const std::vector<Function>& Functions() {
    // Static, so the rows are built once and stay at the same address until the program ends. The
    // commands made by EngineCommands keep references into this vector; a local copy would leave
    // them dangling.
    static const std::vector<Function> table = {
        // Tile library.
        {"add-gob", "GSL_AddGob", "Add a gob file to a tile library.",
         {{"GOB_FILE", Kind::InFile, "the gob file to add"},
          {"LIBRARY", Kind::Library, kLibraryHelp}},
         Result::Done, "the gob was added to the library",
         "the library holds a gob of that name already, or a file cannot be read or replaced",
         [](const Values& v) { return ex::AddGob(v.S(0), v.S(1)); }},
        {"get-gob", "GSL_GetGob", "Copy one gob of a tile library into a gob file.",
         {{"GOB_NAME", Kind::Text, "the gob's name in the library, such as 2a6000.gob"},
          {"LIBRARY", Kind::Library, kLibraryHelp},
          {"GOB_FILE", Kind::OutFile, "the gob file to write"}},
         Result::Done, "the gob file was written",
         "the library holds no gob of that name (letter case counts), or a file cannot be opened",
         [](const Values& v) { return ex::GetGob(v.S(0), v.S(1), v.S(2)); }},
        {"remove-gob", "GSL_RemGob", "Remove one gob from a tile library.",
         {{"GOB_NAME", Kind::Text, "the gob's name in the library"},
          {"LIBRARY", Kind::Library, kLibraryHelp}},
         Result::Done, "the gob was removed from the library",
         "the library holds no gob of that name, or it cannot be read or replaced",
         [](const Values& v) { return ex::RemGob(v.S(0), v.S(1)); }},
        // Layouts.
        {"gob-to-layout", "GSL_Gob2Lay", "Write the layout text of a gob file's first gob.",
         {{"GOB_FILE", Kind::InFile, "the gob file to read"},
          {"LAYOUT_FILE", Kind::OutFile, "the layout file to write"}},
         Result::Done, "the layout was written",
         "the gob file cannot be read as an object tile, or the layout cannot be written",
         [](const Values& v) { return ex::Gob2Lay(v.S(0), v.S(1)); }},
        {"layout-to-gob", "GSL_Lay2Gob", "Write a gob file from a layout.",
         {{"LAYOUT_FILE", Kind::InFile, "the layout file to read"},
          {"GOB_FILE", Kind::OutFile, "the gob file to write"}},
         Result::Done, "the gob file was written",
         "the layout cannot be read or holds no object, or the gob file cannot be written",
         [](const Values& v) { return ex::Lay2Gob(v.S(0), v.S(1)); }},
        {"layouts-to-gob", "GSL_Lays2Gob", "Write one gob file from the objects of two layouts.",
         {{"LAYOUT_FILE1", Kind::InFile, "the first layout file"},
          {"LAYOUT_FILE2", Kind::InFile, "the second layout file"},
          {"GOB_FILE", Kind::OutFile, "the gob file to write"}},
         Result::Done, "the gob file was written",
         "a layout cannot be read, or the gob file cannot be written",
         [](const Values& v) { return ex::Lays2Gob(v.S(0), v.S(1), v.S(2)); }},
        {"extract-layout", "GSL_Extract_Layout", "Write the layout of one gob of a tile library.",
         {{"GOB_NAME", Kind::Text, "the gob's name in the library"},
          {"LIBRARY", Kind::Library, kLibraryHelp},
          {"LAYOUT_FILE", Kind::OutFile, "the layout file to write"}},
         Result::Done, "the layout was written",
         "the library holds no gob of that name, or a file cannot be read or written",
         [](const Values& v) { return ex::ExtractLayout(v.S(0), v.S(1), v.S(2)); }},
        {"insert-layout", "GSL_Insert_Layout",
         "Put a layout into a tile library as a gob, replacing the gob of its tile.",
         {{"LIBRARY", Kind::Library, kLibraryHelp},
          {"LAYOUT_FILE", Kind::InFile, "the layout file to insert"}},
         Result::Done, "the layout's gob is in the library",
         "the layout cannot be read, or the library cannot be read or replaced",
         [](const Values& v) { return ex::InsertLayout(v.S(0), v.S(1)); }},
        {"merge-gobs", "GSL_Merge_Gobs", "Write one gob file from the objects of two gob files.",
         {{"OUT_GOB_FILE", Kind::OutFile, "the gob file to write (this function takes it first)"},
          {"GOB_FILE1", Kind::InFile, "the first gob file"},
          {"GOB_FILE2", Kind::InFile, "the second gob file"}},
         Result::Done, "the gob file was written",
         "a gob file cannot be read, or the output cannot be written",
         [](const Values& v) { return ex::MergeGobs(v.S(0), v.S(1), v.S(2)); }},
        {"merge-layouts", "GSL_Merge_Layouts", "Write one layout from the objects of two layouts.",
         {{"LAYOUT_FILE1", Kind::InFile, "the first layout file"},
          {"LAYOUT_FILE2", Kind::InFile, "the second layout file"},
          {"OUT_LAYOUT_FILE", Kind::OutFile, "the layout file to write"}},
         Result::Done, "the layout was written",
         "a layout cannot be read, or the output cannot be written",
         [](const Values& v) { return ex::MergeLayouts(v.S(0), v.S(1), v.S(2)); }},
        // Library maintenance.
        {"merge", "GSL_Merge", "Merge every gob of one tile library into another.",
         {{"SOURCE", Kind::Library, "the library whose gobs are added"},
          {"TARGET", Kind::Library, "the library they are added to"}},
         Result::EntryCount, "went through the gobs of the source",
         "the source cannot be read as a tile library",
         [](const Values& v) { return ex::Merge(v.S(0), v.S(1)); }},
        {"split", "GSL_Split", "Take out of a tile library every gob another library holds.",
         {{"SOURCE", Kind::Library, "the library whose gob names are taken out"},
          {"TARGET", Kind::Library, "the library they are taken out of"}},
         Result::EntryCount, "went through the gobs of the source",
         "the source cannot be read as a tile library",
         [](const Values& v) { return ex::Split(v.S(0), v.S(1)); }},
        {"split-list", "GSL_Split_List", "Remove from a tile library every gob a list names.",
         {{"LIST_FILE", Kind::InFile, "the gob list: one 10-character gob name a line"},
          {"TARGET", Kind::Library, "the library the gobs are removed from"}},
         Result::AlwaysZero, "the listed gobs were taken out where the library held them", "",
         [](const Values& v) { return ex::SplitList(v.S(0), v.S(1)); }},
        {"extract-list", "GSL_Extract_List",
         "Gather the gobs a list names from a tile library into a new library.",
         {{"LIST_FILE", Kind::InFile, "the gob list: one 10-character gob name a line"},
          {"SOURCE", Kind::Library, "the library to take the gobs from"},
          {"TARGET", Kind::OutFile, "the library file to write"}},
         Result::Done, "every listed gob was extracted",
         "the list names no gob, or a listed gob is not in the source (gobs gathered before "
         "stay in the target)",
         [](const Values& v) { return ex::ExtractList(v.S(0), v.S(1), v.S(2)); }},
        {"create-empty-gob", "GSL_Create_Empty_Gob", "Write an empty facility tile.",
         {{"GOB_NAME", Kind::Text, "the tile's name, such as 2a5f3.gob"},
          {"GOB_FILE", Kind::OutFile, "the gob file to write"}},
         Result::Done, "the gob file was written", "the gob file cannot be created",
         [](const Values& v) { return ex::CreateEmptyGob(v.S(0), v.S(1)); }},
        // Facilities.
        {"add-facility-to-gob", "GSL_Add_Facility_To_Gob",
         "Write a gob file with a facility record added to a facility tile.",
         {{"GOB_IN", Kind::InFile, "the facility-tile gob file to read"},
          {"GOB_OUT", Kind::OutFile, "the gob file to write"},
          {"FACILITY", Kind::Text, "the facility name, such as airbase_single_1"},
          {"ID", Kind::Text, "the airbase's ID"},
          {"LATITUDE", Kind::Real, "degrees, north positive"},
          {"LONGITUDE", Kind::Real, "degrees, east positive"},
          {"ELEVATION", Kind::Integer, "whole metres"},
          {"HEADING", Kind::Real, "degrees"}},
         Result::Done, "the gob file was written",
         "the input is no facility tile, a value does not fit, or a file cannot be read or written",
         [](const Values& v) {
             // Index 6 is read with I() because ELEVATION is the one whole number among the last
             // four; latitude, longitude and heading are reals at 4, 5 and 7.
             return ex::AddFacilityToGob(v.S(0), v.S(1), v.S(2), v.S(3), v.D(4), v.D(5), v.I(6),
                                            v.D(7));
         }},
        {"add-facility", "GSL_Add_Facility",
         "Add a facility record to the tile of its position in a tile library.",
         {{"LIBRARY", Kind::Library, kLibraryHelp},
          {"FACILITY", Kind::Text, "the facility name"},
          {"ID", Kind::Text, "the airbase's ID"},
          {"LATITUDE", Kind::Real, "degrees, north positive"},
          {"LONGITUDE", Kind::Real, "degrees, east positive"},
          {"ELEVATION", Kind::Integer, "whole metres"},
          {"HEADING", Kind::Real, "degrees"}},
         Result::Done, "the library holds the tile with the new record",
         "a value does not fit, or the library cannot be read or replaced",
         [](const Values& v) {
             // The numbers sit one place earlier than in add-facility-to-gob, since one library
             // takes the place of the two gob files: latitude 3, longitude 4, elevation 5, heading
             // 6.
             return ex::AddFacility(v.S(0), v.S(1), v.S(2), v.D(3), v.D(4), v.I(5), v.D(6));
         }},
        {"remove-facility", "GSL_Remove_Facility",
         "Take the facility record of an ID out of the tile of a position.",
         {{"LIBRARY", Kind::Library, kLibraryHelp},
          {"FACILITY", Kind::Text, "the facility name (not used to find the record)"},
          {"ID", Kind::Text, "the airbase's ID"},
          {"LATITUDE", Kind::Real, "degrees, north positive"},
          {"LONGITUDE", Kind::Real, "degrees, east positive"}},
         Result::Done, "the tile no longer holds a record of the ID",
         "the library holds no tile for the position, or it cannot be read or replaced",
         [](const Values& v) { return ex::RemoveFacility(v.S(0), v.S(1), v.S(2), v.D(3), v.D(4)); }},
        {"get-facility-name", "GSL_Get_Facility_Name",
         "Print the facility name stored with an ID in a game's tile library.",
         {{"GAME_FOLDER", Kind::Folder, "the game folder"},
          {"ID", Kind::Text, "the airbase's ID"}},
         Result::NameLength, "", "the tile library holds no facility record with that ID",
         [](const Values& v) {
             // Zero-filled, so the buffer holds an empty string even if the call writes nothing
             // into it.
             char name[256] = {};
             layer::Counted n = ex::GetFacilityName(v.S(0), v.S(1), name);
             // The count is held to 255 so that the copy cannot run past the 256-byte buffer: a
             // result of 16 copies 16 characters, a result of 300 copies 255. Zero or a negative
             // result skips the copy, which also keeps a negative number from turning into a huge
             // size in the cast.
             if (n.value > 0) v.output.assign(name, std::min<std::size_t>(static_cast<std::size_t>(n.value), 255));
             // The count goes back as the function gave it, not shortened, because RunFunction
             // judges success by it and quotes it in messages.
             return n;
         }},
        {"modify-facility-name", "GSL_Modify_Facility_Name",
         "Rename the facility stored with an ID, in the tile library and the layer index.",
         {{"GAME_FOLDER", Kind::Folder, "the game folder"},
          {"ID", Kind::Text, "the airbase's ID"},
          {"FACILITY", Kind::Text, "the new facility name"}},
         Result::Done, "the facility was renamed (or the ID is not in the library)",
         "the new name is refused, the library or the index cannot be read or replaced, or the "
         "index has no row of the ID",
         [](const Values& v) { return ex::ModifyFacilityName(v.S(0), v.S(1), v.S(2)); }},
        // Quick-combat list.
        {"add-qc-location", "GSL_Add_QCLocation",
         "Add an airbase line to the quick-combat list under its country and town.",
         {{"LIST_FILE", Kind::InFile, "the quick-combat list, such as GAME/qclocations.xml"},
          {"COUNTRY", Kind::Text, "the country block"},
          {"TOWN", Kind::Text, "the city block"},
          {"ID", Kind::Text, "the airbase's ID"},
          {"TERRAIN", Kind::Text, "the theatre, such as CFS3Europe"},
          {"LATITUDE", Kind::Real, "degrees, north positive"},
          {"LONGITUDE", Kind::Real, "degrees, east positive"}},
         Result::Done, "the list holds the airbase line",
         "the list has no </Locations> line for a new country, a value does not fit, or the list "
         "cannot be read or replaced",
         [](const Values& v) {
             // Five texts at 0 to 4, then latitude at 5 and longitude at 6.
             return ex::AddQCLocation(v.S(0), v.S(1), v.S(2), v.S(3), v.S(4), v.D(5), v.D(6));
         }},
        {"remove-qc-location", "GSL_Remove_QCLocation",
         "Remove an ID's airbase lines from the city blocks of a town.",
         {{"LIST_FILE", Kind::InFile, "the quick-combat list"},
          {"TOWN", Kind::Text, "the city block"},
          {"ID", Kind::Text, "the airbase's ID"}},
         Result::Done, "the list was rewritten without the ID's lines",
         "the list cannot be read or replaced",
         [](const Values& v) { return ex::RemoveQCLocation(v.S(0), v.S(1), v.S(2)); }},
        {"remove-qc-country", "GSL_Remove_QCCountry",
         "Remove a country block of the quick-combat list when it is empty.",
         {{"LIST_FILE", Kind::InFile, "the quick-combat list"},
          {"COUNTRY", Kind::Text, "the country block"}},
         Result::Done, "the list holds no empty block of the country",
         "the list cannot be read or replaced",
         [](const Values& v) { return ex::RemoveQCCountry(v.S(0), v.S(1)); }},
        // Layer index.
        {"add-csv", "GSL_Add_CSV", "Write the layer index row of an ID (replacing its rows).",
         {{"INDEX_FILE", Kind::InFile, "the layer index, such as GAME/global_layer/global_layer.csv"},
          {"FACILITY", Kind::Text, "the facility name"},
          {"COUNTRY", Kind::Text, "the country"},
          {"TOWN", Kind::Text, "the town"},
          {"NAME", Kind::Text, "the airbase's name"},
          {"ID", Kind::Text, "the airbase's ID"},
          {"LATITUDE", Kind::Real, "degrees, north positive"},
          {"LONGITUDE", Kind::Real, "degrees, east positive"},
          {"ELEVATION", Kind::Integer, "whole metres"},
          {"HEADING", Kind::Real, "degrees"}},
         Result::Done, "the index holds the row",
         "a value is refused (such as a comma in it), or the index cannot be read or replaced",
         [](const Values& v) {
             // Ten values in the order of the parameters: texts at 0 to 5, latitude and longitude
             // at 6 and 7, the whole-number elevation at 8 and the heading at 9.
             return ex::AddCSV(v.S(0), v.S(1), v.S(2), v.S(3), v.S(4), v.S(5), v.D(6), v.D(7),
                                v.I(8), v.D(9));
         }},
        {"remove-csv", "GSL_Remove_CSV", "Remove every layer index row of an ID.",
         {{"INDEX_FILE", Kind::InFile, "the layer index"},
          {"ID", Kind::Text, "the airbase's ID"}},
         Result::Done, "the index holds no row of the ID",
         "the index cannot be read or replaced",
         [](const Values& v) { return ex::RemoveCSV(v.S(0), v.S(1)); }, RowsOfIdBefore},
        // Airbases.
        {"add-fac", "GSL_Add_FAC", "Install the airbase of a FAC record into a game folder.",
         {{"GAME_FOLDER", Kind::Folder, "the game folder"},
          {"RECORD_FILE", Kind::InFile, "the FAC record: thirteen values, one a line"}},
         Result::AddSteps, "", "",
         [](const Values& v) { return ex::AddFac(v.S(0), v.S(1)); }},
        {"remove-fac", "GSL_Remove_FAC", "Remove the airbase of a FAC record from a game folder.",
         {{"GAME_FOLDER", Kind::Folder, "the game folder"},
          {"RECORD_FILE", Kind::InFile, "the FAC record"}},
         Result::RemoveSteps, "", "",
         [](const Values& v) { return ex::RemoveFac(v.S(0), v.S(1)); }},
        // Missions.
        {"layout-to-mission", "GSL_Lay2Mis", "Write a test mission that shows a layout's objects.",
         {{"LAYOUT_FILE", Kind::InFile, "the layout file"},
          {"MISSION_FILE", Kind::OutFile, "the mission file to write"},
          {"TITLE", Kind::Text, "the mission's title"}},
         Result::Done, "the mission was written",
         "the layout cannot be opened, or the mission file cannot be created",
         [](const Values& v) { return ex::Lay2Mis(v.S(0), v.S(1), v.S(2)); }},
        {"extract-mission", "GSL_Extract_Mission",
         "Write a test mission that shows the objects of one gob of a tile library.",
         {{"GOB_NAME", Kind::Text, "the gob's name in the library"},
          {"LIBRARY", Kind::Library, kLibraryHelp},
          {"MISSION_FILE", Kind::OutFile, "the mission file to write"},
          {"TITLE", Kind::Text, "the mission's title"}},
         Result::Done, "the mission was written",
         "the library holds no gob of that name, or a file cannot be read or written",
         [](const Values& v) { return ex::ExtractMission(v.S(0), v.S(1), v.S(2), v.S(3)); }},
        {"extract-mission-head", "GSL_Extract_Mission_Head",
         "Write the head of a test mission for one gob of a tile library.",
         {{"GOB_NAME", Kind::Text, "the gob's name in the library"},
          {"LIBRARY", Kind::Library, kLibraryHelp},
          {"MISSION_FILE", Kind::OutFile, "the mission file to write"},
          {"TITLE_STRING", Kind::Text, "the title string"},
          {"SCENERY_LAYER", Kind::Text, "the scenery layer line's value", true}},
         Result::Done, "the mission head was written",
         "the library holds no gob of that name, or a file cannot be read or written",
         [](const Values& v) {
             // SCENERY_LAYER at index 4 is optional, so the last pointer is null when the user
             // leaves it out.
             return ex::ExtractMissionHead(v.S(0), v.S(1), v.S(2), v.S(3), v.S(4));
         }},
        // Facility XML and APT text.
        {"xml-to-apt", "GSL_XML_APT", "Convert a facility XML file to APT text.",
         {{"XML_FILE", Kind::InFile, "the facility XML file to read"},
          {"APT_FILE", Kind::OutFile, "the APT file to write (its side file APT_FILEX too)"}},
         Result::Done, "the APT file was written",
         "the XML file cannot be read, or the APT file cannot be created",
         [](const Values& v) { return ex::XmlToApt(v.S(0), v.S(1)); }},
        {"apt-to-xml", "GSL_APT_XML", "Convert APT text to a facility XML file.",
         {{"APT_FILE", Kind::InFile, "the APT file to read"},
          {"XML_FILE", Kind::OutFile, "the facility XML file to write"}},
         Result::Done, "the XML file was written",
         "the APT file cannot be read, or the XML file cannot be written",
         [](const Values& v) { return ex::AptToXml(v.S(0), v.S(1)); }},
    };
    return table;
}

// Accepts a finite number that fills the whole text, with spaces or tabs allowed after it. The
// value is written even when the answer is false, so callers must test the result before using it.
bool ParseReal(const std::string& text, double& value) {
    std::size_t consumed = 0;
    // The parser reports how far it got, and the lines below decide on that. For "49.0097 " it
    // stops at 7, the loop steps over the space to 8, and 8 is the full length. For "12abc" it
    // stops at 2 of 5 and the text is refused.
    value = layer::platform::ParseDouble(text.c_str(), &consumed);
    while (consumed < text.size() && (text[consumed] == ' ' || text[consumed] == '\t')) ++consumed;
    // The search for a character other than a space or tab is needed for blank text: the loop
    // above can walk over blanks to the end, which alone would look like a number read in full.
    // The finite test keeps infinities and NaN out of the engine.
    return consumed == text.size() && std::isfinite(value) &&
           text.find_first_not_of(" \t") != std::string::npos;
}

// Goes by way of ParseReal, so the notation is the same for both kinds and "250.0" is taken as
// 250, while "2.5" is refused because truncating it gives 2. The value is left untouched on
// failure.
bool ParseInteger(const std::string& text, int& value) {
    double real = 0;
    if (!ParseReal(text, real) || real != std::trunc(real) ||
        real < std::numeric_limits<int>::min() || real > std::numeric_limits<int>::max())
        return false;
    // The range test has to come first: converting a double that does not fit an int is undefined
    // behaviour. With a 32-bit int, 2147483647 passes and 2147483648 is refused.
    value = static_cast<int>(real);
    return true;
}

// The reason a call returned, as a line ("FILE: REASON"); empty when it
// returned none.
std::string Diagnose(const layer::Counted& returned) {
    return returned.status.ok() ? std::string() : returned.status.Message();
}

// Why a FAC record is not read, without the words the line already says.
std::string RecordProblem(const layer::Status& s) {
    // Works on the reason alone, without the file, because the caller has already put the path at
    // the front of the line.
    std::string reason = s.reason();
    const std::string_view said = "the FAC record is malformed: ";
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. A reason that merely contains the phrase further on, or lacks it, is kept whole.
    if (reason.rfind(said, 0) == 0) reason.erase(0, said.size());
    return reason;
}

// The main file of a call, for messages that name no other.
std::string MainFile(const Function& f, const Values& v) {
    // The kind is the outer loop, so rank beats position. For merge-gobs the answer is GOB_FILE1,
    // an input, although OUT_GOB_FILE comes first; for insert-layout it is the library and not the
    // layout. Within one kind the first argument given wins.
    for (Kind wanted : {Kind::Library, Kind::Folder, Kind::InFile, Kind::OutFile})
        for (std::size_t i = 0; i < f.params.size(); ++i)
            if (f.params[i].kind == wanted && v.given[i]) return ShowPath(v.text[i]);
    // Reached when no file or folder argument was given; the function's name then stands in front
    // of the message instead.
    return f.function;
}

// Carries one command from typed text to exit status: parse and check the arguments, read the FAC
// record if the result is counted in steps, make the call, then judge the integer and the status
// together. Everything that can be refused beforehand returns before the call, so a usage error
// never reaches the engine.
int RunFunction(const Function& f, Invocation& inv) {
    Values v;
    const std::size_t n = f.params.size();
    // Sized for all parameters before the loop, which may stop early when optional arguments are
    // missing; the lambdas index the full list.
    v.text.resize(n);
    v.real.assign(n, 0);
    v.integer.assign(n, 0);
    v.given.assign(n, false);
    // Bounded by both counts: parameters beyond the typed arguments keep given as false and their
    // numbers as 0.
    for (std::size_t i = 0; i < n && i < inv.args.size(); ++i) {
        v.text[i] = inv.args[i];
        v.given[i] = true;
        const Param& p = f.params[i];
        // Returns from inside the loop, so only the first bad argument is reported.
        if (p.kind == Kind::Real && !ParseReal(v.text[i], v.real[i]))
            return inv.UsageError(std::string(p.name) + " must be a number, not \"" + v.text[i] + "\"");
        if (p.kind == Kind::Integer && !ParseInteger(v.text[i], v.integer[i]))
            return inv.UsageError(std::string(p.name) + " must be a whole number, not \"" +
                                  v.text[i] + "\"");
        // Positions lie on the globe.
        const std::string_view name = p.name;
        // The name picks the limit, and 0 stands for no limit. HEADING and ELEVATION are therefore
        // not checked for range here and go to the engine as typed.
        const double limit = name == "LATITUDE" ? layer::kMaxLatitude
                             : name == "LONGITUDE" ? layer::kMaxLongitude
                                                   : 0;
        // Runs after the parse above, since it tests the number already stored in the real slot. A
        // position off the globe counts as wrong usage and not as a failed call.
        if (limit > 0)
            if (layer::Status s = layer::CheckInRange(name, v.real[i], limit); !s)
                return inv.UsageError(s.reason());
    }

    // Used only by the two step-counting results, which replace it below; the others judge the
    // returned integer directly.
    int expected = 1;
    // These functions return how many steps succeeded, which says nothing without the number asked
    // for. That number depends on the switches in the record, so the record is read here first.
    // Both rows must keep the game folder at index 0 and the record file at index 1.
    if (f.result == Result::AddSteps || f.result == Result::RemoveSteps) {
        layer::FacRecord record;
        if (layer::Status s = layer::ReadFacRecord(record, v.text[1], v.text[0]); !s) {
            // A malformed record and one that could not be read get different wording. Both lines
            // can promise that nothing changed because the call has not been made yet.
            inv.Error(ShowPath(v.text[1]) +
                      (s.code() == layer::ErrorCode::Malformed
                           ? ": not a FAC record the engine reads (" + RecordProblem(s) + "); nothing changed"
                           : ": cannot be opened (" + s.reason() + "); nothing changed"));
            return kFailure;
        }
        // Any value other than 0 counts as switched on and is reduced to 1, so that it can be
        // added as a number of steps.
        const int qc = record.quickCombat != 0 ? 1 : 0;
        const int index = record.globalLayer != 0 ? 1 : 0;
        // The facility record is always one step. With both switches on, an install expects 1 + 1
        // + 1 = 3 and a removal 1 + 2 + 1 = 4, because removing the quick-combat entry takes two
        // steps: the line and the empty country block. With both off, each expects 1.
        expected = f.result == Result::AddSteps ? 1 + qc + index : 1 + 2 * qc + index;
    }

    // Has to be made before the call: RowsOfIdBefore counts rows that a successful removal takes
    // out, and afterwards it would always find none.
    const std::string success = f.successBefore ? f.successBefore(v) : std::string(f.success);
    layer::Counted outcome;
    {
        // The inner block ends the ticker's life as soon as the call returns, before any result or
        // error line is written to the console.
        Ticker ticker(inv.console, std::string(f.function) + " running");
        outcome = f.call(v);
    }
    const int result = outcome.value;
    // Quoted in nearly every message, such as "GSL_AddGob returned 1", so that the engine's own
    // answer can be seen beside the wording.
    const std::string returned = FormatC("%s returned %d", f.function, result);
    std::ostream& out = inv.console.out;
    auto fail = [&](const std::string& text) {
        inv.Error(text + " (" + returned + ")");
        return kFailure;
    };
    // Prefers the reason the call met. Only when there is none does it fall back on the main file
    // and the general failure text from the table.
    auto failWithReason = [&] {
        const std::string why = Diagnose(outcome);
        return fail(why.empty() ? MainFile(f, v) + ": " + f.failure : why);
    };
    switch (f.result) {
        case Result::Done:
            // Exactly 1 is success; 0 and any other number fail.
            if (result != 1) return failWithReason();
            out << inv.definition.name << ": " << success << " (" << returned << ")\n";
            return kSuccess;
        case Result::EntryCount: {
            // A positive count is a success even if single gobs were skipped, since the number
            // tells the size of the source and not how many gobs were changed.
            if (result > 0) {
                out << inv.definition.name << ": " << f.success
                    << FormatC(", %d entries (%s)", result, returned.c_str()) << '\n';
                return kSuccess;
            }
            // The call found the source readable and empty.
            if (outcome.status.ok()) {
                // Zero alone is ambiguous: an empty source and an unreadable one both give it. The
                // status settles it, and an empty source is no error.
                out << inv.definition.name << ": the source holds no gob; nothing to do (" << returned
                    << ")\n";
                return kSuccess;
            }
            return failWithReason();
        }
        case Result::AlwaysZero: {
            // The function reports nothing; the reason it met tells whether it worked.
            const std::string why = Diagnose(outcome);
            // The integer is no help here, so any reason in the status makes the command fail.
            if (!why.empty()) return fail(why);
            out << inv.definition.name << ": " << f.success << " (" << returned
                << ", which reports nothing more)\n";
            return kSuccess;
        }
        case Result::NameLength:
            if (result <= 0) return failWithReason();
            // Only the name goes to the output stream, without the command's name or the returned
            // count, so a script can use the line as it is.
            out << v.output << '\n';
            return kSuccess;
        case Result::AddSteps:
        case Result::RemoveSteps:
            // Any difference from the expected count is a failure, even when most steps worked. Up
            // to two lines then go to the error stream: the reason, if there is one, and the
            // count, such as 2 of 3, with the command to run next.
            if (result != expected) {
                // The reason the install or removal met, then the count.
                if (const std::string why = Diagnose(outcome); !why.empty()) inv.Error(why);
                return fail(ShowPath(v.text[0]) +
                            FormatC(": only %d of the %d steps succeeded; run '%s verify'", result,
                                    expected, kProgram));
            }
            out << inv.definition.name << FormatC(": all %d steps succeeded (%s)", expected, returned.c_str())
                << '\n';
            return kSuccess;
    }
    // Every case above returns, so this is reached only by a Result value that has no case.
    return kFailure;
}

}  // namespace

// Turns each table row into a CommandSpec: the row's texts become the synopsis and help, and its
// run function leads back to RunFunction with the same row. Because the help is built from the
// same Result that decides the exit status, a change to how RunFunction judges a result must be
// repeated in the wording here.
std::vector<CommandSpec> EngineCommands() {
    std::vector<CommandSpec> commands;
    for (const Function& f : Functions()) {
        CommandSpec c;
        c.name = f.command;
        c.group = "Engine functions (arguments in the function's own order)";
        std::string summary = f.summary;
        // The full stop is dropped so that the function's name can follow: "Add a gob file to a
        // tile library." becomes "Add a gob file to a tile library (GSL_AddGob)".
        if (!summary.empty() && summary.back() == '.') summary.pop_back();
        c.summary = summary + " (" + f.function + ")";
        // True if at least one parameter is a number; the note on writing numbers with a point is
        // added to the help only then.
        bool numbers = false;
        for (const Param& p : f.params) numbers = numbers || p.kind == Kind::Real || p.kind == Kind::Integer;
        // The last field is false throughout: no engine function takes a repeated argument, as
        // each one has a fixed list.
        for (const Param& p : f.params) c.arguments.push_back({p.name, p.help, p.optional, false});
        std::string d = std::string("Calls ") + f.function + " of the layer engine with the arguments as given.\n";
        switch (f.result) {
            case Result::Done:
                d += "Exit status 0 when it returns 1 (" + std::string(f.success) +
                     "); 1 when it returns 0:\n" + f.failure + ".\n";
                break;
            case Result::EntryCount:
                d += "It returns the number of entries of the source library, whatever happened to\n"
                     "each gob. Exit status 0 when the source could be read; 1 when not.\n";
                break;
            case Result::AlwaysZero:
                d += "It always returns 0. Exit status 0 when the list and the library can be read;\n"
                     "1 when not.\n";
                break;
            case Result::NameLength:
                d += "Prints the facility name. Exit status 0 when the ID was found; 1 when not.\n";
                break;
            case Result::AddSteps:
            case Result::RemoveSteps:
                // The steps are listed separately for install and removal because they differ: a
                // removal also counts the empty country block, matching the extra quick-combat
                // step in RunFunction's expected count.
                d += std::string("It returns the number of steps that succeeded (") +
                     (f.result == Result::AddSteps ? "facility record, quick-combat line, layer index row"
                                                   : "facility record, quick-combat line, layer index rows, empty country block") +
                     ",\nas the record's switches ask). Exit status 0 when every step asked for succeeded;\n"
                     "1 when not.\n";
                break;
        }
        if (numbers) d += "Numbers are written with a point (49.0097, -0.95).\n";
        d += "Exit status 2 on wrong usage.\n";
        c.details = d;
        // Captures the row by reference, which holds because the row lives in the static table and
        // outlasts this function. Iterating over a copy of the row instead would leave the command
        // with a dangling reference.
        c.run = [&f](Invocation& inv) { return RunFunction(f, inv); };
        commands.push_back(std::move(c));
    }
    return commands;
}

}  // namespace cli
