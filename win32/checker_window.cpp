#include "win32/checker_window.h"

#include <exception>

#include <algorithm>
#include <climits>
#include <cwctype>
#include <fstream>
#include <system_error>

#include "layer/game_files.h"

namespace winui {

namespace fs = std::filesystem;

const wchar_t* const CheckerWindow::kCaption = L"TrellickCFS3";
const wchar_t* const CheckerWindow::kNoProblems = L"No Problem files found";
const wchar_t* const CheckerWindow::kDuplicated =
    L"Duplicated files - use \"Delete\" or \"Rename\" to prevent them interfering with CFS3";

namespace {

constexpr const wchar_t* kWindowClass = L"TrellickCheckerWindow";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_TOOLWINDOW | WS_EX_CONTROLPARENT;
enum : int { kIntro = 1, kFoundList, kStatus, kProblemList, kCheck, kDelete, kRename, kExit };

constexpr const wchar_t* kLocationMessage =
    L"This program needs to be located in the CFS3\nMain Folder in order to work. Please move "
    L"it\nthere before running again\n";
constexpr const wchar_t* kDeleteQuestion =
    L"This will DELETE the file(s) in the duplicate list\nso that CFS3 will not read them "
    L"instead of the correct files\n\n";
constexpr const wchar_t* kRenameQuestion =
    L"This will Rename the file(s) in the duplicate list\nso that CFS3 will not read them "
    L"instead of the correct files\n\n";
constexpr const char* kResultName = "temp.txt";
constexpr const char* kMarkerName = "common.dll";

// Lower case as the system lowers it (letters of every script).
std::wstring Lowered(std::wstring text) {
    if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

bool MarkerPresent(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (Lowered(it->path().filename().wstring()) != FromUtf8(kMarkerName)) continue;
        if (!it->is_regular_file(ec)) continue;
        std::ifstream in(it->path(), std::ios::binary);
        if (in.is_open()) return true;
    }
    return false;
}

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
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The files Delete and Rename act on: a file, never a folder.
bool DeleteProblemFile(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    return DeleteFileW(path.c_str()) != 0;
}

// <path>.ba0, or the next free one up to .ba9; a name that exists is never
// replaced (the move fails and the next number is tried).
bool MoveAside(const fs::path& path) {
    for (int n = 0; n <= 9; ++n) {
        fs::path to = path;
        to += L".ba" + std::to_wstring(n);
        if (MoveFileExW(path.c_str(), to.c_str(), 0)) return true;
    }
    return false;
}

}  // namespace

int ParseSettingNumber(const std::wstring& text, int fallback) {
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        unsigned long long value = 0;
        for (std::size_t i = 2; i < text.size(); ++i) {
            const wchar_t c = text[i];
            int digit = -1;
            if (c >= L'0' && c <= L'9') digit = c - L'0';
            if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
            if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
            if (digit < 0) return fallback;
            value = value * 16 + static_cast<unsigned>(digit);
            if (value > 0xFFFFFFFFull) return fallback;
        }
        return static_cast<int>(static_cast<unsigned>(value));  // 32 bits, as the registry keeps it
    }
    if (text.empty()) return fallback;
    long long value = 0;
    std::size_t i = 0;
    const bool negative = text[0] == L'-';
    if (text[0] == L'-' || text[0] == L'+') i = 1;
    if (i == text.size()) return fallback;
    for (; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return fallback;
        value = value * 10 + (text[i] - L'0');
        if (value > 2147483648LL) return fallback;
    }
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return fallback;
    return static_cast<int>(value);
}

