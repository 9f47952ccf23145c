// Quarvel's native main window and properties dialog driven by their
// controls' messages on the demo game folder: the lists, labels, signs and
// message boxes, and the game files on disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "quarvel/demo_game.h"
#include "win32/properties_dialog.h"
#include "win32/scenery_window.h"
#include "window_driver.h"

#include <commctrl.h>

namespace {

namespace fs = std::filesystem;
using namespace window_driver;
using winui::TextOf;

// Works the main window and its properties dialog through window messages and checks what a user
// would see and what is left on disk. SetUp writes the demo game, and Start then builds the window
// and, unless told not to, sends the start-up timer's message that fills the lists. Tests select
// entries and use Press or Choose, which pump messages until the window is no longer busy, so the
// files can be read straight after. Message boxes and shell calls are recorded in shown and
// opened, and boxes sets the answers the window gets.
class SceneryWindowTest : public ::testing::Test {
protected:
    // Members are destroyed from the last to the first, so the window goes before the vectors its
    // recorders fill and before the folder.
    TempFolder dir;
    fs::path game = dir.path() / "game";
    std::vector<Shown> shown;
    std::vector<Opened> opened;
    // Does not own the recorder: the window does, from Start on. It is null until then and must
    // not be used once the window is gone.
    RecordedBoxes* boxes = nullptr;
    std::unique_ptr<winui::SceneryWindow> window;

    // The window is left to Start, so that a test can choose whether the start-up refresh runs.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(quarvel::demo::WriteDemoGame(game, &error)) << error;
    }

    // Starts Quarvel on the game folder and runs what its start-up timer runs.
    winui::SceneryWindow& Start(bool startUp = true) {
        auto recorded = std::make_unique<RecordedBoxes>(&shown);
        // The address is kept before the recorder moves into the window, since tests set its
        // answers later on.
        boxes = recorded.get();
        window = std::make_unique<winui::SceneryWindow>(
            winui::ToUtf8((dir.path() / "nowhere").wstring()) + "\\", winui::ToUtf8(game.wstring()),
            std::move(recorded), std::make_unique<RecordedShell>(&opened));
        window->quitWhenClosed = false;
        window->SetModalLoops(false);
        ShowWindow(window->Handle(), SW_SHOWNA);
        // Sent instead of awaited, so the lists are filled on return. Without it a test sees the
        // window as it is before its first refresh.
        if (startUp) SendMessageW(window->Handle(), WM_TIMER, 1, 0);
        return *window;
    }

    HWND C(const wchar_t* name) const { return window->Control(name); }
    // The texts of the message boxes shown, for failure messages.
    std::string Told() const {
        std::string texts;
        for (const Shown& s : shown) texts += winui::ToUtf8(s.text) + "\n";
        return texts;
    }
    // Gives the file's whole text, so that tests can compare it before and after a change.
    std::string GameFile(const char* relative) const { return ReadFile(game / relative); }

