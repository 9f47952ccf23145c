// The question Quarvel.exe asks when it is started outside a game folder: the
// folders offered, OK, Cancel and "Another folder...", driven by the controls'
// messages; and the folders chosen before, kept in the registry newest first.
#include <gtest/gtest.h>

#include "win32/game_folder_dialog.h"
#include "window_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace window_driver;

struct KeptFoldersRestored {
    std::vector<fs::path> before = winui::KeptGameFolders();
    ~KeptFoldersRestored() {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, winui::kGameFoldersKey, L"Folders");
        for (auto it = before.rbegin(); it != before.rend(); ++it) winui::KeepGameFolder(*it);
    }
};

TEST(GameFolderDialog, OffersItsFoldersAndAnotherOne) {
    const std::vector<fs::path> offer{L"C:\\Games\\CFS3", L"Z:\\home\\pilot\\Caf\u00e9\\CFS3"};
    struct Case {
        int row;  // -1: Cancel
        winui::GameFolderDialog::Answer answer;
        fs::path chosen;
    } cases[] = {
        {1, winui::GameFolderDialog::Answer::Folder, offer[1]},
        {2, winui::GameFolderDialog::Answer::Another, {}},
        {-1, winui::GameFolderDialog::Answer::Cancelled, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        winui::GameFolderDialog dialog(L"Quarvel", L"Manage the scenery of this game folder:", offer);
        ShowWindow(dialog.Handle(), SW_SHOWNA);  // as Run shows it
        EXPECT_EQ(Items(dialog.List()), (std::vector<std::wstring>{offer[0].wstring(), offer[1].wstring(),
                                                                    L"Another folder..."}));
        // The list's own notices (focus, a click on a row) answer nothing.
        SetFocus(dialog.List());
        Notify(dialog.List(), LBN_SETFOCUS);
        Notify(dialog.List(), LBN_SELCHANGE);
        EXPECT_EQ(dialog.Answered(), winui::GameFolderDialog::Answer::None);
        if (c.row >= 0) {
            SendMessageW(dialog.List(), LB_SETCURSEL, static_cast<WPARAM>(c.row), 0);
            ASSERT_TRUE(Click(dialog.OkButton()));
        } else {
            ASSERT_TRUE(Click(dialog.CancelButton()));
        }
        EXPECT_EQ(dialog.Answered(), c.answer);
        EXPECT_EQ(dialog.Chosen(), c.chosen);
    }
}

TEST(GameFolderDialog, ChosenFoldersAreKeptNewestFirst) {
    KeptFoldersRestored restore;
    RegDeleteKeyValueW(HKEY_CURRENT_USER, winui::kGameFoldersKey, L"Folders");
    EXPECT_TRUE(winui::KeptGameFolders().empty());
    winui::KeepGameFolder(L"C:\\Games\\CFS3");
    winui::KeepGameFolder(L"Z:\\home\\pilot\\\u0141\u00f3d\u017a\\CFS3");
    winui::KeepGameFolder(L"c:\\games\\cfs3\\");  // the first again, written otherwise
    EXPECT_EQ(winui::KeptGameFolders(),
              (std::vector<fs::path>{L"c:\\games\\cfs3\\", L"Z:\\home\\pilot\\\u0141\u00f3d\u017a\\CFS3"}));
}

TEST(GameFolderDialog, UnderWineThePrefixIsLookedForAsAWindowsPath) {
    const auto where = winui::WineSearchOfThisPrefix();
    ASSERT_TRUE(where.has_value()) << "these tests run under Wine";
    // The running prefix holds drive_c, seen through drive Z:.
    EXPECT_TRUE(fs::is_directory(where->winePrefix / "drive_c")) << winui::ToUtf8(where->winePrefix.wstring());
    EXPECT_EQ(where->winePrefix.wstring().rfind(L"Z:\\", 0), 0u);
}

}  // namespace
