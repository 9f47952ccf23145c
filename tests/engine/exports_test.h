// The names the engine library exports, and a loader that binds them from the
// built shared library, as other tools do.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

namespace testing_support {

inline constexpr const char* kExportedNames[] = {
    "GSL_AddGob",
    "GSL_GetGob",
    "GSL_RemGob",
    "GSL_Gob2Lay",
    "GSL_Lay2Gob",
    "GSL_Lays2Gob",
    "GSL_Extract_Layout",
    "GSL_Insert_Layout",
    "_Z14GSL_Merge_GobsPKcS0_S0_",
    "GSL_Merge_Layouts",
    "_Z11GSL_Lay2MisPKcS0_S0_",
    "GSL_Extract_Mission",
    "GSL_Extract_Mission_Head",
    "GSL_XML_APT",
    "GSL_APT_XML",
};

class LoadedEngine {
public:
    LoadedEngine() : handle_(dlopen(LAYERENGINE_SO, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) throw std::runtime_error(dlerror());
    }
    ~LoadedEngine() { dlclose(handle_); }
    LoadedEngine(const LoadedEngine&) = delete;
    LoadedEngine& operator=(const LoadedEngine&) = delete;

    template <class Fn>
    Fn* Bind(const char* name) const {
        void* p = dlsym(handle_, name);
        if (!p) throw std::runtime_error(std::string("missing export ") + name);
        return reinterpret_cast<Fn*>(p);
    }

private:
    void* handle_;
};

}  // namespace testing_support
