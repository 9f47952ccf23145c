/*
 * Builds one popup from the layout table and fills it anew for each entry. ShowEntry writes the
 * fields, places the window near its owner and, when the owner wants modal loops, pumps messages
 * itself until the window is hidden. Handle turns clicks into calls on the owner's model. Close
 * only hides, so the same window and control handles serve the next entry. The owner's window must
 * exist before the dialog is made, since it is passed as the popup's owner.
 */
#include "win32/properties_dialog.h"

#include <exception>

#include "win32/scenery_window.h"

namespace winui {

namespace {

constexpr const wchar_t* kDialogClass = L"QuarvelPropertiesDialog";
// FrameSize and CreateWindowExW must get the same two styles, or the client area no longer fits
// the layout table.
constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
using layouts::properties_dialog::kExportButton;
using layouts::properties_dialog::kFileLabel;
using layouts::properties_dialog::kOkButton;

// A real as the dialog shows it: the model's general format with the decimal
// separator of the user's settings.
std::wstring DialogNumber(const std::string& general) {
    std::wstring text = FromCatalogue(general);
    wchar_t point[8] = {};
    // Only the first character of the separator is used: with a decimal comma, 51.25 becomes
    // 51,25. If the setting cannot be read, the point stays.
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, point, 8) > 0 && point[0] != L'.')
        for (wchar_t& c : text)
            if (c == L'.') c = point[0];
    return text;
}

}  // namespace

PropertiesDialog::PropertiesDialog(SceneryWindow& owner) : owner_(owner) {
    RegisterWindowClass(kDialogClass, Proc, false);
    const SIZE frame = FrameSize(kStyle, kExStyle, layouts::kPropertiesDialog.width, layouts::kPropertiesDialog.height);
    window_ = CreateWindowExW(kExStyle, kDialogClass, L"", kStyle, 0, 0, frame.cx, frame.cy,
                              owner.Handle(), nullptr, GetModuleHandleW(nullptr), this);
    tips_.Create(window_);

    // The controls of the layout table.
    controls_.Make(window_, layouts::kPropertiesDialog, &tips_);
    using namespace layouts::properties_dialog;
    title_ = controls_[kTitleValue];
    country_ = controls_[kCountryValue];
    town_ = controls_[kTownValue];
    name_ = controls_[kNameValue];
    facility_ = controls_[kFacilityValue];
    theatre_ = controls_[kTheatreValue];
    id_ = controls_[kIdValue];
    elevation_ = controls_[kElevationValue];
    heading_ = controls_[kHeadingValue];
    latitude_ = controls_[kLatitudeValue];
    longitude_ = controls_[kLongitudeValue];
    file_ = controls_[kFileLabel];
    copyright_ = controls_[kCopyrightLabel];
    export_ = controls_[kExportButton];
    ok_ = controls_[kOkButton];
}

PropertiesDialog::~PropertiesDialog() {
    // Windows destroys an owned window along with its owner; WM_NCDESTROY has then cleared
    // window_, so the handle is not destroyed twice.
    if (window_) DestroyWindow(window_);
}

HWND PropertiesDialog::Control(const std::wstring& name) const {
    return controls_.Named(name);
}

// Sizes the label to the new text before writing it and keeps its position, so a long value is not
// cut to the width of the previous entry's.
void PropertiesDialog::SetValue(HWND label, const std::wstring& text) {
    const SIZE size = LineSize(label, text);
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
    // With the main window at (200, 150) the dialog opens at (300, 226); SWP_NOSIZE makes the two
    // zeros count for nothing.
    SetWindowPos(window_, HWND_TOP, main.left + 100, main.top + 76, 0, 0, SWP_NOSIZE);
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
    // Without modal loops the call returns here, with the dialog still open and the main window
    // enabled.
    if (!owner_.ModalLoops()) return;
    // Modal: the main window takes no input until the dialog is closed.
    EnableWindow(owner_.Handle(), FALSE);
    MSG msg;
    // Close hides the window while a message is being dispatched, and this test then ends the
    // loop.
    while (IsWindowVisible(window_)) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // WM_QUIT was meant for the program's main loop, so it is posted again with its exit
            // code. A result of -1 is an error and just ends this loop.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (!IsDialogMessageW(window_, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    EnableWindow(owner_.Handle(), TRUE);
    // The dialog was hidden while its owner was still disabled, so the activation may have gone
    // elsewhere; this takes it back.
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
            // TRUE ends the processing, otherwise the default handling would set the ordinary
            // cursor again.
            return TRUE;
        }
        break;
    case WM_CLOSE:
        // The default handling of WM_CLOSE would destroy the window, which later showings still
        // need.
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
