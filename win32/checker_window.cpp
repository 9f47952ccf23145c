/*
 * Runs the checker as a native window: a model decides what is listed and which buttons are
 * active, and the window shows its state, asks its questions and runs its jobs. A button press
 * reaches Handle, which gets a job from the model and gives it to StartCheck; the worker thread
 * runs the job and posts messages, and the window's thread answers them by turning to the model
 * again. job_ marks a running job from StartCheck until OnCheckDone has joined the thread, and a
 * new job or the closing of the window waits for that.
 */
#include "win32/checker_window.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "trellick/layer_scan.h"

namespace winui {

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kWindowClass = L"TrellickCheckerWindow";
// Without WS_VISIBLE the window stays hidden until Show, so it can be filled beforehand.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
using namespace layouts::checker_window;

// File names lowered as the system lowers them (letters of every script), for
// the walk's order and its matching.
std::string LoweredName(const fs::path& name) {
    std::wstring text = name.wstring();
    if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return ToUtf8(text);
}

// Gives an empty text when the value is missing, is no REG_SZ or does not fit. The size offered
// leaves out the last element of the zeroed buffer, so the text ends in a null even when the
// stored value has none.
std::wstring RegistryText(HKEY key, const wchar_t* name) {
    wchar_t buffer[64] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return buffer;
}

void SetRegistryText(HKEY key, const wchar_t* name, const std::wstring& value) {
    // The registry counts bytes and wants the closing null included: "40" is stored as 6 bytes.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::vector<ListItem> Lines(const std::vector<std::string>& lines) {
    std::vector<ListItem> items;
    items.reserve(lines.size());
    for (const std::string& line : lines) items.push_back({FromUtf8(line), 0});
    return items;
}

}  // namespace

CheckerWindow::CheckerWindow(const fs::path& programFile, std::unique_ptr<MessageBoxes> boxes,
                             const fs::path& gameFolder)
    : boxes_(boxes ? std::move(boxes) : std::make_unique<SystemMessageBoxes>()) {
    InitControls(GetModuleHandleW(nullptr));
    RegisterWindowClass(kWindowClass, Proc, true);

    // The settings: the program's own path at every start, the place read back.
    HKEY key = nullptr;
    // INT_MIN marks a coordinate that was not read. Zero and negative numbers stay valid, as on a
    // monitor left of the main one.
    int top = INT_MIN, left = INT_MIN;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kCheckerKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        SetRegistryText(key, L"Program", programFile.wstring());
        top = checker::ParseSettingNumber(ToUtf8(RegistryText(key, L"Top")), INT_MIN);
        left = checker::ParseSettingNumber(ToUtf8(RegistryText(key, L"Left")), INT_MIN);
        RegCloseKey(key);
    }
    // A place that does not read as two numbers is no place: the window then
    // starts at the default place and is centred when shown.
    savedPosition_ = top != INT_MIN && left != INT_MIN;

    const layouts::WindowLayout& layout = layouts::kCheckerWindow;
    const SIZE frame = FrameSize(kStyle, kExStyle, layout.width, layout.height);
    window_ = CreateWindowExW(kExStyle, kWindowClass, FromUtf8(layout.title).c_str(), kStyle, savedPosition_ ? left : 60,
                              savedPosition_ ? top : 40, frame.cx, frame.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    // The controls of the layout table, made in the tab order.
    controls_.Make(window_, layouts::kCheckerWindow, nullptr);
    exit_ = controls_[kExit];
    found_ = controls_[kFoundList];
    check_ = controls_[kCheck];
    problems_ = controls_[kProblemList];
    delete_ = controls_[kDelete];
    rename_ = controls_[kRename];
    intro_ = controls_[kIntro];
    status_ = controls_[kStatus];
    // Made after the controls, because the model's calls to the view fill them.
    model_ = std::make_unique<checker::LayerCheckerModel>(static_cast<checker::LayerCheckerView&>(*this),
                                                         gameFolder.empty() ? programFile.parent_path() : gameFolder,
                                                         LoweredName);
    Show(model_->State());
}

CheckerWindow::~CheckerWindow() {
    // The thread uses the job and the window handle, so it must end before either goes; a
    // std::thread destroyed while joinable would also end the program. Clearing quitWhenClosed
    // keeps WM_DESTROY from posting a quit message to a loop that may still serve other windows.
    // After an earlier close window_ is null and nothing is destroyed twice.
    if (job_) job_->Cancel();
    if (worker_.joinable()) worker_.join();
    quitWhenClosed = false;
    if (window_) DestroyWindow(window_);
}

HWND CheckerWindow::Control(const std::wstring& name) const {
    return controls_.Named(name);
}

