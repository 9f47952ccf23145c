// The exported function table. Each entry holds the engine lock for its whole
// run and lets no exception out: its integer result is the whole report.
#include "layerengine/exports.h"

#include <cstring>
#include <string_view>

#include "fac_record.h"
#include "facility.h"
#include "layer_index.h"
#include "library_maintenance.h"
#include "platform/engine_lock.h"
#include "qc_locations.h"
#include "tile_library.h"

namespace {

// Turns a null pointer into an empty view, since building a string_view from null is undefined.
// The view does not copy: it refers to the caller's buffer, which must stay unchanged until the
// exported function returns.
std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Runs the callable at once, under the lock, and passes its int through. A result of 0 is
// therefore ambiguous: the lock was not obtained, something threw, or the operation itself
// returned 0.
template <class F>
int Guarded(F&& f) noexcept {
    try {
        // Created inside the try block so that an exception from taking the lock also ends as 0.
        // It is destroyed after f has produced its result, so the whole operation runs under it.
        layer::platform::EngineLock lock;
        if (!lock.Held()) return 0;
        return f();
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" {

// The pattern for the other entries: the lambda captures the parameters by reference, which works
// because Guarded calls it before returning, and the Text conversions happen under the lock.
GSL_API int GSL_AddGob(const char* gobFile, const char* library) {
    return Guarded([&] { return layer::AddGob(Text(gobFile), Text(library)); });
}

GSL_API int GSL_GetGob(const char* gobName, const char* library, const char* gobFile) {
    return Guarded([&] { return layer::GetGob(Text(gobName), Text(library), Text(gobFile)); });
}

GSL_API int GSL_RemGob(const char* gobName, const char* library) {
    return Guarded([&] { return layer::RemGob(Text(gobName), Text(library)); });
}

// As the result is the source's entry count, merging an empty source gives 0, the same value as a
// failure.
GSL_API int GSL_Merge(const char* source, const char* target) {
    return Guarded([&] { return layer::Merge(Text(source), Text(target)); });
}

GSL_API int GSL_Split(const char* source, const char* target) {
    return Guarded([&] { return layer::Split(Text(source), Text(target)); });
}

GSL_API int GSL_Extract_List(const char* listFile, const char* source, const char* target) {
    return Guarded(
        [&] { return layer::ExtractList(Text(listFile), Text(source), Text(target)); });
}

GSL_API int GSL_Create_Empty_Gob(const char* gobName, const char* gobFile) {
    return Guarded([&] { return layer::CreateEmptyGob(Text(gobName), Text(gobFile)); });
}

GSL_API int GSL_Add_Facility_To_Gob(const char* gobIn, const char* gobOut, const char* facility,
                                    const char* id, double latitude, double longitude,
                                    int elevation, double heading) {
    return Guarded([&] {
        return layer::InsertFacilityRecord(Text(gobIn), Text(gobOut), Text(facility), Text(id),
                                           latitude, longitude, elevation, heading);
    });
}

GSL_API int GSL_Add_Facility(const char* library, const char* facility, const char* id,
                             double latitude, double longitude, int elevation, double heading) {
    return Guarded([&] {
        return layer::AddFacility(Text(library), Text(facility), Text(id), latitude, longitude,
                                  elevation, heading);
    });
}

GSL_API int GSL_Remove_Facility(const char* library, const char* facility, const char* id,
                                double latitude, double longitude) {
    return Guarded([&] {
        return layer::RemoveFacility(Text(library), Text(facility), Text(id), latitude, longitude);
    });
}

// On failure, including a null out, nothing is written to the buffer, not even a zero, so callers
// must check the result before reading it. A name found but empty would also return 0, though with
// the zero written.
GSL_API int GSL_Get_Facility_Name(const char* gameFolder, const char* id, char* out) {
    return Guarded([&] {
        if (!out) return 0;
        auto name = layer::FacilityNameOf(Text(gameFolder), Text(id));
        if (!name) return 0;
        // The stored name is copied without a terminator, which the next line adds. A 64-byte name
        // fills out[0] to out[63] and puts the zero in out[64], hence the 65 bytes a caller has to
        // provide.
        std::memcpy(out, name->data(), name->size());
        out[name->size()] = '\0';
        // The cast also keeps the lambda compiling: its other returns are int, and a lambda with a
        // deduced type needs all of them to agree.
        return static_cast<int>(name->size());
    });
}

GSL_API int GSL_Modify_Facility_Name(const char* gameFolder, const char* id, const char* facility) {
    return Guarded(
        [&] { return layer::ModifyFacilityName(Text(gameFolder), Text(id), Text(facility)); });
}

GSL_API int GSL_Remove_QCLocation(const char* listFile, const char* town, const char* id) {
    return Guarded([&] { return layer::RemoveQCLocation(Text(listFile), Text(town), Text(id)); });
}

GSL_API int GSL_Remove_QCCountry(const char* listFile, const char* country) {
    return Guarded([&] { return layer::RemoveQCCountry(Text(listFile), Text(country)); });
}

GSL_API int GSL_Add_CSV(const char* indexFile, const char* facility, const char* country,
                        const char* town, const char* name, const char* id, double latitude,
                        double longitude, int elevation, double heading) {
    return Guarded([&] {
        // The six texts have the same type, so swapping two of them compiles without complaint;
        // their order must follow AddCSV's parameters.
        return layer::AddCSV(Text(indexFile), Text(facility), Text(country), Text(town),
                             Text(name), Text(id), latitude, longitude, elevation, heading);
    });
}

GSL_API int GSL_Remove_CSV(const char* indexFile, const char* id) {
    return Guarded([&] { return layer::RemoveCSV(Text(indexFile), Text(id)); });
}

GSL_API int GSL_Add_FAC(const char* gameFolder, const char* recordFile) {
    // One lock covers all the steps, so no other engine call can come between them. If a step
    // throws, the count is lost and the result is 0, even when earlier steps have already changed
    // files.
    return Guarded([&] { return layer::AddFac(Text(gameFolder), Text(recordFile)); });
}

GSL_API int GSL_Remove_FAC(const char* gameFolder, const char* recordFile) {
    return Guarded([&] { return layer::RemoveFac(Text(gameFolder), Text(recordFile)); });
}

}  // extern "C"

// Exported under names that encode their parameter types.

GSL_API int GSL_Split_List(const char* listFile, const char* target) {
    // Stays outside the extern "C" block, because moving it in would change the exported name and
    // break programs that link to the present one.
    return Guarded([&] { return layer::SplitList(Text(listFile), Text(target)); });
}

GSL_API int GSL_Add_QCLocation(const char* listFile, const char* country, const char* town,
                               const char* id, const char* terrain, double latitude,
                               double longitude) {
    return Guarded([&] {
        // The identifier comes before the terrain here, both after the country and town; all are
        // texts, so the compiler would not notice a mix-up.
        return layer::AddQCLocation(Text(listFile), Text(country), Text(town), Text(id),
                                    Text(terrain), latitude, longitude);
    });
}
