// Trellick's window as a native window, bound to the checker's window model
// (trellick/layer_checker_model.h): Check lists every copy of the three layer
// files in the game folder tree and, below, the stray ones; Delete and Rename
// act on those. The window's place is kept in the registry. A check walks the
// tree on a worker thread that posts its progress and its end back to the
// window; the Check button reads "Cancel" meanwhile.
#pragma once

#include "win32/controls.h"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "trellick/layer_checker_model.h"

namespace winui {

// Posted by the check's worker thread: a new progress waits, and its end.
inline constexpr UINT kCheckProgress = WM_APP + 1;
inline constexpr UINT kCheckDone = WM_APP + 2;

// HKEY_CURRENT_USER\Software\ZT, section (subkey) TrellickCFS3.
inline constexpr const wchar_t* kCheckerKey = L"Software\\ZT\\TrellickCFS3";

class CheckerWindow : private checker::LayerCheckerView {
public:
    // `programFile` is the running program; the folder checked is its folder
    // (the game folder it was copied into) unless `gameFolder` names one.
    explicit CheckerWindow(const std::filesystem::path& programFile,
                           std::unique_ptr<MessageBoxes> boxes = nullptr,
                           const std::filesystem::path& gameFolder = {});
    ~CheckerWindow() override;
    CheckerWindow(const CheckerWindow&) = delete;
    CheckerWindow& operator=(const CheckerWindow&) = delete;

    HWND Handle() const { return window_; }
    HWND Control(const std::wstring& name) const;
    const std::vector<std::pair<std::wstring, HWND>>& Controls() const { return controls_.All(); }
    // Shows the window: the location check, then the place (the kept one, kept
    // on the screen; centred at the first start).
    void Show();
    bool quitWhenClosed = true;
    // True while a check runs on its worker thread.
    bool Checking() const { return job_ != nullptr; }

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND h, UINT msg, WPARAM w, LPARAM l);
    void KeepPosition();
    void StartCheck(std::unique_ptr<checker::CheckJob> job);
    void OnCheckDone();

    // What the model calls.
    void Show(const checker::CheckerState& state) override;
    bool Ask(const checker::CheckerMessage& message) override;
    void CloseSoon() override;

    HWND window_ = nullptr;
    LayoutControls controls_;  // the window's layout table (core/window_layouts.h)
    HWND intro_ = nullptr, found_ = nullptr, status_ = nullptr, problems_ = nullptr;
    HWND check_ = nullptr, delete_ = nullptr, rename_ = nullptr, exit_ = nullptr;
    std::unique_ptr<MessageBoxes> boxes_;
    std::unique_ptr<checker::LayerCheckerModel> model_;
    bool savedPosition_ = false;
    std::unique_ptr<checker::CheckJob> job_;
    std::thread worker_;
    bool closeAfterCheck_ = false;  // closed while a check ran: closes when it ends
};

}  // namespace winui
