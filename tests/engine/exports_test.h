// The names the engine library exports, and a loader that binds them from the
// built shared library, as other tools do.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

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

// The built engine library loaded as other tools load it: dlopen on POSIX;
// LoadLibrary/GetProcAddress on Windows, by name, from the test program's
// folder (the build puts a copy of layerengine.dll there).
class LoadedEngine {
public:
#if defined(_WIN32)
    LoadedEngine() : handle_(LoadLibraryW(L"layerengine.dll")) {
        if (!handle_)
            throw std::runtime_error("layerengine.dll not loaded, error " +
                                     std::to_string(GetLastError()));
    }
    ~LoadedEngine() { FreeLibrary(handle_); }
#else
    LoadedEngine() : handle_(dlopen(LAYERENGINE_SO, RTLD_NOW | RTLD_LOCAL)) {
        if (!handle_) throw std::runtime_error(dlerror());
    }
    ~LoadedEngine() { dlclose(handle_); }
#endif
    LoadedEngine(const LoadedEngine&) = delete;
    LoadedEngine& operator=(const LoadedEngine&) = delete;

    // The named export, or null.
    void* Find(const char* name) const {
#if defined(_WIN32)
        return reinterpret_cast<void*>(GetProcAddress(handle_, name));
#else
        return dlsym(handle_, name);
#endif
    }

    template <class Fn>
    Fn* Bind(const char* name) const {
        void* p = Find(name);
        if (!p) throw std::runtime_error(std::string("missing export ") + name);
        return reinterpret_cast<Fn*>(p);
    }

private:
#if defined(_WIN32)
    HMODULE handle_;
#else
    void* handle_;
#endif
};

}  // namespace testing_support
