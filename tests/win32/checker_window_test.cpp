// Trellick's native window driven by its controls' messages on a small game
// folder tree: Check, Rename and Delete with their questions, the location
// check and the place kept in the registry.
#include <gtest/gtest.h>

#include <memory>

#include "win32/checker_window.h"
#include "window_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace window_driver;
using winui::TextOf;

// Fixture with a minimal game folder and a window whose message boxes are recorded instead of
// shown. The window is declared last so that it is destroyed first, while the list its boxes write
// to and the folder still exist.
class CheckerWindowTest : public ::testing::Test {
protected:
    TempFolder dir;
    fs::path game = dir.path() / "CFS3";
    std::vector<Shown> shown;
    // Not owned: it points into the window's own box object, is null until Open, and is replaced
    // by each Open.
    RecordedBoxes* boxes = nullptr;
    std::unique_ptr<winui::CheckerWindow> window;

    void SetUp() override {
        // Each file holds its own relative path as its text. The window accepts the folder with
        // these present; a test below removes common.dll to see it refused.
        for (const char* f : {"common.dll", "qclocations.xml", "global_layer/gsl.lib",
                              "global_layer/global_layer.csv"})
            WriteFile(game / f, f);
    }
    void TearDown() override {
        // Closes a window the test left open, also after a failed ASSERT; the handle is null once
        // the window has gone.
        if (window && window->Handle()) SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
        Pump();
    }

    winui::CheckerWindow& Open() {
        auto recorded = std::make_unique<RecordedBoxes>(&shown);
        // The pointer has to be taken before the move below, which leaves recorded empty.
        boxes = recorded.get();
        window = std::make_unique<winui::CheckerWindow>(game / "Trellick.exe", std::move(recorded));
        window->quitWhenClosed = false;
        window->Show();
        return *window;
    }
    HWND C(const wchar_t* name) const { return window->Control(name); }
    // A click that starts a check, and the check's end on its worker thread.
    void ClickAndWait(const wchar_t* button) {
        // A failed ASSERT here leaves only this helper, and the calling test goes on. The wait
        // relies on Checking() being true already when the click returns; otherwise it would end
        // at once.
        ASSERT_TRUE(Click(C(button)));
        ASSERT_TRUE(PumpUntil([&] { return !window->Checking(); }));
    }
    // Turns the forward slashes into backslashes, as the window's list shows its paths.
    std::wstring Native(const char* relative) const { return (game / relative).make_preferred().wstring(); }
};