    // The command of the Sets menu's item `name` in its submenu `submenu`
    // ("Apply set", "Delete set"), or of its first item when `submenu` is
    // null; -1 when there is none or it is greyed.
    int SetsCommand(const wchar_t* submenu, const wchar_t* name = nullptr) const {
        // The menu is built afresh for this call and not displayed, so it shows the sets saved at
        // this moment.
        HMENU menu = window->MakeSetsMenu();
        int found = -1;
        const auto text = [](HMENU m, int i) {
            // The zeroed buffer makes a separator, which has no text, come out as an empty string.
            wchar_t buffer[128] = {};
            GetMenuStringW(m, static_cast<UINT>(i), buffer, 128, MF_BYPOSITION);
            return std::wstring(buffer);
        };
        // For an item with a submenu the high byte of the state holds the number of its items, so
        // the grey bit is masked out and not compared with the whole value.
        const auto usable = [](HMENU m, int i) { return (GetMenuState(m, static_cast<UINT>(i), MF_BYPOSITION) & MF_GRAYED) == 0; };
        if (!submenu) {
            found = usable(menu, 0) ? static_cast<int>(GetMenuItemID(menu, 0)) : -1;
        } else {
            for (int i = 0; i < GetMenuItemCount(menu); ++i) {
                // A greyed submenu is passed over, so its items count as absent and the result
                // stays -1.
                if (text(menu, i) != submenu || !usable(menu, i)) continue;
                HMENU sub = GetSubMenu(menu, i);
                // Here name must not be null, as it is compared with each item's text.
                for (int j = 0; j < GetMenuItemCount(sub); ++j)
                    if (text(sub, j) == name && usable(sub, j)) found = static_cast<int>(GetMenuItemID(sub, j));
            }
        }
        // Destroying the menu destroys its submenus too. The command number found stays usable
        // without them.
        DestroyMenu(menu);
        return found;
    }
    // The Sets menu's item chosen, as the menu sends it, and any change it
    // starts run to its end.
    void Choose(int command) {
        // A missing or greyed item, -1, stops here and is not sent as a command. The failure
        // leaves just this helper, and the calling test goes on.
        ASSERT_GE(command, 0);
        // A zero high word and a zero lParam are how WM_COMMAND marks a menu choice, as against a
        // control's notification.
        SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(command, 0), 0);
        ASSERT_TRUE(PumpUntil([&] { return !window->Busy(); }));
    }

    // Install or Remove pressed, and the change run to its end.
    void Press(const wchar_t* button) {
        ASSERT_TRUE(Click(C(button))) << "disabled: " << winui::ToUtf8(button);
        // The click only starts the change. Pumping until the window is free lets the lists,
        // labels and files settle before they are checked.
        ASSERT_TRUE(PumpUntil([&] { return !window->Busy(); }));
    }
};

TEST_F(SceneryWindowTest, StartsWithEveryControlInPlace) {
    Start(false);
    struct Case {
        const wchar_t* name;
        RECT place;  // left, top, right, bottom within its parent
        const wchar_t* caption;
        bool enabled;
        bool shown;
    };
    // The state before the first refresh: Panel1 still reads \"...\", and Install, Remove and Undo
    // are disabled. Panel3 and Panel4 share one rectangle, so their stacking order decides which
    // is seen; it is checked at the end.
    const Case cases[] = {
        {L"Panel1", {0, 0, 636, 41}, L"...", true, true},
        {L"Panel2", {0, 69, 636, 429}, L"", true, true},
        {L"Label1", {8, 8, 249, 25}, L"Currently installed", true, true},
        {L"Label2", {392, 8, 625, 25}, L"Currently not installed", true, true},
        {L"ListBox1", {8, 23, 249, 321}, L"", true, true},
        {L"ListBox2", {392, 23, 625, 321}, L"", true, true},
        {L"Button1", {272, 31, 369, 56}, L"<<  Install  <<", false, true},
        {L"Button2", {272, 63, 369, 88}, L">>Remove >>", false, true},
        {L"Button5", {8, 326, 121, 351}, L"Select All", true, true},
        {L"Button6", {512, 326, 625, 351}, L"Select All", true, true},
        {L"CheckBox4", {252, 106, 389, 131}, L"Include default targets", true, true},
        {L"CheckBox1", {252, 126, 389, 151}, L"Include default airbases", true, true},
        {L"CheckBox3", {252, 150, 389, 167}, L"Include large collections", true, true},
        {L"CheckBox2", {252, 168, 373, 191}, L"Quick GSL Check", true, true},
        {L"Label3", {256, 216, 385, 305},
         L"To select a default airbase for editing or uninstalling double click on it  and use the "
         L"\"Export\" option so it will will be available when you return to  normal mode",
         true, false},
        {L"Panel4", {248, 24, 393, 89}, L"Install/remove disabled", true, false},
        {L"Panel3", {248, 24, 393, 89}, L"Processing...........", true, false},
        {L"SetLabel", {128, 330, 257, 347}, L"No saved set", true, true},
        {L"SetsButton", {392, 326, 505, 351}, L"Sets...", true, true},
        {L"Button7", {8, 436, 105, 461}, L"Refresh", true, true},
        {L"Undo", {128, 436, 249, 461}, L"Undo last change", false, true},
        {L"help", {272, 436, 377, 461}, L"Help", true, true},
        {L"mapButton", {400, 436, 497, 461}, L"Map", true, true},
        {L"Button3", {536, 436, 625, 461}, L"Exit", true, true},
    };
    for (const Case& c : cases) {
        // Names the control in a failure message, as the checks in the loop are the same for all
        // rows.
        SCOPED_TRACE(winui::ToUtf8(c.name));
        HWND h = C(c.name);
        // A missing control ends the test here, as the checks below need its handle.
        ASSERT_NE(h, nullptr);
        const RECT r = PlaceOf(h);
        EXPECT_EQ(r.left, c.place.left);
        EXPECT_EQ(r.top, c.place.top);
        EXPECT_EQ(r.right, c.place.right);
        EXPECT_EQ(r.bottom, c.place.bottom);
        EXPECT_EQ(TextOf(h), c.caption);
        // IsWindowEnabled returns nonzero for yes, not necessarily 1, so it is turned into a bool
        // before it is compared.
        EXPECT_EQ(IsWindowEnabled(h) != FALSE, c.enabled);
        EXPECT_EQ(winui::IsShown(h), c.shown);
    }
    EXPECT_EQ(winui::IsChecked(C(L"CheckBox3")), true);
    EXPECT_EQ(winui::IsChecked(C(L"CheckBox2")), true);
    EXPECT_EQ(winui::IsChecked(C(L"CheckBox1")), false);
    EXPECT_EQ(winui::IsChecked(C(L"CheckBox4")), false);
    RECT client;
    GetClientRect(window->Handle(), &client);
    // The client area leaves out the title bar and borders, whose sizes vary with the system's
    // settings.
    EXPECT_EQ(client.right, 636);
    EXPECT_EQ(client.bottom, 466);
    EXPECT_EQ(TextOf(window->Handle()), L"CFS3 Addon Quarvel");
    // The signs lie above Install and Remove, the busy sign above the other.
    HWND above = GetWindow(C(L"Panel3"), GW_HWNDNEXT);
    EXPECT_EQ(above, C(L"Panel4"));
}

