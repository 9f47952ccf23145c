// The exported function table. Each entry holds the engine lock for its whole
// run and lets no exception out. The calls of layer::exported do the work and
// carry the reason of a failure; the GSL_ functions hand on their integer.
#include "layerengine/exports.h"

#include <cstring>
#include <exception>
#include <initializer_list>
#include <string_view>

#include "layer/apt.h"
#include "layer/exported.h"
#include "layer/fac_diagnosis.h"
#include "layer/fac_record.h"
#include "layer/facility.h"
#include "layer/game_file_door.h"
#include "layer/layer_index.h"
#include "layer/layout.h"
#include "layer/library_maintenance.h"
#include "layer/mission.h"
#include "layer/qc_locations.h"
#include "layer/tile_library.h"
#include "layer/transaction.h"
#include "platform/engine_lock.h"
#include "platform/paths.h"

namespace layer::exported {
namespace {

// Turns a null pointer into an empty view, since building a string_view from a null char pointer
// is undefined. The calls below have ruled null out with Given first, except for the sceneryLayer
// of ExtractMissionHead, which relies on this. The view owns nothing and points into the caller's
// buffer, which must stay unchanged until the call returns.
std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// The two overloads let the wrappers take work that ends in a plain Status as well as work that
// already counts. Overload resolution picks by the return type of the layer function, so such a
// function can change from Status to Counted without an edit to its call here.
Counted AsCounted(Status s) { return Counted::Of(std::move(s)); }
// The pass-through also covers results that have been converted once already, as when GuardedWrite
// hands a Counted through to Guarded.
Counted AsCounted(Counted c) { return c; }

// Nothing when every pointer argument is given; a null one gives 0 at once.
bool Given(std::initializer_list<const void*> args) {
    // Tests the pointers alone and stops at the first null. An empty string counts as given and
    // goes on to the layer function, which has to judge it.
    for (const void* a : args)
        if (a == nullptr) return false;
    return true;
}

// The calls return this before Guarded is entered, so a call with a null argument neither waits
// for the engine lock nor touches a file.
Counted NotGiven() noexcept {
    try {
        return {0, Status::Error(ErrorCode::Invalid, "", "an argument is missing (a null pointer)")};
    } catch (...) {
        // Building the Status may allocate and so may throw. An exception leaving a noexcept
        // function would end the program, so the fallback is a default Counted without the
        // message.
        return {};
    }
}

// The outer frame of the calls below: take the lock, run f, turn its result into a Counted. f must
// be callable without arguments and return a Status or a Counted. The lambdas passed in call the
// functions of layer, not other calls of layer::exported, so this frame is entered once per call.
template <class F>
Counted Guarded(F&& f) noexcept {
    try {
        // The lock object lives to the end of the try block, so it covers f and the conversion of
        // its result. When f throws, unwinding destroys it before a handler below runs, so the
        // failure text is built without the lock.
        platform::EngineLock lock;
        // Without the lock f is not run at all. The caller gets 0 and a Status that says so, which
        // keeps a busy engine apart from work that was tried and failed.
        if (!lock.Held()) return {0, EngineLockNotObtained()};
        return AsCounted(f());
    } catch (const std::exception& e) {
        // Copying the text of the exception can itself throw, for instance when the first
        // exception was a std::bad_alloc. The inner try keeps that second throw inside the
        // noexcept function, at the price of losing the message.
        try {
            return {0, Status::Error(ErrorCode::Internal, "", e.what())};
        } catch (...) {
            return {};
        }
    } catch (...) {
        // Reached for thrown objects that do not derive from std::exception. They have no what()
        // to pass on, so the result is a default Counted.
        return {};
    }
}

// Guarded, for an export that writes files: behind the door of the game
// folders its written files lie in (see game_file_door.h).
template <class F>
Counted GuardedWrite(const char* kind, std::initializer_list<std::string_view> written, F&& f) noexcept {
    // The order is engine lock first, then the door, then f, so the door's work before and after f
    // also runs under the lock. The inner AsCounted gives ThroughDoor a Counted whatever f
    // returns. The lambdas capture by reference, and the array behind the written list lives only
    // until the caller's full expression ends, so f must not be stored or run later.
    return Guarded([&] { return ThroughDoor(kind, written, [&] { return AsCounted(f()); }); });
}

}  // namespace

// The pattern of the writing calls: refuse null pointers, name the files to be written to the
// door, then run the layer function. Only library is in the list here, as gobFile is the input.
// The layer:: prefix is needed because the plain name would find this function and hide the one in
// the outer namespace.
Counted AddGob(const char* gobFile, const char* library) {
    if (!Given({gobFile, library})) return NotGiven();
    return GuardedWrite("add-gob", {Text(library)}, [&] { return layer::AddGob(Text(gobFile), Text(library)); });
}

// Here the library is the source and gobFile the output, so the door is asked for the folder of
// gobFile, the reverse of AddGob.
Counted GetGob(const char* gobName, const char* library, const char* gobFile) {
    if (!Given({gobName, library, gobFile})) return NotGiven();
    return GuardedWrite("get-gob", {Text(gobFile)},
                        [&] { return layer::GetGob(Text(gobName), Text(library), Text(gobFile)); });
}

// gobName is a name inside the library and not a path, so the library is the one file named to the
// door.
Counted RemGob(const char* gobName, const char* library) {
    if (!Given({gobName, library})) return NotGiven();
    return GuardedWrite("remove-gob", {Text(library)}, [&] { return layer::RemGob(Text(gobName), Text(library)); });
}

Counted Gob2Lay(const char* gobFile, const char* layoutFile) {
    if (!Given({gobFile, layoutFile})) return NotGiven();
    return GuardedWrite("gob-to-layout", {Text(layoutFile)},
                        [&] { return layer::Gob2Lay(Text(gobFile), Text(layoutFile)); });
}

// The mirror of Gob2Lay: input and output swap places, and the written list follows the output.
// When adding a conversion, check that the list names the output and not the input.
Counted Lay2Gob(const char* layoutFile, const char* gobFile) {
    if (!Given({layoutFile, gobFile})) return NotGiven();
    return GuardedWrite("layout-to-gob", {Text(gobFile)},
                        [&] { return layer::Lay2Gob(Text(layoutFile), Text(gobFile)); });
}

// Both layouts are required. A null second layout is refused and does not fall back to what
// Lay2Gob does with one.
Counted Lays2Gob(const char* layoutFile1, const char* layoutFile2, const char* gobFile) {
    if (!Given({layoutFile1, layoutFile2, gobFile})) return NotGiven();
    return GuardedWrite("layouts-to-gob", {Text(gobFile)},
                        [&] { return layer::Lays2Gob(Text(layoutFile1), Text(layoutFile2), Text(gobFile)); });
}

Counted ExtractLayout(const char* gobName, const char* library, const char* layoutFile) {
    if (!Given({gobName, library, layoutFile})) return NotGiven();
    return GuardedWrite("extract-layout", {Text(layoutFile)},
                        [&] { return layer::ExtractLayout(Text(gobName), Text(library), Text(layoutFile)); });
}

// The library comes first here although it is the file being changed; layoutFile is the input and
// stays out of the written list.
Counted InsertLayout(const char* library, const char* layoutFile) {
    if (!Given({library, layoutFile})) return NotGiven();
    return GuardedWrite("insert-layout", {Text(library)},
                        [&] { return layer::InsertLayout(Text(library), Text(layoutFile)); });
}

// The output is the last argument here, while MergeGobs takes its output first. Swapping them
// compiles without complaint, since the types are all the same.
Counted MergeLayouts(const char* layoutFile1, const char* layoutFile2, const char* outLayoutFile) {
    if (!Given({layoutFile1, layoutFile2, outLayoutFile})) return NotGiven();
    return GuardedWrite("merge-layouts", {Text(outLayoutFile)}, [&] {
        return layer::MergeLayouts(Text(layoutFile1), Text(layoutFile2), Text(outLayoutFile));
    });
}

// The output comes first, before the two inputs, and that order is handed on unchanged to
// layer::MergeGobs.
Counted MergeGobs(const char* outGobFile, const char* gobFile1, const char* gobFile2) {
    if (!Given({outGobFile, gobFile1, gobFile2})) return NotGiven();
    return GuardedWrite("merge-gobs", {Text(outGobFile)},
                        [&] { return layer::MergeGobs(Text(outGobFile), Text(gobFile1), Text(gobFile2)); });
}

// The title may be an empty string but not null; a null title is refused before anything is
// written.
Counted ExtractMission(const char* gobName, const char* library, const char* missionFile, const char* title) {
    if (!Given({gobName, library, missionFile, title})) return NotGiven();
    return GuardedWrite("extract-mission", {Text(missionFile)}, [&] {
        return layer::ExtractMission(Text(gobName), Text(library), Text(missionFile), Text(title));
    });
}

// The scenery layer is optional: without it the head has no scenery_layer line.
Counted ExtractMissionHead(const char* gobName, const char* library, const char* missionFile,
                           const char* titleString, const char* sceneryLayer) {
    // sceneryLayer is left out of this check on purpose, so a null one gets through and Text makes
    // it an empty view. Null and an empty string therefore look the same to
    // layer::ExtractMissionHead. Adding it to the list would refuse callers that leave the layer
    // out.
    if (!Given({gobName, library, missionFile, titleString})) return NotGiven();
    return GuardedWrite("extract-mission-head", {Text(missionFile)}, [&] {
        return layer::ExtractMissionHead(Text(gobName), Text(library), Text(missionFile), Text(titleString),
                                         Text(sceneryLayer));
    });
}

Counted Lay2Mis(const char* layoutFile, const char* missionFile, const char* title) {
    if (!Given({layoutFile, missionFile, title})) return NotGiven();
    return GuardedWrite("layout-to-mission", {Text(missionFile)},
                        [&] { return layer::Lay2Mis(Text(layoutFile), Text(missionFile), Text(title)); });
}

Counted XmlToApt(const char* xmlFile, const char* aptFile) {
    if (!Given({xmlFile, aptFile})) return NotGiven();
    return GuardedWrite("xml-to-apt", {Text(aptFile)}, [&] { return layer::XmlToApt(Text(xmlFile), Text(aptFile)); });
}

Counted AptToXml(const char* aptFile, const char* xmlFile) {
    if (!Given({aptFile, xmlFile})) return NotGiven();
    return GuardedWrite("apt-to-xml", {Text(xmlFile)}, [&] { return layer::AptToXml(Text(aptFile), Text(xmlFile)); });
}

// Both paths are named to the door, source as well as target, so the source is treated as written
// too. Dropping it from the list would leave its folder outside the door.
Counted Merge(const char* source, const char* target) {
    if (!Given({source, target})) return NotGiven();
    return GuardedWrite("merge", {Text(source), Text(target)}, [&] { return layer::Merge(Text(source), Text(target)); });
}

Counted Split(const char* source, const char* target) {
    if (!Given({source, target})) return NotGiven();
    return GuardedWrite("split", {Text(source), Text(target)}, [&] { return layer::Split(Text(source), Text(target)); });
}

// Source and target are both named as written, as in Merge and Split. The list file is treated as
// input and is not named.
Counted ExtractList(const char* listFile, const char* source, const char* target) {
    if (!Given({listFile, source, target})) return NotGiven();
    return GuardedWrite("extract-list", {Text(source), Text(target)},
                        [&] { return layer::ExtractList(Text(listFile), Text(source), Text(target)); });
}

// Unlike in ExtractList, the list file is itself in the written list here, beside the target.
Counted SplitList(const char* listFile, const char* target) {
    if (!Given({listFile, target})) return NotGiven();
    return GuardedWrite("split-list", {Text(listFile), Text(target)},
                        [&] { return layer::SplitList(Text(listFile), Text(target)); });
}

Counted CreateEmptyGob(const char* gobName, const char* gobFile) {
    if (!Given({gobName, gobFile})) return NotGiven();
    return GuardedWrite("create-empty-gob", {Text(gobFile)},
                        [&] { return layer::CreateEmptyGob(Text(gobName), Text(gobFile)); });
}

// The work is done by a function of another name, layer::InsertFacilityRecord, which takes the
// input and output tiles separately. Only gobOut is named as written. Position, elevation and
// heading go through as given; no range is checked at this level.
Counted AddFacilityToGob(const char* gobIn, const char* gobOut, const char* facility, const char* id,
                         double latitude, double longitude, int elevation, double heading) {
    if (!Given({gobIn, gobOut, facility, id})) return NotGiven();
    return GuardedWrite("add-facility-to-gob", {Text(gobOut)}, [&] {
        return layer::InsertFacilityRecord(Text(gobIn), Text(gobOut), Text(facility), Text(id), latitude,
                                           longitude, elevation, heading);
    });
}

// Works on one library path that is both input and output, where AddFacilityToGob has two separate
// tile files.
Counted AddFacility(const char* library, const char* facility, const char* id, double latitude,
                    double longitude, int elevation, double heading) {
    if (!Given({library, facility, id})) return NotGiven();
    return GuardedWrite("add-facility", {Text(library)}, [&] {
        return layer::AddFacility(Text(library), Text(facility), Text(id), latitude, longitude, elevation,
                                  heading);
    });
}

// Takes the position beside the name and the ID, but neither elevation nor heading, so those two
// cannot be used to pick out the record.
Counted RemoveFacility(const char* library, const char* facility, const char* id, double latitude,
                       double longitude) {
    if (!Given({library, facility, id})) return NotGiven();
    return GuardedWrite("remove-facility", {Text(library)}, [&] {
        return layer::RemoveFacility(Text(library), Text(facility), Text(id), latitude, longitude);
    });
}

// The caller owns out and must give it room for the name and its terminator, as no size is passed
// in. A name of 12 bytes writes 13 and returns 12. On the failure returns below, out is left
// untouched, so read it only when the Status is ok.
Counted GetFacilityName(const char* gameFolder, const char* id, char* out) {
    if (!Given({gameFolder, id, out})) return NotGiven();
    return Guarded([&]() -> Counted {
        // A change left unfinished is finished before the folder is read.
        if (Status s = layer::Recover(Text(gameFolder)); !s.ok()) return {0, s};
        // An empty result says only that no name was found, not why. The branch below works out
        // the reason.
        auto name = layer::FacilityNameOf(Text(gameFolder), Text(id));
        if (!name) {
            // The library is opened here just to tell two failures apart: one that cannot be
            // opened reports its own problem, and one that opens means the ID has no record in it.
            // This runs under the same engine lock as the lookup.
            const std::string library = GameTileLibraryPath(Text(gameFolder));
            LibraryFile lib;
            if (!lib.Open(platform::ResolvePath(library))) return {0, lib.Problem()};
            return {0, Status::Error(ErrorCode::NotFound, platform::ResolvePath(library).string(),
                                     "holds no facility record with the ID " + std::string(Text(id)))};
        }
        // The copied bytes carry no terminator of their own, so it is set by hand at index size(),
        // the byte just after the name.
        std::memcpy(out, name->data(), name->size());
        out[name->size()] = '\0';
        // The value is the length without the terminator. An empty name would give 0 with an ok
        // Status, so it is the Status and not the integer that tells success from failure.
        return {static_cast<int>(name->size()), Status::Ok()};
    });
}

// The caller names a game folder and not the files to be written, so this call opens a door for
// the folder itself and does not go through GuardedWrite.
Counted ModifyFacilityName(const char* gameFolder, const char* id, const char* facility) {
    if (!Given({gameFolder, id, facility})) return NotGiven();
    return Guarded([&]() -> Counted {
        // Under the game folder's lock, after any unfinished change; the
        // rewritten files are one transaction of its journal.
        auto door = GameFileDoor::ForGameFolder("modify-facility-name", Text(gameFolder));
        // If the door does not open, the change is not tried, and the caller gets the door's
        // reason.
        if (!door->Open()) return {0, door->status()};
        Counted result = Counted::Of(layer::ModifyFacilityName(Text(gameFolder), Text(id), Text(facility)));
        // The result is held back until the door has closed. If closing fails, its Status replaces
        // the result, so a count from layer::ModifyFacilityName is not reported for a change that
        // did not go through.
        if (Status closed = door->Close(true); !closed.ok()) return {0, closed};
        return result;
    });
}

// The five texts must be non-null, terrain included; latitude and longitude pass through unchecked
// at this level.
Counted AddQCLocation(const char* listFile, const char* country, const char* town, const char* id,
                      const char* terrain, double latitude, double longitude) {
    if (!Given({listFile, country, town, id, terrain})) return NotGiven();
    return GuardedWrite("add-qc-location", {Text(listFile)}, [&] {
        return layer::AddQCLocation(Text(listFile), Text(country), Text(town), Text(id), Text(terrain), latitude,
                                    longitude);
    });
}

Counted RemoveQCLocation(const char* listFile, const char* town, const char* id) {
    if (!Given({listFile, town, id})) return NotGiven();
    return GuardedWrite("remove-qc-location", {Text(listFile)},
                        [&] { return layer::RemoveQCLocation(Text(listFile), Text(town), Text(id)); });
}

Counted RemoveQCCountry(const char* listFile, const char* country) {
    if (!Given({listFile, country})) return NotGiven();
    return GuardedWrite("remove-qc-country", {Text(listFile)},
                        [&] { return layer::RemoveQCCountry(Text(listFile), Text(country)); });
}

// Six text arguments in a row have the same type, so the compiler cannot notice a swap. Keep the
// order facility, country, town, name, id the same here, in layer::AddCSV and in GSL_Add_CSV.
Counted AddCSV(const char* indexFile, const char* facility, const char* country, const char* town,
               const char* name, const char* id, double latitude, double longitude, int elevation,
               double heading) {
    if (!Given({indexFile, facility, country, town, name, id})) return NotGiven();
    return GuardedWrite("add-csv", {Text(indexFile)}, [&] {
        return layer::AddCSV(Text(indexFile), Text(facility), Text(country), Text(town), Text(name), Text(id),
                             latitude, longitude, elevation, heading);
    });
}

Counted RemoveCSV(const char* indexFile, const char* id) {
    if (!Given({indexFile, id})) return NotGiven();
    return GuardedWrite("remove-csv", {Text(indexFile)}, [&] { return layer::RemoveCSV(Text(indexFile), Text(id)); });
}

// Uses Guarded and not GuardedWrite: this level takes the engine lock and names no written files.
// layer::AddFac receives the game folder, so handling of the files it writes belongs there.
Counted AddFac(const char* gameFolder, const char* recordFile) {
    if (!Given({gameFolder, recordFile})) return NotGiven();
    return Guarded([&] { return layer::AddFac(Text(gameFolder), Text(recordFile)); });
}

// Framed like AddFac, with the engine lock alone at this level.
Counted RemoveFac(const char* gameFolder, const char* recordFile) {
    if (!Given({gameFolder, recordFile})) return NotGiven();
    return Guarded([&] { return layer::RemoveFac(Text(gameFolder), Text(recordFile)); });
}

}  // namespace layer::exported

