// The exported function table. Each entry holds the engine lock for its whole
// run and lets no exception out: its integer result is the whole report.
#include "layerengine/exports.h"

#include <cstring>
#include <initializer_list>
#include <string_view>

#include "layer/apt.h"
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

namespace {

std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// True when every pointer argument is given: a null one gives 0 at once.
bool Given(std::initializer_list<const void*> args) {
    for (const void* a : args)
        if (a == nullptr) return false;
    return true;
}

template <class F>
int Guarded(F&& f) noexcept {
    try {
        layer::platform::EngineLock lock;
        if (!lock.Held()) return 0;
        return f();
    } catch (...) {
        return 0;
    }
}

// Guarded, for an export that writes files: behind the door of the game
// folders its written files lie in (see game_file_door.h).
template <class F>
int GuardedWrite(const char* kind, std::initializer_list<std::string_view> written, F&& f) noexcept {
    return Guarded([&] { return layer::ThroughDoor(kind, written, f); });
}

}  // namespace

extern "C" {

GSL_API int GSL_AddGob(const char* gobFile, const char* library) {
    if (!Given({gobFile, library})) return 0;
    return GuardedWrite("add-gob", {Text(library)}, [&] { return layer::AddGob(Text(gobFile), Text(library)); });
}

GSL_API int GSL_GetGob(const char* gobName, const char* library, const char* gobFile) {
    if (!Given({gobName, library, gobFile})) return 0;
    return GuardedWrite("get-gob", {Text(gobFile)}, [&] { return layer::GetGob(Text(gobName), Text(library), Text(gobFile)); });
}

GSL_API int GSL_RemGob(const char* gobName, const char* library) {
    if (!Given({gobName, library})) return 0;
    return GuardedWrite("remove-gob", {Text(library)}, [&] { return layer::RemGob(Text(gobName), Text(library)); });
}

GSL_API int GSL_Gob2Lay(const char* gobFile, const char* layoutFile) {
    if (!Given({gobFile, layoutFile})) return 0;
    return GuardedWrite("gob-to-layout", {Text(layoutFile)}, [&] { return layer::Gob2Lay(Text(gobFile), Text(layoutFile)); });
}

GSL_API int GSL_Lay2Gob(const char* layoutFile, const char* gobFile) {
    if (!Given({layoutFile, gobFile})) return 0;
    return GuardedWrite("layout-to-gob", {Text(gobFile)}, [&] { return layer::Lay2Gob(Text(layoutFile), Text(gobFile)); });
}

GSL_API int GSL_Lays2Gob(const char* layoutFile1, const char* layoutFile2, const char* gobFile) {
    if (!Given({layoutFile1, layoutFile2, gobFile})) return 0;
    return GuardedWrite("layouts-to-gob", {Text(gobFile)}, 
        [&] { return layer::Lays2Gob(Text(layoutFile1), Text(layoutFile2), Text(gobFile)); });
}

GSL_API int GSL_Extract_Layout(const char* gobName, const char* library, const char* layoutFile) {
    if (!Given({gobName, library, layoutFile})) return 0;
    return GuardedWrite("extract-layout", {Text(layoutFile)}, 
        [&] { return layer::ExtractLayout(Text(gobName), Text(library), Text(layoutFile)); });
}

GSL_API int GSL_Insert_Layout(const char* library, const char* layoutFile) {
    if (!Given({library, layoutFile})) return 0;
    return GuardedWrite("insert-layout", {Text(library)}, [&] { return layer::InsertLayout(Text(library), Text(layoutFile)); });
}

GSL_API int GSL_Merge_Layouts(const char* layoutFile1, const char* layoutFile2,
                              const char* outLayoutFile) {
    if (!Given({layoutFile1, layoutFile2, outLayoutFile})) return 0;
    return GuardedWrite("merge-layouts", {Text(outLayoutFile)}, [&] {
        return layer::MergeLayouts(Text(layoutFile1), Text(layoutFile2), Text(outLayoutFile));
    });
}

GSL_API int GSL_Extract_Mission(const char* gobName, const char* library, const char* missionFile,
                                const char* title) {
    if (!Given({gobName, library, missionFile, title})) return 0;
    return GuardedWrite("extract-mission", {Text(missionFile)}, [&] {
        return layer::ExtractMission(Text(gobName), Text(library), Text(missionFile), Text(title));
    });
}

// The scenery layer is optional: without it the head has no scenery_layer line.
GSL_API int GSL_Extract_Mission_Head(const char* gobName, const char* library,
                                     const char* missionFile, const char* titleString,
                                     const char* sceneryLayer) {
    if (!Given({gobName, library, missionFile, titleString})) return 0;
    return GuardedWrite("extract-mission-head", {Text(missionFile)}, [&] {
        return layer::ExtractMissionHead(Text(gobName), Text(library), Text(missionFile),
                                         Text(titleString), Text(sceneryLayer));
    });
}

GSL_API int GSL_XML_APT(const char* xmlFile, const char* aptFile) {
    if (!Given({xmlFile, aptFile})) return 0;
    return GuardedWrite("xml-to-apt", {Text(aptFile)}, [&] { return layer::XmlToApt(Text(xmlFile), Text(aptFile)); });
}

GSL_API int GSL_APT_XML(const char* aptFile, const char* xmlFile) {
    if (!Given({aptFile, xmlFile})) return 0;
    return GuardedWrite("apt-to-xml", {Text(xmlFile)}, [&] { return layer::AptToXml(Text(aptFile), Text(xmlFile)); });
}

GSL_API int GSL_Merge(const char* source, const char* target) {
    if (!Given({source, target})) return 0;
    return GuardedWrite("merge", {Text(source), Text(target)}, [&] { return layer::Merge(Text(source), Text(target)); });
}

GSL_API int GSL_Split(const char* source, const char* target) {
    if (!Given({source, target})) return 0;
    return GuardedWrite("split", {Text(source), Text(target)}, [&] { return layer::Split(Text(source), Text(target)); });
}

GSL_API int GSL_Extract_List(const char* listFile, const char* source, const char* target) {
    if (!Given({listFile, source, target})) return 0;
    return GuardedWrite("extract-list", {Text(source), Text(target)}, 
        [&] { return layer::ExtractList(Text(listFile), Text(source), Text(target)); });
}

GSL_API int GSL_Create_Empty_Gob(const char* gobName, const char* gobFile) {
    if (!Given({gobName, gobFile})) return 0;
    return GuardedWrite("create-empty-gob", {Text(gobFile)}, [&] { return layer::CreateEmptyGob(Text(gobName), Text(gobFile)); });
}

GSL_API int GSL_Add_Facility_To_Gob(const char* gobIn, const char* gobOut, const char* facility,
                                    const char* id, double latitude, double longitude,
                                    int elevation, double heading) {
    if (!Given({gobIn, gobOut, facility, id})) return 0;
    return GuardedWrite("add-facility-to-gob", {Text(gobOut)}, [&] {
        return layer::InsertFacilityRecord(Text(gobIn), Text(gobOut), Text(facility), Text(id),
                                           latitude, longitude, elevation, heading);
    });
}

GSL_API int GSL_Add_Facility(const char* library, const char* facility, const char* id,
                             double latitude, double longitude, int elevation, double heading) {
    if (!Given({library, facility, id})) return 0;
    return GuardedWrite("add-facility", {Text(library)}, [&] {
        return layer::AddFacility(Text(library), Text(facility), Text(id), latitude, longitude,
                                  elevation, heading);
    });
}

GSL_API int GSL_Remove_Facility(const char* library, const char* facility, const char* id,
                                double latitude, double longitude) {
    if (!Given({library, facility, id})) return 0;
    return GuardedWrite("remove-facility", {Text(library)}, [&] {
        return layer::RemoveFacility(Text(library), Text(facility), Text(id), latitude, longitude);
    });
}

GSL_API int GSL_Get_Facility_Name(const char* gameFolder, const char* id, char* out) {
    if (!Given({gameFolder, id, out})) return 0;
    return Guarded([&] {
        // A change left unfinished is finished before the folder is read.
        if (!layer::Recover(Text(gameFolder)).ok()) return 0;
        auto name = layer::FacilityNameOf(Text(gameFolder), Text(id));
        if (!name) return 0;
        std::memcpy(out, name->data(), name->size());
        out[name->size()] = '\0';
        return static_cast<int>(name->size());
    });
}

GSL_API int GSL_Modify_Facility_Name(const char* gameFolder, const char* id, const char* facility) {
    if (!Given({gameFolder, id, facility})) return 0;
    return Guarded([&] {
        // Under the game folder's lock, after any unfinished change; the
        // rewritten files are one transaction of its journal.
        auto door = layer::GameFileDoor::ForGameFolder("modify-facility-name", Text(gameFolder));
        if (!door->Open()) return 0;
        const int result = layer::ModifyFacilityName(Text(gameFolder), Text(id), Text(facility));
        return door->Close(true).ok() ? result : 0;
    });
}

GSL_API int GSL_Remove_QCLocation(const char* listFile, const char* town, const char* id) {
    if (!Given({listFile, town, id})) return 0;
    return GuardedWrite("remove-qc-location", {Text(listFile)}, [&] { return layer::RemoveQCLocation(Text(listFile), Text(town), Text(id)); });
}

GSL_API int GSL_Remove_QCCountry(const char* listFile, const char* country) {
    if (!Given({listFile, country})) return 0;
    return GuardedWrite("remove-qc-country", {Text(listFile)}, [&] { return layer::RemoveQCCountry(Text(listFile), Text(country)); });
}

GSL_API int GSL_Add_CSV(const char* indexFile, const char* facility, const char* country,
                        const char* town, const char* name, const char* id, double latitude,
                        double longitude, int elevation, double heading) {
    if (!Given({indexFile, facility, country, town, name, id})) return 0;
    return GuardedWrite("add-csv", {Text(indexFile)}, [&] {
        return layer::AddCSV(Text(indexFile), Text(facility), Text(country), Text(town),
                             Text(name), Text(id), latitude, longitude, elevation, heading);
    });
}

GSL_API int GSL_Remove_CSV(const char* indexFile, const char* id) {
    if (!Given({indexFile, id})) return 0;
    return GuardedWrite("remove-csv", {Text(indexFile)}, [&] { return layer::RemoveCSV(Text(indexFile), Text(id)); });
}

GSL_API int GSL_Add_FAC(const char* gameFolder, const char* recordFile) {
    if (!Given({gameFolder, recordFile})) return 0;
    return Guarded([&] { return layer::AddFac(Text(gameFolder), Text(recordFile)); });
}

GSL_API int GSL_Remove_FAC(const char* gameFolder, const char* recordFile) {
    if (!Given({gameFolder, recordFile})) return 0;
    return Guarded([&] { return layer::RemoveFac(Text(gameFolder), Text(recordFile)); });
}

}  // extern "C"

