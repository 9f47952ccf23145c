// Quarvel's native map window driven as a user drives it, on the demo game
// folder with a planted conflict (an addon 0.56 km from the default airbase
// Ashcombe): opened by Map and Ctrl+M, its dots drawn and counted by kind
// (the conflict red), hovered, clicked (the entry selected in its list and
// ringed), zoomed with the wheel, dragged, and shown anew after an install.
#include <gtest/gtest.h>

#include <memory>

#include "quarvel/demo_game.h"
#include "support/planted_conflict.h"
#include "win32/map_window.h"
#include "win32/scenery_window.h"
#include "window_driver.h"

#include <commctrl.h>

namespace {

namespace fs = std::filesystem;
using namespace window_driver;
using quarvel::SiteKind;
using winui::TextOf;

// Drives the map window in this process by sending it the messages a mouse, wheel and keyboard
// would cause, then reads back its model, its last frame, its pixels and the main window's lists.
// SetUp builds the game folder and a main window on it. OpenMap presses the Map button and paints,
// so that a frame exists to be read. A test then finds a site's index by its id, zooms in until
// the dot stands alone and sends messages at that pixel. Message boxes and shell calls land in the
// vectors shown and opened, which the window's recorders point to.
class MapWindowTest : public ::testing::Test {
protected:
    // The order of these members matters: game is made from dir, and destruction runs upwards, so
    // the window goes before the vectors its recorders write to and before the folder it works on.
    TempFolder dir;
    fs::path game = dir.path() / "game";
    std::vector<Shown> shown;
    std::vector<Opened> opened;
    std::unique_ptr<winui::SceneryWindow> window;

    void SetUp() override {
        std::string error;
        // A fatal failure here ends SetUp, and GoogleTest then skips the test body, so no test
        // runs without its game folder.
        ASSERT_TRUE(quarvel::demo::WriteDemoGame(game, &error)) << error;
        // The conflict is planted after the demo game is written and before the window is built on
        // the folder.
        testing_support::PlantConflict(game);
        window = std::make_unique<winui::SceneryWindow>(
            winui::ToUtf8((dir.path() / "nowhere").wstring()) + "\\", winui::ToUtf8(game.wstring()),
            std::make_unique<RecordedBoxes>(&shown), std::make_unique<RecordedShell>(&opened));
        window->quitWhenClosed = false;
        window->SetModalLoops(false);
        // SW_SHOWNA shows the window without activating it, so a test run does not take the focus.
        ShowWindow(window->Handle(), SW_SHOWNA);
        // The start-up timer's message is sent instead of awaited. SendMessageW returns once it is
        // handled, so the lists are filled when SetUp ends.
        SendMessageW(window->Handle(), WM_TIMER, 1, 0);
    }

    HWND C(const wchar_t* name) const { return window->Control(name); }