TEST_F(SceneryWindowTest, TheTimerRefreshListsTheCatalogue) {
    Start();
    EXPECT_TRUE(shown.empty()) << Told();
    EXPECT_EQ(Items(C(L"ListBox1")), std::vector<std::wstring>{L"Havenby Fighter Station"});
    EXPECT_EQ(winui::ListCount(C(L"ListBox2")), 18);
    // The total is both lists together: 1 installed and 18 not installed make 19.
    EXPECT_EQ(TextOf(C(L"Panel1")), L"Currently installed - 1 of 19");
    EXPECT_EQ(TextOf(C(L"Label1")), L"Currently installed - 1");
    EXPECT_EQ(TextOf(C(L"Label2")), L"Currently not installed - 18");
    EXPECT_FALSE(winui::IsShown(C(L"Panel3")));
    // The lists sort without regard to letter case.
    const auto items = Items(C(L"ListBox2"));
    // Comparing each title with the one before it proves the order of the whole list. Equal titles
    // are allowed.
    for (std::size_t i = 1; i < items.size(); ++i)
        EXPECT_LE(_wcsicmp(items[i - 1].c_str(), items[i].c_str()), 0) << winui::ToUtf8(items[i]);
}

TEST_F(SceneryWindowTest, InstallAndRemoveMoveTheEntriesAndChangeTheGameFiles) {
    Start();
    // Kept from before the install, to show later that removal brings both files back exactly.
    const std::string index = GameFile("global_layer/global_layer.csv");
    const std::string qc = GameFile("qclocations.xml");
    const std::vector<std::wstring> chosen = {L"Westmere Field", L"Saint-Orel Airstrip", L"Tarbet Moor"};
    ASSERT_TRUE(Select(C(L"ListBox2"), chosen));
    // A selection in the right list enables Install and leaves Remove disabled. With the left list
    // below it is the other way round.
    EXPECT_TRUE(IsWindowEnabled(C(L"Button1")));
    EXPECT_FALSE(IsWindowEnabled(C(L"Button2")));
    Press(L"Button1");
    EXPECT_TRUE(shown.empty()) << Told();
    EXPECT_EQ(Items(C(L"ListBox1")), (std::vector<std::wstring>{L"Havenby Fighter Station", L"Saint-Orel Airstrip",
                                                                 L"Tarbet Moor", L"Westmere Field"}));
    // Three entries moved: 18 - 3 = 15 remain here, and 1 + 3 = 4 are installed, of the same 19.
    EXPECT_EQ(winui::ListCount(C(L"ListBox2")), 15);
    EXPECT_EQ(TextOf(C(L"Panel1")), L"Currently installed - 4 of 19");
    EXPECT_EQ(TextOf(C(L"Label2")), L"Currently not installed - 15");
    // The installed entries have left the right list with their selection, so there is nothing for
    // Install to act on.
    EXPECT_FALSE(IsWindowEnabled(C(L"Button1")));
    EXPECT_FALSE(winui::IsShown(C(L"Panel3")));
    EXPECT_TRUE(IsWindowEnabled(C(L"Undo")));
    EXPECT_TRUE(IsWindowEnabled(C(L"Button7")));  // the starters wait no more
    const std::string newIndex = GameFile("global_layer/global_layer.csv");
    // The old index must be an unchanged beginning of the new one, so the new rows are added at
    // its end.
    EXPECT_EQ(newIndex.substr(0, index.size()), index);
    EXPECT_NE(newIndex.find(",Westmere Field,QV_WESTMERE,,,England,Westmere,"), std::string::npos);
    EXPECT_NE(GameFile("qclocations.xml").find("<Airbase ID=\"QV_TARBET\""), std::string::npos);
    EXPECT_NE(GameFile("global_layer/gsl.lib").find("QV_STOREL"), std::string::npos);

    ASSERT_TRUE(Select(C(L"ListBox1"), chosen));
    EXPECT_TRUE(IsWindowEnabled(C(L"Button2")));
    EXPECT_FALSE(IsWindowEnabled(C(L"Button1")));
    Press(L"Button2");
    EXPECT_TRUE(shown.empty()) << Told();
    EXPECT_EQ(Items(C(L"ListBox1")), std::vector<std::wstring>{L"Havenby Fighter Station"});
    EXPECT_EQ(winui::ListCount(C(L"ListBox2")), 18);
    // Equal to the text from before the install, so removal leaves no trace in the index or in
    // qclocations.xml. For gsl.lib the check is that the facility's id is gone.
    EXPECT_EQ(GameFile("global_layer/global_layer.csv"), index);
    EXPECT_EQ(GameFile("qclocations.xml"), qc);
    EXPECT_EQ(GameFile("global_layer/gsl.lib").find("QV_STOREL"), std::string::npos);

    // Undo brings the removed entries back.
    Press(L"Undo");
    // Undo takes back the last change, the removal, and not the install before it. Its one message
    // names what it concerns, and the three entries join the one left: 1 + 3 = 4.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].text.find(L"Westmere Field"), std::wstring::npos);
    EXPECT_EQ(winui::ListCount(C(L"ListBox1")), 4);
}

