// The layout tables both front ends make their windows from: every control
// can be found by its name and identifier (each of them once in its window),
// is made after the panel that holds it and lies within it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/window_layouts.h"

namespace {

using layouts::Control;
using layouts::Kind;
using layouts::WindowLayout;

TEST(WindowLayouts, EveryRowHasItsOwnNameAndIdentifierAndLiesWithinItsHolder) {
    ASSERT_EQ(layouts::AllWindows().size(), 3u);
    for (const WindowLayout* window : layouts::AllWindows()) {
        SCOPED_TRACE(window->name);
        std::set<std::string> names;
        std::set<int> ids;
        for (std::size_t i = 0; i < window->controls.size(); ++i) {
            const Control& row = window->controls[i];
            SCOPED_TRACE(row.name);
            EXPECT_TRUE(names.insert(row.name).second) << "name twice";
            EXPECT_TRUE(ids.insert(row.id).second) << "identifier twice";
            EXPECT_EQ(window->Find(row.name), &row);
            EXPECT_EQ(window->Find(row.id), &row);
            if (row.kind == Kind::Button || row.kind == Kind::CheckBox || row.kind == Kind::Caption)
                EXPECT_STRNE(row.caption, "");
            layouts::Place room{0, 0, window->width, window->height};
            if (*row.parent != '\0') {
                const Control* holder = window->Find(row.parent);
                ASSERT_NE(holder, nullptr) << "no panel " << row.parent;
                EXPECT_EQ(holder->kind, Kind::Panel);
                EXPECT_LT(holder - window->controls.data(), static_cast<std::ptrdiff_t>(i)) << "made before its panel";
                room = {0, 0, holder->place.w, holder->place.h};
            }
            EXPECT_GE(row.place.x, room.x);
            EXPECT_GE(row.place.y, room.y);
            EXPECT_LE(row.place.x + row.place.w, room.x + room.w);
            EXPECT_LE(row.place.y + row.place.h, room.y + room.h);
        }
    }
    EXPECT_EQ(layouts::kManagerWindow.Find("NoSuchControl"), nullptr);
    EXPECT_EQ(layouts::kManagerWindow.Find(-1), nullptr);
}

}  // namespace