    // Opens the map with its button and paints it once.
    winui::MapWindow& OpenMap() {
        // The ASSERT macros return void and cannot stand in a function with a result, hence EXPECT
        // here.
        EXPECT_TRUE(Click(C(L"mapButton")));
        winui::MapWindow* map = window->Map();
        EXPECT_NE(map, nullptr);
        EXPECT_TRUE(IsWindowVisible(map->Handle()));
        map->View().Repaint();
        return *map;
    }
    // The result is an index into Sites(), which the model's other calls take. It is a long
    // because Hovered() also uses -1. An unknown id fails the test but yields 0, so the caller
    // goes on with the first site.
    static long Find(const winui::MapView& view, const std::string& id) {
        const auto& sites = view.Model().Sites();
        for (std::size_t i = 0; i < sites.size(); ++i)
            if (sites[i].id == id) return static_cast<long>(i);
        ADD_FAILURE() << id << " is no site";
        return 0;
    }
    // Mouse messages carry whole pixels, so the dot's position is rounded, 120.6 to 121 for
    // example. That is up to half a pixel off, which is why later comparisons allow 0.5.
    static POINT At(const winui::MapView& view, long site) {
        const quarvel::MapPoint p = view.Model().DotPosition(static_cast<std::size_t>(site));
        return {static_cast<LONG>(std::lround(p.x)), static_cast<LONG>(std::lround(p.y))};
    }
    // Zooms in on a site, so that its dot stands alone.
    static POINT Approach(winui::MapView& view, long site) {
        // Zooming about the dot's own position spreads its neighbours away from it. The zoom adds
        // to the one before, so tests that approach several sites call ShowAll between them.
        view.Model().ZoomAt(view.Model().DotPosition(static_cast<std::size_t>(site)), 400);
        view.Repaint();
        // The position is asked for again after the zoom instead of being reused from before it.
        return At(view, site);
    }
    // These messages take client coordinates. The keys tell which buttons are down, so a button-up
    // is sent with none.
    static void Mouse(const winui::MapView& view, UINT msg, POINT at, WPARAM keys = 0) {
        SendMessageW(view.Handle(), msg, keys, MAKELPARAM(at.x, at.y));
    }
    // Unlike the other mouse messages, WM_MOUSEWHEEL carries screen coordinates, so the point is
    // converted first. The turn goes in the high word, 120 for one notch.
    static void Wheel(const winui::MapView& view, POINT at, int delta) {
        POINT screen = at;
        ClientToScreen(view.Handle(), &screen);
        SendMessageW(view.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(screen.x, screen.y));
    }
    // A tool is known to the tip window by its owner and its id, here the tool's own handle. The
    // buffer starts zeroed, so a tool without text gives an empty string.
    static std::wstring TipText(HWND tips, HWND owner, HWND tool) {
        std::wstring text(512, L'\0');
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof(ti);
        ti.hwnd = owner;
        ti.uId = reinterpret_cast<UINT_PTR>(tool);
        ti.lpszText = text.data();
        SendMessageW(tips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&ti));
        return std::wstring(text.c_str());
    }
    // The colour the view paints at a point of it.
    static COLORREF PaintedAt(winui::MapView& view, POINT at) {
        // The view paints into a bitmap in memory, so windows lying over it do not affect the
        // colour read.
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        RECT client;
        GetClientRect(view.Handle(), &client);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = client.right;
        // A negative height makes the bitmap's first row the top one. With 32 bits a pixel the
        // colours come back exact, whatever the display's depth.
        info.bmiHeader.biHeight = -client.bottom;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        HGDIOBJ old = SelectObject(memory, bitmap);
        view.PaintTo(memory);
        const COLORREF colour = GetPixel(memory, at.x, at.y);
        // A bitmap still selected into a device context cannot be deleted, so the old one goes
        // back first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
        return colour;
    }
    static COLORREF Ref(quarvel::MapRgb rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }
};