TEST_F(SceneryWindowTest, SelectAllAndAClickKeepOneListSelected) {
    Start();
    ASSERT_TRUE(Click(C(L"Button6")));
    // Select All must also set the buttons, as a selection made by hand does.
    EXPECT_EQ(SelectedItems(C(L"ListBox2")).size(), 18u);
    EXPECT_TRUE(IsWindowEnabled(C(L"Button1")));
    EXPECT_FALSE(IsWindowEnabled(C(L"Button2")));
    ASSERT_TRUE(Click(C(L"Button5")));
    EXPECT_EQ(SelectedItems(C(L"ListBox1")), std::vector<std::wstring>{L"Havenby Fighter Station"});
    // Selecting in one list clears the other, so Install and Remove are not enabled together.
    EXPECT_TRUE(SelectedItems(C(L"ListBox2")).empty());
    EXPECT_TRUE(IsWindowEnabled(C(L"Button2")));
    EXPECT_FALSE(IsWindowEnabled(C(L"Button1")));
    ASSERT_TRUE(Select(C(L"ListBox2"), {L"Tarbet Moor"}));
    EXPECT_TRUE(SelectedItems(C(L"ListBox1")).empty());

    // The Find text narrows both lists; Select All takes what is shown.
    SetWindowTextW(C(L"Filter"), L"tarbet");
    EXPECT_EQ(Items(C(L"ListBox2")), std::vector<std::wstring>{L"Tarbet Moor"});
    EXPECT_TRUE(Items(C(L"ListBox1")).empty());
    ASSERT_TRUE(Click(C(L"Button6")));
    EXPECT_EQ(SelectedItems(C(L"ListBox2")), std::vector<std::wstring>{L"Tarbet Moor"});
    SetWindowTextW(C(L"Filter"), L"");
    // Emptying the text brings back the 18 entries, with just the one selected that was visible
    // when Select All was pressed.
    EXPECT_EQ(winui::ListCount(C(L"ListBox2")), 18);
    EXPECT_EQ(SelectedItems(C(L"ListBox2")), std::vector<std::wstring>{L"Tarbet Moor"});
}