void CheckerWindow::Show() {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    SetFocus(exit_);
    if (!model_->OnFirstShow()) return;
    if (!savedPosition_) {
        CentreOnScreen(window_);
        return;
    }
    // The kept place, moved wholly onto the screen that holds it; centred
    // when no screen does.
    RECT frame;
    GetWindowRect(window_, &frame);
    // The result is null when the kept rectangle touches no monitor, for example after a second
    // screen was removed.
    HMONITOR monitor = MonitorFromRect(&frame, MONITOR_DEFAULTTONULL);
    if (!monitor) {
        CentreOnScreen(window_);
        return;
    }
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(monitor, &mi);
    const LONG w = frame.right - frame.left, h = frame.bottom - frame.top;
    // On a work area from 0 to 1920, a window 300 wide kept at 1800 moves to 1620. The outer max
    // wins for a window larger than the area, so its top left corner stays in reach.
    const LONG x = std::max(mi.rcWork.left, std::min(frame.left, mi.rcWork.right - w));
    const LONG y = std::max(mi.rcWork.top, std::min(frame.top, mi.rcWork.bottom - h));
    SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CheckerWindow::Show(const checker::CheckerState& state) {
    // WM_DESTROY clears window_, and a state that arrives after that has no controls to go to.
    if (!window_) return;
    FillList(found_, Lines(state.found));
    FillList(problems_, Lines(state.problems));
    SetText(status_, FromUtf8(state.problemStatus));
    EnableWindow(delete_, state.deleteEnabled ? TRUE : FALSE);
    EnableWindow(rename_, state.renameEnabled ? TRUE : FALSE);
    const std::wstring caption = FromUtf8(state.checkCaption);
    // Writing an unchanged caption would redraw the button at every state.
    if (TextOf(check_) != caption) SetText(check_, caption);
    UpdateWindow(window_);
}

bool CheckerWindow::Ask(const checker::CheckerMessage& m) {
    UINT type = m.icon == checker::CheckerMessage::Icon::Error ? MB_ICONERROR : MB_ICONWARNING;
    type |= m.buttons == checker::CheckerMessage::Buttons::Ok ? MB_OK : MB_OKCANCEL;
    // OK is the one answer that counts as yes; Cancel or a box that could not be shown gives
    // false.
    return boxes_->Show(window_, FromUtf8(m.caption), FromUtf8(m.text), type) == IDOK;
}

void CheckerWindow::CloseSoon() {
    // Posted rather than sent, so the model's call returns before the window starts to close.
    PostMessageW(window_, WM_CLOSE, 0, 0);
}

void CheckerWindow::KeepPosition() {
    RECT frame;
    // Needs the living window, so WM_CLOSE calls this before DestroyWindow. When the key cannot be
    // opened, the place kept earlier stays.
    GetWindowRect(window_, &frame);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kCheckerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    SetRegistryText(key, L"Top", std::to_wstring(frame.top));
    SetRegistryText(key, L"Left", std::to_wstring(frame.left));
    RegCloseKey(key);
}

void CheckerWindow::StartCheck(std::unique_ptr<checker::CheckJob> job) {
    if (!job) return;
    // No other job may be running here: assigning to a joinable std::thread ends the program.
    // Handle tests job_ before each call, and OnCheckDone joins before it empties job_.
    job_ = std::move(job);
    HWND window = window_;
    checker::CheckJob* running = job_.get();
    // The thread gets copies of the handle and the pointer instead of `this`, so it reads no
    // member that the window's thread may change; job_ keeps the job alive for it.
    worker_ = std::thread([window, running] {
        running->Run([window] { PostMessageW(window, kCheckProgress, 0, 0); });
        // After every progress: the job is still alive when they arrive.
        PostMessageW(window, kCheckDone, 0, 0);
    });
}

void CheckerWindow::OnCheckDone() {
    if (worker_.joinable()) worker_.join();
    if (!job_) return;
    // Taken out of job_ first, so the window already counts as idle while the model finishes.
    std::unique_ptr<checker::CheckJob> job = std::move(job_);
    model_->FinishCheck(*job);
    if (closeAfterCheck_) PostMessageW(window_, WM_CLOSE, 0, 0);
}

LRESULT CALLBACK CheckerWindow::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DispatchToObject(h, msg, w, l, &CheckerWindow::window_, &CheckerWindow::Handle, FromUtf8(checker::kCaption));
}

LRESULT CheckerWindow::Handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_COMMAND:
        // Commands sent while the constructor is still making the controls find no model yet and
        // are dropped.
        if (!model_) return 0;
        switch (LOWORD(w)) {
        case kCheck:
            if (job_) {
                job_->Cancel();  // the button reads "Cancel" while a check runs
            } else {
                StartCheck(model_->BeginCheck());
            }
            break;
        case kDelete:
            // Tested here as well, because a command may arrive whether or not the button is
            // enabled. Delete and Rename also yield a job that runs on the worker thread.
            if (!job_) StartCheck(model_->BeginDelete());
            break;
        case kRename:
            if (!job_) StartCheck(model_->BeginRename());
            break;
        case kExit:
            PostMessageW(window_, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
        return 0;
    case kCheckProgress:
        // The message carries no data: the model reads the progress from the job, so a late
        // message shows the newest figures.
        if (job_) model_->ShowProgress(*job_);
        return 0;
    case kCheckDone:
        OnCheckDone();
        return 0;
    case WM_CLOSE:
        if (job_) {
            // The walk stops first; the window closes when its thread has ended.
            job_->Cancel();
            closeAfterCheck_ = true;
            return 0;
        }
        KeepPosition();
        DestroyWindow(h);
        return 0;
    case WM_DESTROY:
        window_ = nullptr;
        if (quitWhenClosed) PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, msg, w, l);
}

}  // namespace winui