TEST_F(MapWindowTest, MapOpensTheMapWhichDrawsADotPerSiteOfEachKindAndThePlantedConflictRed) {
    HWND button = C(L"mapButton");
    ASSERT_NE(button, nullptr);
    const RECT place = PlaceOf(button);
    EXPECT_EQ(place.left, 400);
    EXPECT_EQ(place.top, 436);
    EXPECT_EQ(place.right, 497);
    EXPECT_EQ(place.bottom, 461);
    EXPECT_EQ(TextOf(button), L"Map");
    EXPECT_EQ(TipText(window->ToolTipWindow(), window->Handle(), button),
              L"Show the layer's airbases on a map (Ctrl+M)");
    // The map window does not exist until it is first asked for.
    EXPECT_EQ(window->Map(), nullptr);

    winui::MapWindow& map = OpenMap();
    EXPECT_EQ(TextOf(map.Handle()), L"Quarvel - Map of the layer");
    EXPECT_EQ(GetWindow(map.Handle(), GW_OWNER), window->Handle());
    winui::MapView& view = map.View();
    // The demo: four default airbases, two targets, one installed addon, and
    // 18 catalogue entries not installed plus the planted one.
    const quarvel::MapModel::Frame& frame = view.LastFrame();
    EXPECT_EQ(frame.drawn[static_cast<int>(SiteKind::DefaultAirbase)], 4);
    EXPECT_EQ(frame.drawn[static_cast<int>(SiteKind::DefaultTarget)], 2);
    EXPECT_EQ(frame.drawn[static_cast<int>(SiteKind::InstalledAddon)], 1);
    EXPECT_EQ(frame.drawn[static_cast<int>(SiteKind::CatalogueEntry)], 19);
    // The frame counts the sites in conflict, the addon and Ashcombe, while the label counts
    // pairs: two red dots, one conflict.
    EXPECT_EQ(frame.drawnConflicts, 2);
    EXPECT_EQ(TextOf(map.Control(L"conflictCountLabel")), L"1 conflict");
    EXPECT_EQ(TextOf(map.Control(L"conflictRadiusBox")), L"2.0");

    // The pixels: the planted addon red, a lone entry orange, a target violet.
    const struct {
        const char* id;
        quarvel::MapRgb colour;
    } dots[] = {{"QV_PLANTED", quarvel::map_colours::kConflict},
                {"QV_WESTMERE", quarvel::SiteKindColour(SiteKind::CatalogueEntry)},
                {"DEMO_VELDEN_WK", quarvel::SiteKindColour(SiteKind::DefaultTarget)}};
    for (const auto& dot : dots) {
        SCOPED_TRACE(dot.id);
        // Undoes the zoom of the dot before, which would otherwise add to this one.
        view.Model().ShowAll();
        const long site = Find(view, dot.id);
        const POINT at = Approach(view, site);
        EXPECT_EQ(PaintedAt(view, at), Ref(dot.colour));
        EXPECT_EQ(view.Model().DotColour(static_cast<std::size_t>(site)), dot.colour);
    }
    // With the view still zoomed in on the last dot, this point near the left edge shows bare
    // background.
    EXPECT_EQ(PaintedAt(view, {2, 300}), Ref(quarvel::map_colours::kBackground));

    // A smaller conflict distance has none; the arrows step by half a kilometre.
    winui::SetText(map.Control(L"conflictRadiusBox"), L"0.5");
    // The typed distance must reach both the map and the main window's model. At 0.5 km the pair,
    // 0.56 km apart, no longer conflicts.
    EXPECT_DOUBLE_EQ(map.ConflictRadiusKm(), 0.5);
    EXPECT_DOUBLE_EQ(window->Model().ConflictRadiusKm(), 0.5);
    EXPECT_TRUE(map.Conflicts().empty());
    EXPECT_EQ(TextOf(map.Control(L"conflictCountLabel")), L"0 conflicts");
    // LastFrame holds what the last paint drew, so it needs a repaint. Without ShowAll, zero could
    // merely mean that the pair lies outside the zoomed view.
    view.Model().ShowAll();
    view.Repaint();
    EXPECT_EQ(view.LastFrame().drawnConflicts, 0);
    EXPECT_FALSE(view.Model().IsConflict(static_cast<std::size_t>(Find(view, "QV_PLANTED"))));
    // The notification an up-down control sends its parent, built by hand. One step up takes 0.5
    // to 1.0, which is more than 0.56, so the conflict is back.
    NMUPDOWN step{};
    step.hdr.hwndFrom = map.Control(L"conflictRadiusSpin");
    step.hdr.idFrom = winui::kConflictRadiusSpin;
    step.hdr.code = UDN_DELTAPOS;
    step.iDelta = 1;
    SendMessageW(map.Handle(), WM_NOTIFY, winui::kConflictRadiusSpin, reinterpret_cast<LPARAM>(&step));
    EXPECT_DOUBLE_EQ(map.ConflictRadiusKm(), 1.0);
    EXPECT_EQ(TextOf(map.Control(L"conflictRadiusBox")), L"1.0");
    EXPECT_EQ(TextOf(map.Control(L"conflictCountLabel")), L"1 conflict");

    // Closed, it hides; Ctrl+M shows it again, the same window.
    SendMessageW(map.Handle(), WM_CLOSE, 0, 0);
    // The window is hidden and not destroyed, so the reference map stays valid for the checks
    // below.
    EXPECT_FALSE(IsWindowVisible(map.Handle()));
    BYTE keys[256];
    GetKeyboardState(keys);
    BYTE withCtrl[256];
    std::copy(std::begin(keys), std::end(keys), withCtrl);
    // The message itself does not say whether Ctrl is down, so the thread's key state is set. The
    // high bit, 0x80, marks a key as held.
    withCtrl[VK_CONTROL] = 0x80;
    SetKeyboardState(withCtrl);
    MSG m{};
    m.hwnd = C(L"ListBox1");
    m.message = WM_KEYDOWN;
    m.wParam = 'M';
    EXPECT_TRUE(window->TranslateShortcut(m));
    // Ctrl is released again here, so that it does not stay down for later tests.
    SetKeyboardState(keys);
    m.wParam = 'N';
    EXPECT_FALSE(window->TranslateShortcut(m));
    EXPECT_EQ(window->Map(), &map);
    EXPECT_TRUE(IsWindowVisible(map.Handle()));
}