CheckerWindow::CheckerWindow(const fs::path& programFile, std::unique_ptr<MessageBoxes> boxes)
    : boxes_(boxes ? std::move(boxes) : std::make_unique<SystemMessageBoxes>()),
      folder_(programFile.parent_path()) {
    InitControls(GetModuleHandleW(nullptr));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);

    // The settings: the program's own path at every start, the place read back.
    HKEY key = nullptr;
    int top = INT_MIN, left = INT_MIN;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kCheckerKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                        &key, nullptr) == ERROR_SUCCESS) {
        SetRegistryText(key, L"Program", programFile.wstring());
        top = ParseSettingNumber(RegistryText(key, L"Top"), INT_MIN);
        left = ParseSettingNumber(RegistryText(key, L"Left"), INT_MIN);
        RegCloseKey(key);
    }
    // A place that does not read as two numbers is no place: the window then
    // starts at the default place and is centred when shown.
    savedPosition_ = top != INT_MIN && left != INT_MIN;

    const SIZE frame = FrameSize(kStyle, kExStyle, 514, 283);
    window_ = CreateWindowExW(kExStyle, kWindowClass, L"Trellick CFS3", kStyle, savedPosition_ ? left : 60,
                              savedPosition_ ? top : 40, frame.cx, frame.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    // Made in the tab order: Exit, the upper list, Check, the lower list,
    // Delete, Rename.
    exit_ = MakeButton(window_, kExit, L"Exit", {400, 248, 105, 25});
    found_ = MakeList(window_, kFoundList, {8, 56, 497, 73}, false);
    check_ = MakeButton(window_, kCheck, L"Check", {8, 248, 113, 25});
    problems_ = MakeList(window_, kProblemList, {8, 160, 497, 73}, false);
    delete_ = MakeButton(window_, kDelete, L"Delete", {136, 248, 105, 25});
    rename_ = MakeButton(window_, kRename, L"Rename", {272, 248, 105, 25});
    intro_ = MakeLabel(window_, kIntro,
                       L"This program will check the CFS3 folder structure for possible problem files "
                       L"that may cause addon scenery errors. Click the \"Check\" button to scan for "
                       L"problem files and these will appear in  the lower list",
                       {8, 8, 497, 33});
    status_ = MakeLabel(window_, kStatus, L"...", {8, 136, 497, 17}, Align::Centre);
    EnableWindow(delete_, FALSE);
    EnableWindow(rename_, FALSE);
    named_ = {{L"Label1", intro_},  {L"ListBox1", found_}, {L"Label2", status_},
              {L"ListBox2", problems_}, {L"check", check_}, {L"Button1", delete_},
              {L"Button3", rename_}, {L"Button2", exit_}};
}

CheckerWindow::~CheckerWindow() {
    if (window_) DestroyWindow(window_);
}

HWND CheckerWindow::Control(const std::wstring& name) const {
    for (const auto& [n, h] : named_)
        if (n == name) return h;
    return nullptr;
}

