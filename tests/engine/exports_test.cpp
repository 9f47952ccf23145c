#include "exports_test.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

namespace {

TEST(EngineLibrary, LoadsAndBindsEveryExportedName) {
    void* handle = dlopen(LAYERENGINE_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name : testing_support::kExportedNames) {
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    }
    dlclose(handle);
}

}  // namespace
