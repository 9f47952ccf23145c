/*
 * Loads the built engine library at run time and checks its exported interface from outside. One
 * test looks up the listed names; the other binds the functions with the signatures declared in
 * the exports header and calls them with null arguments, expecting 0. A template builds the
 * argument lists from each signature, so a new export needs one more line in the test rather than
 * a call written by hand.
 */
#include "exports_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "layerengine/exports.h"
#include "support/temp_dir.h"

namespace {

TEST(EngineLibrary, LoadsAndBindsEveryExportedName) {
    const testing_support::LoadedEngine engine;
    for (const char* name : testing_support::kExportedNames) {
        // Does not stop at the first missing name, so one run reports them all.
        EXPECT_NE(engine.Find(name), nullptr) << name;
    }
}

}  // namespace

namespace {

// Calls `f` once per pointer argument with that argument null and every other
// one a path in `dir` (numbers 0); every call must give 0.
template <class... A, std::size_t... I>
void EachNullGivesZero(const char* name, int (*f)(A...), const std::string& dir,
                       std::index_sequence<I...>) {
    // Makes the argument at position i. The type arrives as an empty type_identity value, since a
    // lambda's parameter can carry a type that way without an object of it.
    auto arg = [&](auto type, std::size_t i, std::size_t nulled) {
        using T = typename decltype(type)::type;
        if constexpr (std::is_pointer_v<T>) {
            // Static, so the strings still exist when f reads them after this lambda has returned.
            // The 16 slots bound the position a const pointer argument may have; the vector is
            // never resized, so filling one slot leaves the other pointers valid.
            static std::vector<std::string> paths(16);
            static char buffer[256];
            if (i == nulled) return static_cast<T>(nullptr);
            if constexpr (std::is_const_v<std::remove_pointer_t<T>>) {
                paths[i] = dir + "/arg" + std::to_string(i);
                return static_cast<T>(paths[i].c_str());
            } else {
                return static_cast<T>(buffer);
            }
        } else {
            return T{};
        }
    };
    for (std::size_t nulled = 0; nulled < sizeof...(A); ++nulled) {
        if (!(std::is_pointer_v<A> || ...)) break;
        EXPECT_EQ(f(arg(std::type_identity<A>{}, I, nulled)...), 0) << name << " argument " << nulled;
    }
}

// Deduces the argument types from the function pointer and adds their positions 0, 1, 2 and so on.
template <class... A>
void EachNullGivesZero(const char* name, int (*f)(A...), const std::string& dir) {
    EachNullGivesZero(name, f, dir, std::index_sequence_for<A...>{});
}

// Ruling: a null argument gives 0, never a read through it. The optional
// scenery layer of GSL_Extract_Mission_Head is the one argument that may be null.
TEST(EngineLibrary, EveryExportGivesZeroOnANullArgument) {
    testing_support::LoadedEngine engine;
    testing_support::TempDir dir;
    const std::string d = dir.Str();
// The signature comes from the declaration through decltype, and the name serves as both symbol
// and failure text. EACH_NULL_AS is for functions exported under a mangled C++ name, which must be
// looked up by that symbol.
#define EACH_NULL(fn) EachNullGivesZero(#fn, engine.Bind<decltype(fn)>(#fn), d)
#define EACH_NULL_AS(fn, symbol) EachNullGivesZero(#fn, engine.Bind<decltype(fn)>(symbol), d)
    EACH_NULL(GSL_AddGob);
    EACH_NULL(GSL_GetGob);
    EACH_NULL(GSL_RemGob);
    EACH_NULL(GSL_Gob2Lay);
    EACH_NULL(GSL_Lay2Gob);
    EACH_NULL(GSL_Lays2Gob);
    EACH_NULL(GSL_Extract_Layout);
    EACH_NULL(GSL_Insert_Layout);
    EACH_NULL_AS(GSL_Merge_Gobs, "_Z14GSL_Merge_GobsPKcS0_S0_");
    EACH_NULL(GSL_Merge_Layouts);
    EACH_NULL_AS(GSL_Lay2Mis, "_Z11GSL_Lay2MisPKcS0_S0_");
    EACH_NULL(GSL_Extract_Mission);
    EACH_NULL(GSL_Extract_Mission_Head);
    EACH_NULL(GSL_XML_APT);
    EACH_NULL(GSL_APT_XML);
    EACH_NULL(GSL_Merge);
    EACH_NULL(GSL_Split);
    EACH_NULL_AS(GSL_Split_List, "_Z14GSL_Split_ListPKcS0_");
    EACH_NULL(GSL_Extract_List);
    EACH_NULL(GSL_Create_Empty_Gob);
    EACH_NULL(GSL_Add_Facility_To_Gob);
    EACH_NULL(GSL_Add_Facility);
    EACH_NULL(GSL_Remove_Facility);
    EACH_NULL(GSL_Get_Facility_Name);
    EACH_NULL(GSL_Modify_Facility_Name);
    EACH_NULL_AS(GSL_Add_QCLocation, "_Z18GSL_Add_QCLocationPKcS0_S0_S0_S0_dd");
    EACH_NULL(GSL_Remove_QCLocation);
    EACH_NULL(GSL_Remove_QCCountry);
    EACH_NULL(GSL_Add_CSV);
    EACH_NULL(GSL_Remove_CSV);
    EACH_NULL(GSL_Add_FAC);
    EACH_NULL(GSL_Remove_FAC);
#undef EACH_NULL
#undef EACH_NULL_AS
    // The gob name null: no file is written either.
    auto createEmpty = engine.Bind<decltype(GSL_Create_Empty_Gob)>("GSL_Create_Empty_Gob");
    EXPECT_EQ(createEmpty(nullptr, dir.Str("empty.gob").c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "empty.gob"));
}

}  // namespace