TEST_F(SceneryWindowTest, AMissingFacilityIsToldAndItsEntryStays) {
    Start();
    // The title is a constant of the demo data in the catalogue's own encoding, so it is converted
    // before it is looked up in the list.
    ASSERT_TRUE(Select(C(L"ListBox2"), {winui::FromCatalogue(quarvel::demo::kMissingFacilityTitle)}));
    const std::string library = GameFile("global_layer/gsl.lib");
    Press(L"Button1");
    ASSERT_EQ(shown.size(), 1u);
    // The owner is the main window, so the box lies over it.
    EXPECT_EQ(shown[0].owner, window->Handle());
    EXPECT_EQ(shown[0].caption, L"Quarvel");
    // The type also holds the box's buttons; the mask keeps the icon part for the comparison.
    EXPECT_EQ(shown[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_NE(shown[0].text.find(L"(airbase_seaplane_9) is not installed"), std::wstring::npos);
    // The entry is neither moved nor deselected after the failure, and the library below is
    // unchanged.
    EXPECT_EQ(SelectedItems(C(L"ListBox2")), std::vector<std::wstring>{L"Skerra Seaplane Base"});
    EXPECT_EQ(GameFile("global_layer/gsl.lib"), library);
}

TEST_F(SceneryWindowTest, DefaultModeListsTheGamesOwnAirbasesAndDisablesInstall) {
    Start();
    ASSERT_TRUE(Click(C(L"CheckBox1")));
    // The file exists while the default airbases are shown: ticking the box creates it, and
    // clearing the box removes it again.
    EXPECT_TRUE(fs::exists(game / "Quarvel" / "zAuto.cfg"));
    EXPECT_TRUE(winui::IsShown(C(L"Panel4")));
    EXPECT_TRUE(winui::IsShown(C(L"Label3")));
    // IndexOf gives -1 for a title that is not in the list, as the last check of this test shows.
    EXPECT_GE(IndexOf(C(L"ListBox1"), L"Default England - Ashcombe"), 0);
    ASSERT_TRUE(Select(C(L"ListBox1"), {L"Default England - Ashcombe"}));
    // With an entry selected Remove would normally be enabled, but in this mode both buttons stay
    // disabled.
    EXPECT_FALSE(IsWindowEnabled(C(L"Button1")));
    EXPECT_FALSE(IsWindowEnabled(C(L"Button2")));
    ASSERT_TRUE(Click(C(L"CheckBox1")));
    EXPECT_FALSE(fs::exists(game / "Quarvel" / "zAuto.cfg"));
    EXPECT_FALSE(winui::IsShown(C(L"Panel4")));
    EXPECT_FALSE(winui::IsShown(C(L"Label3")));
    EXPECT_EQ(IndexOf(C(L"ListBox1"), L"Default England - Ashcombe"), -1);
}

TEST_F(SceneryWindowTest, ATitleTheListCutsShortShowsInFullAsItsToolTip) {
    Start();
    // Including the default targets brings titles into the list that are too long for its width.
    ASSERT_TRUE(Click(C(L"CheckBox4")));
    HWND list = C(L"ListBox1");
    const std::wstring longTitle = L"Aubrac Bridge - target_bridge_1 (DEMO_AUBRAC_BR)";
    const int longRow = IndexOf(list, longTitle);
    ASSERT_GE(longRow, 0);
    // Looks for the first title of fewer than 28 characters, short enough to fit. The loop stops
    // once a row is found, and -1 would mean there is none.
    int shortRow = -1;
    for (int i = 0; i < winui::ListCount(list) && shortRow < 0; ++i)
        if (winui::ListText(list, i).size() < 28) shortRow = i;
    ASSERT_GE(shortRow, 0);
    // Gives the whole title when the list cuts it short and an empty string when it fits, which
    // means no tip.
    EXPECT_EQ(winui::CutShortText(list, longRow), longTitle);
    EXPECT_EQ(winui::CutShortText(list, shortRow), L"");

    // The mouse over each item, as the list hears it.
    const auto pointAt = [&](int row) {
        RECT r{};
        // The rectangle is in the list's client coordinates, as WM_MOUSEMOVE expects, so its
        // middle can be sent as it is.
        SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
        SendMessageW(list, WM_MOUSEMOVE, 0, MAKELPARAM(r.left + 5, (r.top + r.bottom) / 2));
    };
    const auto tipText = [&] {
        std::wstring text(512, L'\0');
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof(ti);
        // The list is both owner and tool here, so one tip serves its rows and its text has to
        // change with the row under the mouse.
        ti.hwnd = list;
        ti.uId = reinterpret_cast<UINT_PTR>(list);
        ti.lpszText = text.data();
        SendMessageW(window->ItemTips(true).Handle(), TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&ti));
        return std::wstring(text.c_str());
    };
    pointAt(longRow);
    EXPECT_EQ(window->ItemTips(true).Hovered(), longRow);
    EXPECT_EQ(tipText(), longTitle);
    pointAt(shortRow);
    EXPECT_EQ(window->ItemTips(true).Hovered(), shortRow);
    // Moving on to a title that fits must clear the text, or the long title would still show over
    // the wrong row.
    EXPECT_EQ(tipText(), L"");
}

TEST_F(SceneryWindowTest, PropertiesShowAnEntryAndExportADefaultOne) {
    winui::SceneryWindow& w = Start();
    // The same dialog serves both entries below: it is hidden when closed and filled anew by the
    // next double-click.
    winui::PropertiesDialog& dialog = w.Properties();
    ASSERT_TRUE(DoubleClick(C(L"ListBox1"), L"Havenby Fighter Station"));
    EXPECT_TRUE(IsWindowVisible(dialog.Handle()));
    EXPECT_EQ(TextOf(dialog.Handle()), L"Properties of Havenby Fighter Station");
    EXPECT_EQ(TextOf(dialog.Control(L"Label22")), L"QV_HAVENBY");
    EXPECT_EQ(TextOf(dialog.Control(L"Label15")), L"airbase_medium_1");
    // Export is disabled for an addon entry and enabled below for one of the game's own.
    EXPECT_FALSE(IsWindowEnabled(dialog.Control(L"Button2")));
    RECT main, placed;
    GetWindowRect(w.Handle(), &main);
    GetWindowRect(dialog.Handle(), &placed);
    // Both rectangles are in screen coordinates, so the difference is the dialog's offset from the
    // main window, wherever that stands.
    EXPECT_EQ(placed.left - main.left, 100);
    EXPECT_EQ(placed.top - main.top, 76);
    ASSERT_TRUE(Click(dialog.Control(L"Button1")));
    EXPECT_FALSE(IsWindowVisible(dialog.Handle()));

    // The game's own airbases must be listed before one can be double-clicked.
    ASSERT_TRUE(Click(C(L"CheckBox1")));
    ASSERT_TRUE(DoubleClick(C(L"ListBox1"), L"Default England - Ashcombe"));
    EXPECT_TRUE(IsWindowEnabled(dialog.Control(L"Button2")));
    EXPECT_EQ(TextOf(dialog.Control(L"Label23")), L"zAuto.cfg");
    ASSERT_TRUE(Click(dialog.Control(L"Button2")));
    EXPECT_TRUE(fs::exists(game / "Quarvel" / "Default England - Ashcombe.cfg"));
    // The export writes two files of the same name, one in the catalogue folder and one in its
    // Default folder.
    EXPECT_TRUE(fs::exists(game / "Quarvel" / "Default" / "Default England - Ashcombe.cfg"));
    EXPECT_NE(ReadFile(game / "Quarvel" / "Default England - Ashcombe.cfg").find("Copyright=Exported\r\n"),
              std::string::npos);
    ASSERT_EQ(shown.size(), 1u);
    // The dialog, and not the main window, must own this message, so that it appears over the
    // dialog.
    EXPECT_EQ(shown[0].owner, dialog.Handle());
    EXPECT_NE(shown[0].text.find(L"Default England - Ashcombe.cfg"), std::wstring::npos);

    // A double-click on the file name opens the catalogue file in the editor.
    Notify(dialog.Control(L"Label23"), STN_DBLCLK);
    ASSERT_EQ(opened.size(), 1u);
    // The edit flag tells opening in an editor from plain opening, which the help document uses.
    EXPECT_TRUE(opened[0].edit);
    EXPECT_EQ(fs::path(opened[0].file).filename(), L"zAuto.cfg");
    Click(dialog.Control(L"Button1"));
}

TEST_F(SceneryWindowTest, HelpOpensTheHelpDocumentThroughTheShell) {
    Start();
    ASSERT_TRUE(Click(C(L"help")));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_FALSE(opened[0].edit);
    EXPECT_EQ(opened[0].owner, window->Handle());
    // Compares the files themselves and not the spelling of their paths. The document must exist
    // for this.
    EXPECT_TRUE(fs::equivalent(opened[0].file, game / "CFS3Quarvel.pdf"));
}

// The same install and removal as the Qt window's run on the same demo
// folder (tests/manager/gui_game_files_test.cpp), whose game files the Linux
// build keeps; LAYER_QT_WINDOW_RESULTS names that folder.
TEST_F(SceneryWindowTest, InstallAndRemoveWriteTheGameFilesTheQtWindowWrites) {
    const char* results = std::getenv("LAYER_QT_WINDOW_RESULTS");
    // Without the other build's results there is nothing to compare with, so the test is skipped.
    // A folder that is named but lacks after-install fails instead.
    if (results == nullptr || *results == '\0')
        GTEST_SKIP() << "LAYER_QT_WINDOW_RESULTS names no folder of the Qt window's game files";
    const fs::path qt = fs::path(winui::FromUtf8(results));
    ASSERT_TRUE(fs::is_directory(qt / "after-install")) << winui::ToUtf8(qt.wstring());
    Start();
    const char* files[] = {"global_layer/gsl.lib", "global_layer/global_layer.csv", "qclocations.xml"};
    ASSERT_TRUE(Select(C(L"ListBox2"), {L"Westmere Field", L"Saint-Orel Airstrip", L"Tarbet Moor"}));
    Press(L"Button1");
    // Compared inside EXPECT_TRUE, so a difference reports the file's name and does not print both
    // files in full.
    for (const char* f : files) EXPECT_TRUE(GameFile(f) == ReadFile(qt / "after-install" / f)) << f;
    // Removes one entry just installed and one the demo game had from the start, so both kinds of
    // removal are compared.
    ASSERT_TRUE(Select(C(L"ListBox1"), {L"Westmere Field", L"Havenby Fighter Station"}));
    Press(L"Button2");
    for (const char* f : files) EXPECT_TRUE(GameFile(f) == ReadFile(qt / "after-remove" / f)) << f;
    EXPECT_TRUE(shown.empty()) << Told();
}

}  // namespace