TEST_F(MapWindowTest, AClickOnADotSelectsItsEntryInItsListAndTheListSelectionIsRinged) {
    winui::MapView& view = OpenMap().View();
    const struct {
        const char* id;
        const wchar_t* list;
        const wchar_t* title;
    } cases[] = {{"QV_PLANTED", L"ListBox2", L"Planted Field"},
                 {"QV_HAVENBY", L"ListBox1", L"Havenby Fighter Station"},
                 {"QV_WESTMERE", L"ListBox2", L"Westmere Field"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        view.Model().ShowAll();
        const long site = Find(view, c.id);
        const POINT at = Approach(view, site);
        // Down and up at the same pixel make a click. The drag in the next test has a move between
        // them.
        Mouse(view, WM_LBUTTONDOWN, at, MK_LBUTTON);
        Mouse(view, WM_LBUTTONUP, at);
        EXPECT_EQ(SelectedItems(C(c.list)), std::vector<std::wstring>{c.title});
        // Compared as a wstring, since comparing the two pointers would compare addresses and not
        // names.
        const wchar_t* other = std::wstring(c.list) == L"ListBox1" ? L"ListBox2" : L"ListBox1";
        EXPECT_TRUE(SelectedItems(C(other)).empty());
        EXPECT_EQ(view.Model().Highlighted(), std::vector<std::size_t>{static_cast<std::size_t>(site)});
    }
    // A click beside every dot changes nothing.
    RECT client;
    GetClientRect(view.Handle(), &client);
    // The view is still zoomed in on Westmere Field, so three pixels from the right edge there is
    // no dot, and the selection stays.
    const POINT beside{client.right - 3, client.bottom / 2};
    Mouse(view, WM_LBUTTONDOWN, beside, MK_LBUTTON);
    Mouse(view, WM_LBUTTONUP, beside);
    EXPECT_EQ(SelectedItems(C(L"ListBox2")), std::vector<std::wstring>{L"Westmere Field"});
    // Select All rings every entry of the list.
    ASSERT_TRUE(Click(C(L"Button5")));
    EXPECT_EQ(view.Model().Highlighted().size(), static_cast<std::size_t>(winui::ListCount(C(L"ListBox1"))));
}

TEST_F(MapWindowTest, HoverShowsTheDetailsWheelZoomsAndDragPans) {
    winui::MapWindow& map = OpenMap();
    winui::MapView& view = map.View();
    const long velden = Find(view, "DEMO_VELDEN_WK");
    const POINT at = Approach(view, velden);
    Mouse(view, WM_MOUSEMOVE, at);
    EXPECT_EQ(view.Model().Hovered(), velden);
    const std::wstring details = TextOf(map.Control(L"detailsLabel"));
    for (const wchar_t* part : {L"Velden Works", L"DEMO_VELDEN_WK \u00B7 target_factory_1 \u00B7 default target",
                                L"51.44000, 7.02000"})
        EXPECT_NE(details.find(part), std::wstring::npos) << winui::ToUtf8(details) << " lacks " << winui::ToUtf8(part);
    // Here the view is both the owner and the tool, unlike the main window's buttons.
    EXPECT_EQ(TipText(view.TipWindow(), view.Handle(), view.Handle()), details);
    // The mouse leaves: no tip, the details stay.
    SendMessageW(view.Handle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(view.Model().Hovered(), -1);
    EXPECT_EQ(TipText(view.TipWindow(), view.Handle(), view.Handle()), L"");
    EXPECT_EQ(TextOf(map.Control(L"detailsLabel")), details);

    // The wheel zooms about the mouse: the dot under it stays, another comes closer.
    const long ashcombe = Find(view, "DEMO_ASHCOMBE");
    const quarvel::MapPoint before = view.Model().DotPosition(static_cast<std::size_t>(ashcombe));
    const double scale = view.Model().Scale();
    Wheel(view, at, -240);
    // Each notch back divides the scale by 1.25, so -240, two notches, divides it by 1.25 * 1.25 =
    // 1.5625.
    EXPECT_NEAR(view.Model().Scale(), scale / 1.5625, scale * 1e-9);
    EXPECT_NEAR(view.Model().DotPosition(static_cast<std::size_t>(velden)).x, at.x, 0.5);
    const quarvel::MapPoint after = view.Model().DotPosition(static_cast<std::size_t>(ashcombe));
    EXPECT_LT(std::abs(after.x - at.x) + std::abs(after.y - at.y), std::abs(before.x - at.x) + std::abs(before.y - at.y));
    // The wheel turned over the window's other controls turns the map too.
    SendMessageW(map.Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 0);
    // One notch forward takes back one of the two: scale / 1.5625 * 1.25 = scale / 1.25. This
    // message gives no real mouse position, so the dot's place is read anew below.
    EXPECT_NEAR(view.Model().Scale(), scale / 1.25, scale * 1e-9);

    // A drag moves the map with the mouse and selects nothing.
    const POINT now = At(view, velden);
    const POINT to{now.x + 40, now.y + 25};
    Mouse(view, WM_LBUTTONDOWN, now, MK_LBUTTON);
    Mouse(view, WM_MOUSEMOVE, to, MK_LBUTTON);
    Mouse(view, WM_LBUTTONUP, to);
    EXPECT_NEAR(view.Model().DotPosition(static_cast<std::size_t>(velden)).x, now.x + 40, 0.5);
    EXPECT_NEAR(view.Model().DotPosition(static_cast<std::size_t>(velden)).y, now.y + 25, 0.5);
    // The button-up that ends a drag must not count as a click on the dot it ends on.
    EXPECT_TRUE(SelectedItems(C(L"ListBox1")).empty());
    EXPECT_TRUE(SelectedItems(C(L"ListBox2")).empty());
}

TEST_F(MapWindowTest, AnInstallShowsTheNewLayerOnTheOpenMap) {
    winui::MapView& view = OpenMap().View();
    ASSERT_TRUE(Select(C(L"ListBox2"), {L"Planted Field"}));
    ASSERT_TRUE(Click(C(L"Button1")));
    // The change goes on after the click returns, so messages are pumped until the window is no
    // longer busy.
    ASSERT_TRUE(PumpUntil([&] { return !window->Busy(); }));
    ASSERT_EQ(shown.size(), 1u);  // the question about the conflict, answered Yes
    EXPECT_NE(shown[0].text.find(L"Planted Field (QV_PLANTED) is 0.56 km from Ashcombe (DEMO_ASHCOMBE)"),
              std::wstring::npos);
    view.Repaint();
    // One addon was installed before and the planted one joins it. The model's count and the drawn
    // count are checked apart, the latter needing the repaint above.
    EXPECT_EQ(view.Model().Count(SiteKind::InstalledAddon), 2);
    EXPECT_EQ(view.LastFrame().drawn[static_cast<int>(SiteKind::InstalledAddon)], 2);
    EXPECT_TRUE(view.Model().IsConflict(static_cast<std::size_t>(Find(view, "QV_PLANTED"))));
}

}  // namespace
