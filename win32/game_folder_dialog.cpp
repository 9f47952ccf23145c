/*
 * Settles on a game folder by offering the known ones in a list, falling back on the system's
 * folder picker, and storing the result in the registry. AskForGameFolder drives it: the folders
 * kept in the registry and, under Wine, those found in its prefixes are merged into one offer,
 * which GameFolderDialog shows. Run pumps messages until Decide, reached through Handle, sets
 * answer_, which ends the loop. An empty chosen path is the signal that leads on to the picker,
 * both when there was nothing to offer and when the last row was picked.
 */
#include "win32/game_folder_dialog.h"

#include <shlobj.h>

#include "core/game_folder_offer.h"

namespace winui {

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kWindowClass = L"GameFolderChoice";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// (Apart from IDOK and IDCANCEL, which Enter and Escape send.)
enum : int { kPrompt = 101, kFolderList, kOk, kCancel };
constexpr int kWidth = 460, kHeight = 214;

// The first call gives the size with the terminating null, the second the length without it: for
// "abc" n is 4 and got is 3. A got of n or more means that the value grew between the calls; the
// result is then empty, as for an unset variable.
std::wstring Variable(const wchar_t* name) {
    const DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    const DWORD got = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(got < n ? got : 0);
    return value;
}

// Wine gives its folders as NT paths ("\??\Z:\home\user").
fs::path FromNtPath(std::wstring text) {
    if (text.rfind(L"\\??\\", 0) == 0) text.erase(0, 4);
    return fs::path(text);
}

// A Unix path as Wine's drive Z: shows it.
fs::path FromUnixPath(const std::wstring& text) {
    if (text.empty() || text[0] != L'/') return {};
    std::wstring dos = L"Z:" + text;
    for (wchar_t& c : dos)
        if (c == L'/') c = L'\\';
    return fs::path(dos);
}

fs::path PickFolder(HWND owner, const std::wstring& title) {
    // The new dialog style needs COM in a single-threaded apartment. S_FALSE, for a thread already
    // initialised that way, counts as success too and must be balanced by CoUninitialize; a
    // failure must not be, hence the test at the end.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    BROWSEINFOW info{};
    info.hwndOwner = owner;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    fs::path chosen;
    // Cancelling gives a null item, so the returned path stays empty. The item list belongs to the
    // caller, who frees it.
    if (PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info)) {
        wchar_t path[MAX_PATH * 4] = {};
        if (SHGetPathFromIDListEx(item, path, static_cast<DWORD>(std::size(path)), GPFIDL_DEFAULT))
            chosen = path;
        CoTaskMemFree(item);
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return chosen;
}

}  // namespace

std::vector<fs::path> KeptGameFolders() {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, kGameFoldersKey, L"Folders", RRF_RT_REG_SZ, nullptr, nullptr,
                     &size) != ERROR_SUCCESS ||
        size == 0)
        return {};
    // The size is in bytes and covers the terminating null, so the text is cut at its first null
    // below; otherwise the null would be parsed as part of the list.
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (RegGetValueW(HKEY_CURRENT_USER, kGameFoldersKey, L"Folders", RRF_RT_REG_SZ, nullptr, text.data(),
                     &size) != ERROR_SUCCESS)
        return {};
    text.resize(wcsnlen(text.c_str(), text.size()));
    return quarvel::ParseKeptGameFolders(ToUtf8(text));
}