void CheckerWindow::Show() {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    SetFocus(exit_);
    if (!MarkerPresent(folder_)) {
        locationFailed_ = true;
        boxes_->Show(window_, kCaption, kLocationMessage, MB_OK | MB_ICONERROR);
        PostMessageW(window_, WM_CLOSE, 0, 0);
        return;
    }
    if (!savedPosition_) {
        CentreOnScreen(window_);
        return;
    }
    // The kept place, moved wholly onto the screen that holds it; centred
    // when no screen does.
    RECT frame;
    GetWindowRect(window_, &frame);
    HMONITOR monitor = MonitorFromRect(&frame, MONITOR_DEFAULTTONULL);
    if (!monitor) {
        CentreOnScreen(window_);
        return;
    }
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(monitor, &mi);
    const LONG w = frame.right - frame.left, h = frame.bottom - frame.top;
    const LONG x = std::max(mi.rcWork.left, std::min(frame.left, mi.rcWork.right - w));
    const LONG y = std::max(mi.rcWork.top, std::min(frame.top, mi.rcWork.bottom - h));
    SetWindowPos(window_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CheckerWindow::Check() {
    FillList(found_, {});
    FillList(problems_, {});
    problemFiles_.clear();
    // The previous result goes first, so lines never pile up across scans.
    const fs::path resultPath = folder_ / kResultName;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(resultPath, ec))) fs::remove(resultPath, ec);

    std::vector<fs::path> all;
    for (auto& group : layer::FindGameFileCopies(folder_, [](const fs::path& name) {
             return ToUtf8(Lowered(name.wstring()));
         }))
        all.insert(all.end(), group.begin(), group.end());
    std::string text;
    for (const fs::path& p : all) text += ToUtf8(p.wstring()) + "\r\n";
    std::ofstream out(resultPath, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (out) out.close();
    if (!out) {
        // The lists stay empty; the status line and the buttons keep their state.
        boxes_->Show(window_, kCaption, L"Cannot open file \"" + resultPath.wstring() + L"\".",
                     MB_OK | MB_ICONERROR);
        return;
    }

    std::wstring expected[3];
    for (std::size_t i = 0; i < 3; ++i) {
        fs::path p = folder_;
        if (!layer::kGameFileFolders[i].empty()) p /= std::string(layer::kGameFileFolders[i]);
        expected[i] = Lowered((p / std::string(layer::kGameFileNames[i])).wstring());
    }
    std::vector<ListItem> foundItems, problemItems;
    for (const fs::path& p : all) {
        foundItems.push_back({p.wstring(), 0});
        const std::wstring lowered = Lowered(p.wstring());
        if (lowered != expected[0] && lowered != expected[1] && lowered != expected[2]) {
            problemItems.push_back({p.wstring(), 0});
            problemFiles_.push_back(p);
        }
    }
    FillList(found_, foundItems);
    SetText(status_, kNoProblems);
    EnableWindow(rename_, FALSE);
    EnableWindow(delete_, FALSE);
    // More lines than the three expected files: the game may read a stray one.
    if (all.size() > layer::kGameFileNames.size()) {
        SetText(status_, kDuplicated);
        FillList(problems_, problemItems);
        EnableWindow(rename_, TRUE);
        EnableWindow(delete_, TRUE);
    } else {
        problemFiles_.clear();
    }
}

bool CheckerWindow::Ask(const wchar_t* text) {
    return boxes_->Show(window_, kCaption, text, MB_OKCANCEL | MB_ICONWARNING) == IDOK;
}

void CheckerWindow::DeleteProblems() {
    if (!Ask(kDeleteQuestion)) return;
    for (const fs::path& p : problemFiles_) DeleteProblemFile(p);  // failures show up again
    Check();
}

void CheckerWindow::RenameProblems() {
    if (!Ask(kRenameQuestion)) return;
    for (const fs::path& p : problemFiles_) MoveAside(p);  // failures show up again
    Check();
}

void CheckerWindow::KeepPosition() {
    RECT frame;
    GetWindowRect(window_, &frame);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kCheckerKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    SetRegistryText(key, L"Top", std::to_wstring(frame.top));
    SetRegistryText(key, L"Left", std::to_wstring(frame.left));
    RegCloseKey(key);
}

LRESULT CALLBACK CheckerWindow::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        static_cast<CheckerWindow*>(cs->lpCreateParams)->window_ = h;
    }
    auto* self = reinterpret_cast<CheckerWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    // An exception from a handler is shown, owned by the window, and the
    // loop goes on.
    if (self) {
        try {
            return self->Handle(h, msg, w, l);
        } catch (const std::exception& e) {
            MessageBoxW(h, FromUtf8(e.what()).c_str(), kCaption, MB_OK | MB_ICONERROR);
            return 0;
        }
    }
    return DefWindowProcW(h, msg, w, l);
}

LRESULT CheckerWindow::Handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_COMMAND:
        switch (LOWORD(w)) {
        case kCheck:
            Check();
            break;
        case kDelete:
            DeleteProblems();
            break;
        case kRename:
            RenameProblems();
            break;
        case kExit:
            PostMessageW(window_, WM_CLOSE, 0, 0);
            break;
        default:
            break;
        }
        return 0;
    case WM_CLOSE:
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