namespace ex = layer::exported;

extern "C" {

// In this block the exported name does not include the parameter types. Changing a signature
// leaves the name as it was, so programs built against the old one would still link and pass the
// wrong arguments. The null checks, the lock and the catching of exceptions sit in the ex:: call,
// so these functions need none of their own.
GSL_API int GSL_AddGob(const char* gobFile, const char* library) { return ex::AddGob(gobFile, library).value; }

GSL_API int GSL_GetGob(const char* gobName, const char* library, const char* gobFile) {
    return ex::GetGob(gobName, library, gobFile).value;
}

GSL_API int GSL_RemGob(const char* gobName, const char* library) { return ex::RemGob(gobName, library).value; }

GSL_API int GSL_Gob2Lay(const char* gobFile, const char* layoutFile) {
    return ex::Gob2Lay(gobFile, layoutFile).value;
}

GSL_API int GSL_Lay2Gob(const char* layoutFile, const char* gobFile) {
    return ex::Lay2Gob(layoutFile, gobFile).value;
}

GSL_API int GSL_Lays2Gob(const char* layoutFile1, const char* layoutFile2, const char* gobFile) {
    return ex::Lays2Gob(layoutFile1, layoutFile2, gobFile).value;
}

GSL_API int GSL_Extract_Layout(const char* gobName, const char* library, const char* layoutFile) {
    return ex::ExtractLayout(gobName, library, layoutFile).value;
}

GSL_API int GSL_Insert_Layout(const char* library, const char* layoutFile) {
    return ex::InsertLayout(library, layoutFile).value;
}

GSL_API int GSL_Merge_Layouts(const char* layoutFile1, const char* layoutFile2,
                              const char* outLayoutFile) {
    return ex::MergeLayouts(layoutFile1, layoutFile2, outLayoutFile).value;
}

GSL_API int GSL_Extract_Mission(const char* gobName, const char* library, const char* missionFile,
                                const char* title) {
    return ex::ExtractMission(gobName, library, missionFile, title).value;
}

// A null sceneryLayer is allowed here too, as it is handed on unchanged.
GSL_API int GSL_Extract_Mission_Head(const char* gobName, const char* library,
                                     const char* missionFile, const char* titleString,
                                     const char* sceneryLayer) {
    return ex::ExtractMissionHead(gobName, library, missionFile, titleString, sceneryLayer).value;
}

GSL_API int GSL_XML_APT(const char* xmlFile, const char* aptFile) { return ex::XmlToApt(xmlFile, aptFile).value; }

GSL_API int GSL_APT_XML(const char* aptFile, const char* xmlFile) { return ex::AptToXml(aptFile, xmlFile).value; }

GSL_API int GSL_Merge(const char* source, const char* target) { return ex::Merge(source, target).value; }

GSL_API int GSL_Split(const char* source, const char* target) { return ex::Split(source, target).value; }

GSL_API int GSL_Extract_List(const char* listFile, const char* source, const char* target) {
    return ex::ExtractList(listFile, source, target).value;
}

GSL_API int GSL_Create_Empty_Gob(const char* gobName, const char* gobFile) {
    return ex::CreateEmptyGob(gobName, gobFile).value;
}

GSL_API int GSL_Add_Facility_To_Gob(const char* gobIn, const char* gobOut, const char* facility,
                                    const char* id, double latitude, double longitude,
                                    int elevation, double heading) {
    return ex::AddFacilityToGob(gobIn, gobOut, facility, id, latitude, longitude, elevation, heading).value;
}

GSL_API int GSL_Add_Facility(const char* library, const char* facility, const char* id,
                             double latitude, double longitude, int elevation, double heading) {
    return ex::AddFacility(library, facility, id, latitude, longitude, elevation, heading).value;
}

GSL_API int GSL_Remove_Facility(const char* library, const char* facility, const char* id,
                                double latitude, double longitude) {
    return ex::RemoveFacility(library, facility, id, latitude, longitude).value;
}

// Only the integer survives here, so a missing argument, a lock not obtained and an unknown ID all
// come back as 0. A caller that needs the reason has to use ex::GetFacilityName.
GSL_API int GSL_Get_Facility_Name(const char* gameFolder, const char* id, char* out) {
    return ex::GetFacilityName(gameFolder, id, out).value;
}

GSL_API int GSL_Modify_Facility_Name(const char* gameFolder, const char* id, const char* facility) {
    return ex::ModifyFacilityName(gameFolder, id, facility).value;
}

GSL_API int GSL_Remove_QCLocation(const char* listFile, const char* town, const char* id) {
    return ex::RemoveQCLocation(listFile, town, id).value;
}

GSL_API int GSL_Remove_QCCountry(const char* listFile, const char* country) {
    return ex::RemoveQCCountry(listFile, country).value;
}

GSL_API int GSL_Add_CSV(const char* indexFile, const char* facility, const char* country,
                        const char* town, const char* name, const char* id, double latitude,
                        double longitude, int elevation, double heading) {
    return ex::AddCSV(indexFile, facility, country, town, name, id, latitude, longitude, elevation, heading).value;
}

GSL_API int GSL_Remove_CSV(const char* indexFile, const char* id) { return ex::RemoveCSV(indexFile, id).value; }

GSL_API int GSL_Add_FAC(const char* gameFolder, const char* recordFile) {
    return ex::AddFac(gameFolder, recordFile).value;
}

GSL_API int GSL_Remove_FAC(const char* gameFolder, const char* recordFile) {
    return ex::RemoveFac(gameFolder, recordFile).value;
}

}  // extern "C"

// Exported under names that encode their parameter types.
GSL_API int GSL_Merge_Gobs(const char* outGobFile, const char* gobFile1, const char* gobFile2) {
    return ex::MergeGobs(outGobFile, gobFile1, gobFile2).value;
}

GSL_API int GSL_Lay2Mis(const char* layoutFile, const char* missionFile, const char* title) {
    return ex::Lay2Mis(layoutFile, missionFile, title).value;
}

GSL_API int GSL_Split_List(const char* listFile, const char* target) {
    return ex::SplitList(listFile, target).value;
}

// The counterpart GSL_Remove_QCLocation lies in the extern "C" block, so the two are exported
// under different naming schemes. A program that looks both up by name at run time has to allow
// for that.
GSL_API int GSL_Add_QCLocation(const char* listFile, const char* country, const char* town,
                               const char* id, const char* terrain, double latitude,
                               double longitude) {
    return ex::AddQCLocation(listFile, country, town, id, terrain, latitude, longitude).value;
}