void KeepGameFolder(const fs::path& chosen) {
    const std::wstring text =
        FromUtf8(quarvel::KeptGameFoldersText(quarvel::KeepChosenGameFolder(KeptGameFolders(), chosen)));
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kGameFoldersKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    // The registry counts REG_SZ data in bytes, terminating null included: 10 characters are
    // stored as 22 bytes.
    RegSetValueExW(key, L"Folders", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::optional<quarvel::WineSearch> WineSearchOfThisPrefix() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version")) return std::nullopt;  // Windows itself
    quarvel::WineSearch where;
    where.home = FromNtPath(Variable(L"WINEHOMEDIR"));
    // The running prefix (WINEPREFIX, when set, is the same folder as Unix sees it).
    where.winePrefix = FromNtPath(Variable(L"WINECONFIGDIR"));
    where.dataHome = FromUnixPath(Variable(L"XDG_DATA_HOME"));
    return where;
}

GameFolderDialog::GameFolderDialog(const std::wstring& caption, const std::wstring& prompt,
                                   std::vector<fs::path> offer)
    : offer_(std::move(offer)) {
    InitControls(GetModuleHandleW(nullptr));
    RegisterWindowClass(kWindowClass, Proc, true);
    const SIZE frame = FrameSize(kStyle, kExStyle, kWidth, kHeight);
    window_ = CreateWindowExW(kExStyle, kWindowClass, caption.c_str(), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.cx, frame.cy, nullptr, nullptr, GetModuleHandleW(nullptr), this);
    MakeLabel(window_, kPrompt, prompt.c_str(), {8, 8, kWidth - 16, 30});
    list_ = MakeList(window_, kFolderList, {8, 42, kWidth - 16, 132}, false);
    std::vector<ListItem> items;
    // Each row carries its index in offer_ as data, and the last row carries offer_.size(), one
    // past the end. Decide tells "Another folder..." from a real folder by that value.
    for (std::size_t i = 0; i < offer_.size(); ++i)
        items.push_back({offer_[i].wstring(), static_cast<LPARAM>(i)});
    items.push_back({L"Another folder...", static_cast<LPARAM>(offer_.size())});
    FillList(list_, items);
    SendMessageW(list_, LB_SETCURSEL, 0, 0);
    ok_ = MakeButton(window_, kOk, L"OK", {kWidth - 184, 182, 80, 25});
    cancel_ = MakeButton(window_, kCancel, L"Cancel", {kWidth - 96, 182, 88, 25});
    SetWindowLongPtrW(ok_, GWL_STYLE, GetWindowLongPtrW(ok_, GWL_STYLE) | BS_DEFPUSHBUTTON);
    CentreOnScreen(window_);
}

GameFolderDialog::~GameFolderDialog() {
    // WM_DESTROY clears window_, so a window that is already gone is not destroyed twice.
    if (window_) DestroyWindow(window_);
}

GameFolderDialog::Answer GameFolderDialog::Run() {
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    SetFocus(list_);
    MSG msg;
    // GetMessageW gives 0 for WM_QUIT and -1 on an error; either ends the loop with answer_ still
    // None, which AskForGameFolder treats like Cancelled. A message that IsDialogMessageW has
    // handled (Tab, Enter, Escape) must not be dispatched again.
    while (answer_ == Answer::None && GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(window_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return answer_;
}

void GameFolderDialog::Decide(enum Answer answer) {
    answer_ = answer;
    if (answer == Answer::Folder) {
        const auto row = SendMessageW(list_, LB_GETCURSEL, 0, 0);
        if (row == LB_ERR) {
            answer_ = Answer::None;  // nothing selected: the question stays
            return;
        }
        const auto index = static_cast<std::size_t>(ListData(list_, static_cast<int>(row)));
        // With two folders offered, rows 0 and 1 give a path, while the last row has index 2 and
        // becomes Another, with chosen_ left empty.
        if (index >= offer_.size()) {
            answer_ = Answer::Another;
        } else {
            chosen_ = offer_[index];
        }
    }
    ShowWindow(window_, SW_HIDE);
}

LRESULT CALLBACK GameFolderDialog::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DispatchToObject(h, msg, w, l, &GameFolderDialog::window_, &GameFolderDialog::Handle, L"Quarvel");
}

LRESULT GameFolderDialog::Handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(w) == kOk || LOWORD(w) == IDOK ||
            (LOWORD(w) == kFolderList && HIWORD(w) == LBN_DBLCLK))
            Decide(Answer::Folder);
        else if (LOWORD(w) == kCancel || LOWORD(w) == IDCANCEL)
            Decide(Answer::Cancelled);
        return 0;
    case WM_CLOSE:
        // DefWindowProcW would destroy the window on WM_CLOSE; here it is only hidden, and the
        // destructor destroys it.
        Decide(Answer::Cancelled);
        return 0;
    case WM_DESTROY:
        window_ = nullptr;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, msg, w, l);
}

std::optional<fs::path> AskForGameFolder(const std::wstring& caption, const std::wstring& prompt) {
    std::vector<fs::path> found;
    if (const auto where = WineSearchOfThisPrefix()) found = quarvel::FindGameFolders(*where);
    const std::vector<fs::path> offer = quarvel::GameFoldersToOffer(KeptGameFolders(), found);
    fs::path chosen;
    if (!offer.empty()) {
        GameFolderDialog dialog(caption, prompt, offer);
        const auto answer = dialog.Run();
        if (answer == GameFolderDialog::Answer::Cancelled || answer == GameFolderDialog::Answer::None)
            return std::nullopt;
        chosen = dialog.Chosen();
    }
    // The dialog was destroyed at the end of its block, so the picker opens on its own, without an
    // owner window.
    if (chosen.empty())
        chosen = PickFolder(nullptr, caption + L": choose the CFS3 main folder (it holds common.dll)");
    if (chosen.empty()) return std::nullopt;
    KeepGameFolder(chosen);
    return chosen;
}

}  // namespace winui
