// The exported function table. Each entry holds the engine lock for its whole
// run and lets no exception out: its integer result is the whole report.
#include "layerengine/exports.h"

#include <string_view>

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

}  // extern "C"