// The sets row: the label says what the installed addon entries are in terms
// of the saved sets; the Sets menu saves them under a name typed into the
// prompt, applies a saved set after a question, and deletes one.
TEST_F(SceneryWindowTest, TheSetsMenuSavesAppliesAndDeletesASet) {
    Start();
    EXPECT_EQ(TextOf(C(L"SetLabel")), L"No saved set");
    // With nothing saved there is no item to choose, which SetsCommand reports as -1.
    EXPECT_EQ(SetsCommand(L"Apply set", L"Home"), -1);
    std::vector<std::wstring> menu;
    {
        HMENU m = window->MakeSetsMenu();
        for (int i = 0; i < GetMenuItemCount(m); ++i) {
            wchar_t text[128] = {};
            GetMenuStringW(m, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
            menu.push_back(text);
        }
        DestroyMenu(m);
    }
    // The empty string is the separator, whose text buffer stays zeroed.
    EXPECT_EQ(menu, (std::vector<std::wstring>{L"Save installed entries as a set...", L"", L"Apply set", L"Delete set"}));

    // A cancelled prompt saves nothing.
    Choose(SetsCommand(nullptr));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type, 0u);  // the prompt
    EXPECT_FALSE(fs::exists(game / "Quarvel" / "Sets" / "Home.set"));

    // Gives the recorder the name that the prompt will return.
    boxes->typed = {std::wstring(L"Home")};
    Choose(SetsCommand(nullptr));
    // The installed entries now equal the set just saved, so the label names it.
    EXPECT_EQ(TextOf(C(L"SetLabel")), L"Set: Home");
    EXPECT_TRUE(fs::exists(game / "Quarvel" / "Sets" / "Home.set"));
    EXPECT_NE(SetsCommand(L"Delete set", L"Home"), -1);

    // An install elsewhere in the window: the installed entries are no set now.
    ASSERT_TRUE(Select(C(L"ListBox2"), {L"Westmere Field"}));
    Press(L"Button1");
    EXPECT_EQ(TextOf(C(L"SetLabel")), L"Changed since set Home");
    // Both files are joined into one text, so that a single comparison shows whether either
    // changed.
    const std::string changed = GameFile("global_layer/global_layer.csv") + GameFile("qclocations.xml");

    // Apply asks first, listing the change; No changes nothing.
    shown.clear();
    // The answer holds until it is set again, so it is put back to IDOK before the next Apply.
    boxes->answer = IDNO;
    Choose(SetsCommand(L"Apply set", L"Home"));
    ASSERT_EQ(shown.size(), 1u) << Told();
    // Home was saved before Westmere Field was installed, so going back to it means removing that
    // one entry.
    EXPECT_NE(shown[0].text.find(L"Remove (1):\n    Westmere Field"), std::wstring::npos) << Told();
    EXPECT_EQ(GameFile("global_layer/global_layer.csv") + GameFile("qclocations.xml"), changed);

    boxes->answer = IDOK;
    Choose(SetsCommand(L"Apply set", L"Home"));
    EXPECT_EQ(TextOf(C(L"SetLabel")), L"Set: Home");
    EXPECT_EQ(Items(C(L"ListBox1")), std::vector<std::wstring>{L"Havenby Fighter Station"});
    EXPECT_TRUE(IsWindowEnabled(C(L"Undo")));
    EXPECT_TRUE(IsWindowEnabled(C(L"SetsButton")));
    Press(L"Undo");
    // Undo takes back the applied set, so Westmere Field is installed again and the entries differ
    // from Home once more.
    EXPECT_EQ(TextOf(C(L"SetLabel")), L"Changed since set Home");

    Choose(SetsCommand(L"Delete set", L"Home"));
    // With its one set deleted the label has nothing to compare with and returns to its first
    // text, although the installed entries have not changed.
    EXPECT_EQ(TextOf(C(L"SetLabel")), L"No saved set");
    EXPECT_EQ(SetsCommand(L"Apply set", L"Home"), -1);
    EXPECT_FALSE(fs::exists(game / "Quarvel" / "Sets" / "Home.set"));
}

