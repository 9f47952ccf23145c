#include "win32/properties_dialog.h"

#include <exception>

#include "win32/scenery_window.h"

namespace winui {

namespace {

constexpr const wchar_t* kDialogClass = L"QuarvelPropertiesDialog";
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
enum : int { kExportButton = 1, kOkButton = 2, kFileLabel = 3 };

SIZE LabelTextSize(HWND label, const std::wstring& text) {
    HDC dc = GetDC(label);
    auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? font : WindowFont());
    RECT r{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

// A real as the dialog shows it: the model's general format with the decimal
// separator of the user's settings.
std::wstring DialogNumber(const std::string& general) {
    std::wstring text = FromCatalogue(general);
    wchar_t point[8] = {};
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, point, 8) > 0 && point[0] != L'.')
        for (wchar_t& c : text)
            if (c == L'.') c = point[0];
    return text;
}

}  // namespace

PropertiesDialog::PropertiesDialog(SceneryWindow& owner) : owner_(owner) {
    RegisterWindowClass(kDialogClass, Proc, false);
    const SIZE frame = FrameSize(kStyle, kExStyle, 451, 221);
    window_ = CreateWindowExW(kExStyle, kDialogClass, L"", kStyle, 0, 0, frame.cx, frame.cy,
                              owner.Handle(), nullptr, GetModuleHandleW(nullptr), this);
    tips_.Create(window_);

    Caption(L"Label1", L"Title : ", 38, 16, 80);
    title_ = Value(L"Label11", 80, 16);
    Caption(L"Label2", L"Country : ", 20, 32, 80);
    country_ = Value(L"Label12", 80, 32);
    Caption(L"Label3", L"Town : ", 32, 48, 80);
    town_ = Value(L"Label13", 80, 48);
    Caption(L"Label4", L"Name : ", 31, 64, 80);
    name_ = Value(L"Label14", 80, 64);
    Caption(L"Label5", L"Facility : ", 23, 80, 80);
    facility_ = Value(L"Label15", 80, 80);
    Caption(L"Label6", L"Theatre : ", 19, 96, 80);
    theatre_ = Value(L"Label16", 80, 96);
    Caption(L"Label21", L"ID Code : ", 17, 112, 80);
    id_ = Value(L"Label22", 80, 112);
    Caption(L"Label9", L"Elevation : ", 250, 64, 320);
    elevation_ = Value(L"Label19", 320, 64);
    Caption(L"Label10", L"Heading : ", 256, 80, 320);
    heading_ = Value(L"Label20", 320, 80);
    Caption(L"Label7", L"Latitude : ", 257, 96, 320);
    latitude_ = Value(L"Label17", 320, 96);
    Caption(L"Label8", L"Longitude : ", 247, 112, 320);
    longitude_ = Value(L"Label18", 320, 112);
    Caption(L"Label24", L"CFG File : ", 127, 136, 192);
    file_ = MakeLabel(window_, kFileLabel, L"", {192, 136, 0, 13}, Align::Left, true);
    named_.emplace_back(L"Label23", file_);
    tips_.Add(file_, L"Double-click filename to open and edit in notepad");
    copyright_ = MakeLabel(window_, 0, L"", {8, 160, 425, 17}, Align::Centre);
    named_.emplace_back(L"Label25", copyright_);
    export_ = MakeButton(window_, kExportButton, L"Export as single CFG", {8, 184, 137, 25});
    named_.emplace_back(L"Button2", export_);
    ok_ = MakeButton(window_, kOkButton, L"OK", {352, 184, 81, 25});
    named_.emplace_back(L"Button1", ok_);
}

PropertiesDialog::~PropertiesDialog() {
    if (window_) DestroyWindow(window_);
}

HWND PropertiesDialog::Control(const std::wstring& name) const {
    for (const auto& [n, h] : named_)
        if (n == name) return h;
    return nullptr;
}

HWND PropertiesDialog::Caption(const wchar_t* name, const wchar_t* text, int left, int top, int valueLeft) {
    HWND label = MakeLabel(window_, 0, text, {left, top, 0, 13}, Align::Right);
    SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(BoldWindowFont()), FALSE);
    const SIZE size = LabelTextSize(label, text);
    // A caption wider than its place keeps its right end before the values.
    const int x = left + size.cx > valueLeft ? valueLeft - size.cx : left;
    SetWindowPos(label, nullptr, x, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
    named_.emplace_back(name, label);
    return label;
}

HWND PropertiesDialog::Value(const wchar_t* name, int left, int top) {
    HWND label = MakeLabel(window_, 0, L"", {left, top, 0, 13});
    named_.emplace_back(name, label);
    return label;
}

void PropertiesDialog::SetValue(HWND label, const std::wstring& text) {
    const SIZE size = LabelTextSize(label, text);
    SetWindowPos(label, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowTextW(label, text.c_str());
}

void PropertiesDialog::ShowEntry(const quarvel::PropertiesState& p) {
    EnableWindow(export_, p.exportEnabled ? TRUE : FALSE);
    SetWindowTextW(window_, FromCatalogue(p.caption).c_str());
    SetValue(file_, FromCatalogue(p.catalogueFile));
    SetValue(title_, FromCatalogue(p.title));
    SetValue(country_, FromCatalogue(p.country));
    SetValue(town_, FromCatalogue(p.town));
    SetValue(name_, FromCatalogue(p.name));
    SetValue(facility_, FromCatalogue(p.facility));
    SetValue(theatre_, FromCatalogue(p.theatre));
    SetValue(latitude_, DialogNumber(p.latitude));
    SetValue(longitude_, DialogNumber(p.longitude));
    SetValue(elevation_, DialogNumber(p.elevation));
    SetValue(heading_, DialogNumber(p.heading));
    SetValue(id_, FromCatalogue(p.id));
    SetWindowTextW(copyright_, FromCatalogue(p.copyright).c_str());

    RECT main;
    GetWindowRect(owner_.Handle(), &main);
    SetWindowPos(window_, HWND_TOP, main.left + 100, main.top + 76, 0, 0, SWP_NOSIZE);
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    if (!owner_.ModalLoops()) return;
    // Modal: the main window takes no input until the dialog is closed.
    EnableWindow(owner_.Handle(), FALSE);
    MSG msg;
    while (IsWindowVisible(window_)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!IsDialogMessageW(window_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    EnableWindow(owner_.Handle(), TRUE);
    SetActiveWindow(owner_.Handle());
}

void PropertiesDialog::Close() {
    ShowWindow(window_, SW_HIDE);
}

LRESULT CALLBACK PropertiesDialog::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DispatchToObject(h, msg, w, l, &PropertiesDialog::window_, &PropertiesDialog::Handle, L"Quarvel");
}

LRESULT PropertiesDialog::Handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_COMMAND:
        if (LOWORD(w) == kOkButton) Close();
        if (LOWORD(w) == kExportButton) owner_.Model().OnPropertiesExport();
        if (LOWORD(w) == kFileLabel && HIWORD(w) == STN_DBLCLK) owner_.Model().OnPropertiesFileDoubleClicked();
        return 0;
    case WM_SETCURSOR:
        if (reinterpret_cast<HWND>(w) == file_) {  // the help arrow over the file name
            SetCursor(LoadCursorW(nullptr, IDC_HELP));
            return TRUE;
        }
        break;
    case WM_CLOSE:
        Close();
        return 0;
    case WM_NCDESTROY:
        window_ = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProcW(h, msg, w, l);
}

}  // namespace winui
