// Drives the native windows as a user drives them, by the messages their
// controls send: BM_CLICK on buttons and check boxes, LB_SETSEL followed by
// the list's LBN_SELCHANGE, the double-click notice of a list. Message boxes
// and the shell are recorded and answered.
#pragma once

#include "win32/controls.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace window_driver {

namespace fs = std::filesystem;

struct Shown {
    HWND owner;
    std::wstring caption;
    std::wstring text;
    UINT type;
};

// Records every message box and answers it with `answer` (IDOK, IDYES, ...),
// or with `answers` in turn while they last.
class RecordedBoxes : public winui::MessageBoxes {
public:
    std::vector<Shown>* shown;
    std::vector<int> answers;
    int answer = IDOK;
    explicit RecordedBoxes(std::vector<Shown>* record) : shown(record) {}
    int Show(HWND owner, const std::wstring& caption, const std::wstring& text, UINT type) override {
        shown->push_back({owner, caption, text, type});
        if (!answers.empty()) {
            const int a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
        if ((type & MB_TYPEMASK) == MB_YESNO) return answer == IDOK ? IDYES : answer;
        return answer;
    }
    // The texts typed into the prompts, in turn; a prompt past them is cancelled.
    std::vector<std::optional<std::wstring>> typed;
    std::optional<std::wstring> AskText(HWND owner, const std::wstring& caption, const std::wstring& text,
                                        const std::wstring& initial) override {
        shown->push_back({owner, caption, text, 0});
        (void)initial;
        if (typed.empty()) return std::nullopt;
        std::optional<std::wstring> t = typed.front();
        typed.erase(typed.begin());
        return t;
    }
};

struct Opened {
    HWND owner;
    std::wstring file;
    bool edit;  // in the text editor
};

class RecordedShell : public winui::Shell {
public:
    std::vector<Opened>* opened;
    explicit RecordedShell(std::vector<Opened>* record) : opened(record) {}
    void OpenDocument(HWND owner, const std::wstring& file) override { opened->push_back({owner, file, false}); }
    void EditText(HWND owner, const std::wstring& file) override { opened->push_back({owner, file, true}); }
};

// Handles the messages waiting for this thread.
inline void Pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Handles messages until `done` holds; false when it never did (a guard
// against a hang, not a measure of time).
inline bool PumpUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        Pump();
    }
    return true;
}

// Tells the control's parent what the control tells it after a user's action.
inline void Notify(HWND control, int code) {
    const auto id = GetDlgCtrlID(control);
    SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

// A click on a button or a check box; false when the control is disabled (a
// user's click would do nothing).
inline bool Click(HWND button) {
    if (!IsWindowEnabled(button) || !IsWindowVisible(button)) return false;
    SendMessageW(button, BM_CLICK, 0, 0);
    return true;
}

inline std::vector<std::wstring> Items(HWND list) {
    std::vector<std::wstring> items;
    for (int i = 0; i < winui::ListCount(list); ++i) items.push_back(winui::ListText(list, i));
    return items;
}

inline std::vector<std::wstring> SelectedItems(HWND list) {
    std::vector<std::wstring> items;
    for (int i = 0; i < winui::ListCount(list); ++i)
        if (winui::ListSelected(list, i)) items.push_back(winui::ListText(list, i));
    return items;
}

inline int IndexOf(HWND list, const std::wstring& title) {
    for (int i = 0; i < winui::ListCount(list); ++i)
        if (winui::ListText(list, i) == title) return i;
    return -1;
}

// Selects exactly `titles` in `list` (as clicks with Ctrl do) and lets the list
// tell its window; false when a title is not in the list.
inline bool Select(HWND list, const std::vector<std::wstring>& titles) {
    winui::SelectAll(list, false);
    for (const std::wstring& title : titles) {
        const int i = IndexOf(list, title);
        if (i < 0) return false;
        SendMessageW(list, LB_SETSEL, TRUE, i);
        SendMessageW(list, LB_SETCARETINDEX, static_cast<WPARAM>(i), FALSE);
    }
    Notify(list, LBN_SELCHANGE);
    return true;
}

// A double-click on the item `title`.
inline bool DoubleClick(HWND list, const std::wstring& title) {
    const int i = IndexOf(list, title);
    if (i < 0) return false;
    winui::SelectAll(list, false);
    SendMessageW(list, LB_SETSEL, TRUE, i);
    SendMessageW(list, LB_SETCARETINDEX, static_cast<WPARAM>(i), FALSE);
    Notify(list, LBN_SELCHANGE);
    Notify(list, LBN_DBLCLK);
    return true;
}

// A place within the control's parent.
inline RECT PlaceOf(HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// A fresh folder below the temporary folder, removed at the end.
class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("win32-window-test-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace window_driver