// A set name longer than the label's room is cut short there and shown whole
// as the label's tool tip.
TEST_F(SceneryWindowTest, ALongSetNameIsCutShortAndShownWholeAsTheToolTip) {
    Start();
    // Sixty wide letters cannot fit in a label that is 129 pixels wide, from 128 to 257.
    const std::wstring name(60, L'W');
    boxes->typed = {name};
    Choose(SetsCommand(nullptr));
    // The control keeps the whole text. SS_ENDELLIPSIS shortens what is drawn, not what is stored.
    EXPECT_EQ(TextOf(C(L"SetLabel")), L"Set: " + name);
    EXPECT_NE(GetWindowLongPtrW(C(L"SetLabel"), GWL_STYLE) & SS_ENDELLIPSIS, 0);
    TTTOOLINFOW ti{};
    wchar_t tip[256] = {};
    ti.cbSize = sizeof(ti);
    // The label's tip is registered with the main window as owner and the label's handle as id,
    // and both must match to find it.
    ti.hwnd = window->Handle();
    ti.uId = reinterpret_cast<UINT_PTR>(C(L"SetLabel"));
    ti.lpszText = tip;
    HWND tips = window->ToolTipsHandle();
    ASSERT_NE(tips, nullptr);
    // The buffer of 256 holds the expected text with room to spare: 5 characters of \"Set: \" and
    // 60 of the name make 65.
    SendMessageW(tips, TTM_GETTEXTW, 256, reinterpret_cast<LPARAM>(&ti));
    EXPECT_EQ(std::wstring(tip), L"Set: " + name);
}
