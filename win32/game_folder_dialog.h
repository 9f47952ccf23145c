// The question the native Quarvel asks when it is started outside a game
// folder with none given: the folders chosen before that are still game
// folders, under Wine the game folders of the Wine prefixes
// (core/game_folder_offer.h decides the list), and "Another folder...", which
// opens the system's folder picker. The folder chosen is kept in
// HKEY_CURRENT_USER\Software\ZT\CFS3GameFolders, as the Qt windows keep it.
#pragma once

#include "win32/controls.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/game_finder.h"

namespace winui {

inline constexpr const wchar_t* kGameFoldersKey = L"Software\\ZT\\CFS3GameFolders";

// The folders chosen before, newest first, and the list with `chosen` first.
std::vector<std::filesystem::path> KeptGameFolders();
void KeepGameFolder(const std::filesystem::path& chosen);

// Under Wine, where the Wine prefixes are looked for: the user's home and
// the running prefix as Windows paths (Z:\...); nothing on Windows.
std::optional<quarvel::WineSearch> WineSearchOfThisPrefix();

// The list of folders with OK and Cancel, as a modal window of its own.
class GameFolderDialog {
public:
    enum class Answer { None, Folder, Another, Cancelled };
    GameFolderDialog(const std::wstring& caption, const std::wstring& prompt,
                     std::vector<std::filesystem::path> offer);
    ~GameFolderDialog();
    GameFolderDialog(const GameFolderDialog&) = delete;
    GameFolderDialog& operator=(const GameFolderDialog&) = delete;

    HWND Handle() const { return window_; }
    HWND List() const { return list_; }
    HWND OkButton() const { return ok_; }
    HWND CancelButton() const { return cancel_; }
    // Shows the window and handles messages until it is answered.
    Answer Run();
    Answer Answered() const { return answer_; }
    // The folder chosen when Answered() is Folder.
    const std::filesystem::path& Chosen() const { return chosen_; }

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND h, UINT msg, WPARAM w, LPARAM l);
    void Decide(enum Answer answer);

    std::vector<std::filesystem::path> offer_;
    HWND window_ = nullptr, list_ = nullptr, ok_ = nullptr, cancel_ = nullptr;
    enum Answer answer_ = Answer::None;
    std::filesystem::path chosen_;
};

// The whole question: the dialog when there is something to offer, the
// folder picker for "Another folder..." or when there is nothing; the folder
// chosen is kept. Nothing when the user cancels.
std::optional<std::filesystem::path> AskForGameFolder(const std::wstring& caption,
                                                      const std::wstring& prompt);

}  // namespace winui
