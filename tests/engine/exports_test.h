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
    "GSL_Merge",
    "GSL_Split",
    "_Z14GSL_Split_ListPKcS0_",
    "GSL_Extract_List",
    "GSL_Create_Empty_Gob",
    "GSL_Add_Facility_To_Gob",
    "GSL_Add_Facility",
    "GSL_Remove_Facility",
    "GSL_Get_Facility_Name",
    "GSL_Modify_Facility_Name",
    "_Z18GSL_Add_QCLocationPKcS0_S0_S0_S0_dd",
    "GSL_Remove_QCLocation",
    "GSL_Remove_QCCountry",
    "GSL_Add_CSV",
    "GSL_Remove_CSV",
    "GSL_Add_FAC",
    "GSL_Remove_FAC",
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
