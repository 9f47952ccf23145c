// Trellick's window as a native window: Check lists every copy of the three
// layer files in the game folder tree (also written to temp.txt there) and,
// below, the copies that are not at their expected places; Delete removes
// those, Rename moves each aside to <name>.ba0 (or the next free .ba1 to
// .ba9). The window's position is kept in the registry.
#pragma once

#include "win32/controls.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace winui {

// HKEY_CURRENT_USER\Software\ZT, section (subkey) TrellickCFS3.
inline constexpr const wchar_t* kCheckerKey = L"Software\\ZT\\TrellickCFS3";

// A number kept in the settings: decimal text, or hexadecimal after "0x" or
// "0X" (more than two characters); anything else gives `fallback`.
int ParseSettingNumber(const std::wstring& text, int fallback);

class CheckerWindow {
public:
    // `programFile` is the running program (its folder is the game folder).
    explicit CheckerWindow(const std::filesystem::path& programFile,
                           std::unique_ptr<MessageBoxes> boxes = nullptr);
    ~CheckerWindow();
    CheckerWindow(const CheckerWindow&) = delete;
    CheckerWindow& operator=(const CheckerWindow&) = delete;

    HWND Handle() const { return window_; }
    HWND Control(const std::wstring& name) const;
    const std::vector<std::pair<std::wstring, HWND>>& Controls() const { return named_; }
    // Shows the window: the location check, then the place (the kept one, kept
    // on the screen; centred at the first start).
    void Show();
    bool quitWhenClosed = true;

    static const wchar_t* const kCaption;  // of every message box
    static const wchar_t* const kNoProblems;
    static const wchar_t* const kDuplicated;

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND h, UINT msg, WPARAM w, LPARAM l);
    void Check();
    void DeleteProblems();
    void RenameProblems();
    bool Ask(const wchar_t* text);
    void KeepPosition();

    HWND window_ = nullptr;
    std::vector<std::pair<std::wstring, HWND>> named_;
    HWND intro_ = nullptr, found_ = nullptr, status_ = nullptr, problems_ = nullptr;
    HWND check_ = nullptr, delete_ = nullptr, rename_ = nullptr, exit_ = nullptr;
    std::unique_ptr<MessageBoxes> boxes_;
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> problemFiles_;
    bool savedPosition_ = false;
    bool locationFailed_ = false;
};

}  // namespace winui
