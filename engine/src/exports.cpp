// The exported function table. Each entry holds the engine lock for its whole
// run and lets no exception out: its integer result is the whole report.
#include "layerengine/exports.h"

#include <string_view>

#include "apt.h"
#include "layout.h"
#include "mission.h"
#include "platform/engine_lock.h"
#include "tile_library.h"

namespace {

std::string_view Text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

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

}  // namespace

extern "C" {

GSL_API int GSL_AddGob(const char* gobFile, const char* library) {
    return Guarded([&] { return layer::AddGob(Text(gobFile), Text(library)); });
}

GSL_API int GSL_GetGob(const char* gobName, const char* library, const char* gobFile) {
    return Guarded([&] { return layer::GetGob(Text(gobName), Text(library), Text(gobFile)); });
}

GSL_API int GSL_RemGob(const char* gobName, const char* library) {
    return Guarded([&] { return layer::RemGob(Text(gobName), Text(library)); });
}

GSL_API int GSL_Gob2Lay(const char* gobFile, const char* layoutFile) {
    return Guarded([&] { return layer::Gob2Lay(Text(gobFile), Text(layoutFile)); });
}

GSL_API int GSL_Lay2Gob(const char* layoutFile, const char* gobFile) {
    return Guarded([&] { return layer::Lay2Gob(Text(layoutFile), Text(gobFile)); });
}

GSL_API int GSL_Lays2Gob(const char* layoutFile1, const char* layoutFile2, const char* gobFile) {
    return Guarded(
        [&] { return layer::Lays2Gob(Text(layoutFile1), Text(layoutFile2), Text(gobFile)); });
}

GSL_API int GSL_Extract_Layout(const char* gobName, const char* library, const char* layoutFile) {
    return Guarded(
        [&] { return layer::ExtractLayout(Text(gobName), Text(library), Text(layoutFile)); });
}

GSL_API int GSL_Insert_Layout(const char* library, const char* layoutFile) {
    return Guarded([&] { return layer::InsertLayout(Text(library), Text(layoutFile)); });
}

GSL_API int GSL_Merge_Layouts(const char* layoutFile1, const char* layoutFile2,
                              const char* outLayoutFile) {
    return Guarded([&] {
        return layer::MergeLayouts(Text(layoutFile1), Text(layoutFile2), Text(outLayoutFile));
    });
}

GSL_API int GSL_Extract_Mission(const char* gobName, const char* library, const char* missionFile,
                                const char* title) {
    return Guarded([&] {
        return layer::ExtractMission(Text(gobName), Text(library), Text(missionFile), Text(title));
    });
}

GSL_API int GSL_Extract_Mission_Head(const char* gobName, const char* library,
                                     const char* missionFile, const char* titleString,
                                     const char* sceneryLayer) {
    return Guarded([&] {
        return layer::ExtractMissionHead(Text(gobName), Text(library), Text(missionFile),
                                         Text(titleString), Text(sceneryLayer));
    });
}

GSL_API int GSL_XML_APT(const char* xmlFile, const char* aptFile) {
    return Guarded([&] { return layer::XmlToApt(Text(xmlFile), Text(aptFile)); });
}

GSL_API int GSL_APT_XML(const char* aptFile, const char* xmlFile) {
    return Guarded([&] { return layer::AptToXml(Text(aptFile), Text(xmlFile)); });
}

}  // extern "C"

// Exported under names that encode their parameter types.
GSL_API int GSL_Merge_Gobs(const char* outGobFile, const char* gobFile1, const char* gobFile2) {
    return Guarded(
        [&] { return layer::MergeGobs(Text(outGobFile), Text(gobFile1), Text(gobFile2)); });
}

GSL_API int GSL_Lay2Mis(const char* layoutFile, const char* missionFile, const char* title) {
    return Guarded(
        [&] { return layer::Lay2Mis(Text(layoutFile), Text(missionFile), Text(title)); });
}