// Exported under names that encode their parameter types.
GSL_API int GSL_Merge_Gobs(const char* outGobFile, const char* gobFile1, const char* gobFile2) {
    if (!Given({outGobFile, gobFile1, gobFile2})) return 0;
    return GuardedWrite("merge-gobs", {Text(outGobFile)}, 
        [&] { return layer::MergeGobs(Text(outGobFile), Text(gobFile1), Text(gobFile2)); });
}

GSL_API int GSL_Lay2Mis(const char* layoutFile, const char* missionFile, const char* title) {
    if (!Given({layoutFile, missionFile, title})) return 0;
    return GuardedWrite("layout-to-mission", {Text(missionFile)}, 
        [&] { return layer::Lay2Mis(Text(layoutFile), Text(missionFile), Text(title)); });
}

GSL_API int GSL_Split_List(const char* listFile, const char* target) {
    if (!Given({listFile, target})) return 0;
    return GuardedWrite("split-list", {Text(listFile), Text(target)}, [&] { return layer::SplitList(Text(listFile), Text(target)); });
}

GSL_API int GSL_Add_QCLocation(const char* listFile, const char* country, const char* town,
                               const char* id, const char* terrain, double latitude,
                               double longitude) {
    if (!Given({listFile, country, town, id, terrain})) return 0;
    return GuardedWrite("add-qc-location", {Text(listFile)}, [&] {
        return layer::AddQCLocation(Text(listFile), Text(country), Text(town), Text(id),
                                    Text(terrain), latitude, longitude);
    });
}