TEST_F(CheckerWindowTest, StartsWithEveryControlInPlace) {
    Open();
    struct Case {
        const wchar_t* name;
        RECT place;
        bool enabled;
    };
    // Places are left, top, right, bottom. Button1 (Delete) and Button3 (Rename) start disabled,
    // since there is nothing to act on before a check.
    const Case cases[] = {
        {L"Label1", {8, 8, 505, 41}, true},     {L"ListBox1", {8, 56, 505, 129}, true},
        {L"Label2", {8, 136, 505, 153}, true},  {L"ListBox2", {8, 160, 505, 233}, true},
        {L"check", {8, 248, 121, 273}, true},   {L"Button1", {136, 248, 241, 273}, false},
        {L"Button3", {272, 248, 377, 273}, false}, {L"Button2", {400, 248, 505, 273}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(winui::ToUtf8(c.name));
        const RECT r = PlaceOf(C(c.name));
        EXPECT_EQ(r.left, c.place.left);
        EXPECT_EQ(r.top, c.place.top);
        EXPECT_EQ(r.right, c.place.right);
        EXPECT_EQ(r.bottom, c.place.bottom);
        EXPECT_EQ(IsWindowEnabled(C(c.name)) != FALSE, c.enabled);
    }
    EXPECT_EQ(TextOf(C(L"Label2")), L"...");
    EXPECT_EQ(TextOf(window->Handle()), L"Trellick CFS3");
    // The tab order: Exit, the upper list, Check, the lower list, Delete, Rename.
    HWND h = C(L"Button2");
    for (const wchar_t* next : {L"ListBox1", L"check", L"ListBox2", L"Button1", L"Button3"}) {
        // GW_HWNDNEXT follows the z-order of sibling windows, which is also the order in which Tab
        // visits them.
        h = GetWindow(h, GW_HWNDNEXT);
        EXPECT_EQ(h, C(next)) << winui::ToUtf8(next);
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(CheckerWindowTest, CheckListsStrayCopiesAndRenameAndDeleteActOnThem) {
    // Two strays: one differs from the real list's name only in case, the other is a library
    // outside global_layer. The .ba0 file occupies the first backup name, so Rename has to move on
    // to the next number.
    WriteFile(game / "addons" / "QCLocations.xml", "stray");
    WriteFile(game / "gsl.lib", "stray library");
    WriteFile(game / "gsl.lib.ba0", "taken");
    Open();
    // A plain Click, because ClickAndWait would return only after the running state examined here
    // has passed.
    ASSERT_TRUE(Click(C(L"check")));
    // The walk runs on its thread: Check reads "Cancel", Delete and Rename wait.
    EXPECT_TRUE(window->Checking());
    EXPECT_EQ(TextOf(C(L"check")), L"Cancel");
    EXPECT_FALSE(IsWindowEnabled(C(L"Button1")));
    ASSERT_TRUE(PumpUntil([&] { return !window->Checking(); }));
    EXPECT_EQ(TextOf(C(L"check")), L"Check");
    EXPECT_EQ(winui::ListCount(C(L"ListBox1")), 5);
    EXPECT_EQ(TextOf(C(L"Label2")), winui::FromUtf8(checker::kDuplicated));
    // Only the strays are listed; the real qclocations.xml and global_layer/gsl.lib are not.
    EXPECT_EQ(Items(C(L"ListBox2")), (std::vector<std::wstring>{Native("addons/QCLocations.xml"), Native("gsl.lib")}));
    EXPECT_TRUE(IsWindowEnabled(C(L"Button1")));
    EXPECT_TRUE(IsWindowEnabled(C(L"Button3")));
    EXPECT_TRUE(fs::exists(game / "temp.txt"));

    // Cancel changes nothing.
    boxes->answer = IDCANCEL;
    // No check follows a refused question, so there is nothing to wait for.
    ASSERT_TRUE(Click(C(L"Button3")));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].caption, L"TrellickCFS3");
    EXPECT_EQ(shown[0].owner, window->Handle());
    // The mask picks the button set out of the flags, so an icon flag does not disturb the
    // comparison.
    EXPECT_EQ(shown[0].type & MB_TYPEMASK, static_cast<UINT>(MB_OKCANCEL));
    EXPECT_TRUE(fs::exists(game / "gsl.lib"));

    boxes->answer = IDOK;
    // After OK the window checks again by itself, so the text and list examined below come from
    // that second check, which no longer counts the renamed files.
    ClickAndWait(L"Button3");
    EXPECT_TRUE(fs::exists(game / "addons" / "QCLocations.xml.ba0"));
    EXPECT_EQ(ReadFile(game / "gsl.lib.ba1"), "stray library");  // .ba0 was taken
    EXPECT_EQ(ReadFile(game / "gsl.lib.ba0"), "taken");
    EXPECT_EQ(TextOf(C(L"Label2")), winui::FromUtf8(checker::kNoProblems));
    EXPECT_TRUE(Items(C(L"ListBox2")).empty());
    EXPECT_FALSE(IsWindowEnabled(C(L"Button3")));

    WriteFile(game / "addons" / "global_layer.csv", "stray index");
    ClickAndWait(L"check");
    // The answer is still IDOK from the Rename step, so the question is accepted and the stray
    // deleted.
    ClickAndWait(L"Button1");
    EXPECT_FALSE(fs::exists(game / "addons" / "global_layer.csv"));
    EXPECT_TRUE(fs::exists(game / "global_layer" / "global_layer.csv"));
    EXPECT_EQ(TextOf(C(L"Label2")), winui::FromUtf8(checker::kNoProblems));
}

TEST_F(CheckerWindowTest, ClosingWhileACheckRunsStopsItThenCloses) {
    // 200 small files give the walk enough work to be still running when the close arrives.
    for (int f = 0; f < 2; ++f)
        for (int i = 0; i < 100; ++i) WriteFile(game / ("f" + std::to_string(f)) / (std::to_string(i) + ".dds"), "x");
    Open();
    ASSERT_TRUE(Click(C(L"check")));
    ASSERT_TRUE(window->Checking());
    // SendMessageW returns only after the message is handled, so a handle that is still there
    // shows that closing was put off, not merely queued.
    SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
    EXPECT_NE(window->Handle(), nullptr) << "the window waits for the walk's thread";
    ASSERT_TRUE(PumpUntil([&] { return window->Handle() == nullptr; }));
    EXPECT_FALSE(window->Checking());
    EXPECT_TRUE(shown.empty());
}

TEST_F(CheckerWindowTest, OutsideAGameFolderItSaysSoAndCloses) {
    fs::remove(game / "common.dll");
    Open();
    // The box is already recorded when Open returns, while the closing comes later and needs
    // messages pumped.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_NE(shown[0].text.find(L"Main Folder"), std::wstring::npos);
    ASSERT_TRUE(PumpUntil([&] { return window->Handle() == nullptr; }));
}

TEST_F(CheckerWindowTest, ThePlaceIsKeptInTheRegistry) {
    Open();
    // SWP_NOSIZE makes the two zeros count for nothing: the window moves to left 30, top 20 and
    // keeps its size.
    SetWindowPos(window->Handle(), nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
    // With no check running, the close finishes inside SendMessageW, so no pumping is needed,
    // unlike in the test above.
    EXPECT_EQ(window->Handle(), nullptr);
    wchar_t value[64] = {};
    DWORD size = sizeof(value);
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, winui::kCheckerKey, L"Top", RRF_RT_REG_SZ, nullptr, value, &size),
              ERROR_SUCCESS);
    EXPECT_STREQ(value, L"20");
    std::wstring program(1024, L'\0');
    // Set again because the first call overwrote size with the length of its value; the count is
    // in bytes, not characters.
    size = static_cast<DWORD>(program.size() * sizeof(wchar_t));
    ASSERT_EQ(RegGetValueW(HKEY_CURRENT_USER, winui::kCheckerKey, L"Program", RRF_RT_REG_SZ, nullptr,
                           program.data(), &size),
              ERROR_SUCCESS);
    // c_str() ends the text at its first zero; the whole 1024-character buffer would not compare
    // equal.
    EXPECT_EQ(fs::path(program.c_str()), game / "Trellick.exe");
    // The next start takes the kept place.
    Open();
    RECT r;
    GetWindowRect(window->Handle(), &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 20);
}

}  // namespace
