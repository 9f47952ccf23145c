/*
 * Makes and serves the native controls of the windows: text conversion, shared fonts, creation,
 * tool tips, list access, caption measuring and a small modal text dialog. LayoutControls::Make
 * turns each row of a layout table into a control through MakeRow and keeps its handle by name and
 * id, so a row's holder must stand before it in the table. Panels have a window class of their
 * own, which InitControls registers and which must exist before a panel is made; they paint
 * themselves and hand their controls' messages to the top-level window.
 */
#include "win32/controls.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>

namespace winui {

namespace {

constexpr const wchar_t* kPanelClass = L"LayerPanel";

// One per panel, allocated at WM_NCCREATE and reached through the window's user data until
// WM_NCDESTROY. The font is borrowed from whoever sent WM_SETFONT and is not deleted with the
// panel.
struct PanelLook {
    bool sign = false;  // black, bold lime-green text, no bevel
    HFONT font = nullptr;
};

HINSTANCE Instance() {
    return GetModuleHandleW(nullptr);
}

HWND MakeChild(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int id,
               Place p, DWORD exStyle = 0) {
    // For a child window the menu parameter carries the control's id, which comes back in the low
    // word of WM_COMMAND.
    HWND h = CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | style,
                             p.left, p.top, p.width, p.height, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
    // A new control starts with the old system font, so the shared window font is handed over at
    // once.
    if (h) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
    return h;
}

// The caption of a panel, centred both ways; several lines when it has them.
void PaintPanel(HWND panel, HDC dc, const PanelLook& look) {
    RECT r;
    GetClientRect(panel, &r);
    const COLORREF back = look.sign ? RGB(0, 0, 0) : GetSysColor(COLOR_BTNFACE);
    HBRUSH brush = CreateSolidBrush(back);
    // Fills the whole panel, because PanelProc reports the background as erased without painting
    // it.
    FillRect(dc, &r, brush);
    DeleteObject(brush);
    if (!look.sign) DrawEdge(dc, &r, BDR_SUNKENOUTER | BDR_SUNKENINNER, BF_RECT);
    const std::wstring text = TextOf(panel);
    if (text.empty()) return;
    HGDIOBJ old = SelectObject(dc, look.font ? look.font : WindowFont());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, look.sign ? RGB(0, 255, 0) : GetSysColor(COLOR_BTNTEXT));
    RECT inner = r;
    InflateRect(&inner, -2, -2);
    RECT measure = inner;
    const UINT format = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
    // This call draws nothing: it wraps the text at the inner width and stores the height it
    // needs. DrawTextW centres vertically for single lines only, so the top is moved by hand: 40
    // pixels of room and 26 of text move it down by 7. Text taller than the panel starts at the
    // top edge.
    DrawTextW(dc, text.c_str(), -1, &measure, format | DT_CALCRECT);
    const LONG height = measure.bottom - measure.top;
    inner.top += std::max(0L, ((inner.bottom - inner.top) - height) / 2);
    DrawTextW(dc, text.c_str(), -1, &inner, format);
    // The font is shared by many controls, so it must not stay selected in this device context.
    SelectObject(dc, old);
}

LRESULT CALLBACK PanelProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // Null before WM_NCCREATE and after WM_NCDESTROY, hence the tests of `look` below.
    auto* look = reinterpret_cast<PanelLook*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    switch (msg) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
        // The mere presence of a creation parameter makes the panel a sign: MakeSignPanel passes
        // one, MakePanel passes null.
        auto* made = new PanelLook{cs->lpCreateParams != nullptr};
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(made));
        // Goes on to DefWindowProcW, which stores the caption and whose result lets the creation
        // continue.
        break;
    }
    // The last message a window receives, so nothing can ask for the look after it is deleted.
    case WM_NCDESTROY:
        delete look;
        SetWindowLongPtrW(h, GWLP_USERDATA, 0);
        break;
    case WM_ERASEBKGND:
        // Nonzero means the background is done. PaintPanel fills it together with the text, which
        // avoids a flash between the two.
        return 1;
    case WM_SETFONT:
        if (look) look->font = reinterpret_cast<HFONT>(w);
        if (LOWORD(l)) InvalidateRect(h, nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(look && look->font ? look->font : WindowFont());
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // BeginPaint and EndPaint run even without a look, because they mark the area as painted;
        // otherwise WM_PAINT would come again without end.
        HDC dc = BeginPaint(h, &ps);
        if (look) PaintPanel(h, dc, *look);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_SETTEXT: {
        // The new text must be stored before the repaint, which reads it back through TextOf.
        const LRESULT r = DefWindowProcW(h, msg, w, l);
        InvalidateRect(h, nullptr, TRUE);
        return r;
    }
    // The controls a panel holds tell the window that holds the panel.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLOREDIT:
        // Goes to the top-level window rather than the parent, so controls in a panel within a
        // panel are heard too. The result is passed back, since the colour messages answer with a
        // brush.
        return SendMessageW(GetAncestor(h, GA_ROOT), msg, w, l);
    default:
        break;
    }
    return DefWindowProcW(h, msg, w, l);
}

HFONT MakeFont(int weight) {
    // A negative height asks for characters 11 pixels high; a positive one would count the font's
    // inner leading as well.
    return CreateFontW(-11, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
}

// Measures in the control's own font. A wrapWidth above 0 breaks the text at words and gives the
// height of all lines; 0 measures it as one line, in which line breaks count for nothing.
SIZE TextSize(HWND control, const std::wstring& text, int wrapWidth) {
    HDC dc = GetDC(control);
    auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font ? font : WindowFont());
    RECT r{0, 0, wrapWidth > 0 ? wrapWidth : 0, 0};
    UINT format = DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE);
    DrawTextW(dc, text.c_str(), -1, &r, format);
    // The font must be out of the device context before the context is released.
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

std::wstring ClassOf(HWND h) {
    wchar_t name[64] = {};
    GetClassNameW(h, name, 64);
    return name;
}

}  // namespace

std::wstring FromUtf8(std::string_view text) {
    // The conversion call refuses a length of zero, so empty text is answered here.
    if (text.empty()) return {};
    // The first call just counts the characters and the second fills the string. The length is
    // passed in, so the text needs no closing null and none is added to the result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string ToUtf8(std::wstring_view text) {
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr,
                                      0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
    return out;
}

std::wstring FromCatalogue(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    // Each byte becomes the character of the same number: 0xE9 gives U+00E9. Without the step
    // through unsigned char, a signed char would be extended to 0xFFE9.
    for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

std::string ToCatalogue(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    // The reverse of FromCatalogue for codes below 256. Higher ones have no byte and become '?',
    // so U+20AC is lost while U+00E9 comes back as 0xE9.
    for (wchar_t c : text) out.push_back(c < 256 ? static_cast<char>(c) : '?');
    return out;
}

std::wstring ProgramFile() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A result as long as the buffer means the path was cut, so the buffer doubles from 260 to
        // 520 and so on. When the call fails it returns 0, and the path comes back empty.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::string ProgramFolderUtf8() {
    const std::wstring file = ProgramFile();
    const std::size_t cut = file.find_last_of(L"\\/:");
    // The separator stays at the end, so a file name can be appended directly: "C:\Games\a.exe"
    // gives "C:\Games\". A path without a separator gives an empty text.
    return ToUtf8(cut == std::wstring::npos ? std::wstring() : file.substr(0, cut + 1));
}

HFONT WindowFont() {
    // Made at the first call and shared from then on. Controls keep the bare handle, so no caller
    // may delete it.
    static HFONT font = MakeFont(FW_NORMAL);
    return font;
}

HFONT BoldWindowFont() {
    static HFONT font = MakeFont(FW_BOLD);
    return font;
}

void InitControls(HINSTANCE instance) {
    INITCOMMONCONTROLSEX icc{};
    icc.dwSize = sizeof(icc);
    icc.dwICC = ICC_WIN95_CLASSES;
    InitCommonControlsEx(&icc);
    // The class gets no background brush, since PanelProc paints the whole area itself.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = PanelProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kPanelClass;
    RegisterClassExW(&wc);  // a second call fails harmlessly
}

void RegisterWindowClass(const wchar_t* name, WNDPROC proc, bool withIcon) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // As a class brush, a system colour is given as its number plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    if (withIcon) wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = name;
    RegisterClassExW(&wc);
}

HWND MakeButton(HWND parent, int id, const wchar_t* caption, Place place) {
    return MakeChild(parent, L"BUTTON", caption, WS_TABSTOP | BS_PUSHBUTTON, id, place);
}

// The box changes its own mark when clicked; IsChecked reads it back.
HWND MakeCheckBox(HWND parent, int id, const wchar_t* caption, Place place, bool checked) {
    HWND h = MakeChild(parent, L"BUTTON", caption, WS_TABSTOP | BS_AUTOCHECKBOX, id, place);
    SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    return h;
}

HWND MakeLabel(HWND parent, int id, const wchar_t* caption, Place place, Align align, bool notify) {
    DWORD style = align == Align::Centre ? SS_CENTER : align == Align::Right ? SS_RIGHT : SS_LEFT;
    // Keeps an "&" in the text visible instead of turning it into an underline.
    style |= SS_NOPREFIX;
    // Without this style a static control does not report clicks to its parent.
    if (notify) style |= SS_NOTIFY;
    return MakeChild(parent, L"STATIC", caption, style, id, place);
}

HWND MakeList(HWND parent, int id, Place place, bool multiSelect) {
    // LBS_NOINTEGRALHEIGHT keeps the list at exactly the given height; otherwise it would shrink
    // to a whole number of rows.
    DWORD style = WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT;
    if (multiSelect) style |= LBS_EXTENDEDSEL;
    HWND h = MakeChild(parent, L"LISTBOX", L"", style, id, place);
    // Rows are 13 pixels high, whatever the font would give.
    SendMessageW(h, LB_SETITEMHEIGHT, 0, 13);
    return h;
}

HWND MakePanel(HWND parent, int id, const wchar_t* caption, Place place) {
    // WS_CLIPCHILDREN matters because a panel fills its whole area when it paints and would
    // otherwise draw over the controls it holds.
    HWND h = CreateWindowExW(0, kPanelClass, caption,
                             WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, place.left,
                             place.top, place.width, place.height, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
    return h;
}

HWND MakeSignPanel(HWND parent, int id, const wchar_t* caption, Place place) {
    // Just the address is used; the number in it is not read.
    static int signMark = 1;  // a non-null creation parameter marks a sign
    // Made without WS_VISIBLE, so a sign stays hidden until it is shown, with or without a hidden
    // mark in its table row.
    HWND h = CreateWindowExW(0, kPanelClass, caption, WS_CHILD | WS_CLIPSIBLINGS, place.left,
                             place.top, place.width, place.height, parent,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), &signMark);
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(BoldWindowFont()), FALSE);
    SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return h;
}

SIZE FrameSize(DWORD style, DWORD exStyle, int width, int height) {
    RECT r{0, 0, width, height};
    // Moves the edges outward from the client area, so left and top may turn negative; the
    // differences give the outer size.
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void CentreOnScreen(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &mi);
    const RECT& area = mi.rcWork;
    const LONG w = frame.right - frame.left, h = frame.bottom - frame.top;
    // On a work area 1920 wide, a window of 400 is placed 760 pixels from the left edge. One
    // larger than the area starts at its top left corner, where the title bar can be reached.
    const LONG left = area.left + std::max(0L, ((area.right - area.left) - w) / 2);
    const LONG top = area.top + std::max(0L, ((area.bottom - area.top) - h) / 2);
    SetWindowPos(window, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ToolTips::Create(HWND owner) {
    owner_ = owner;
    tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, owner,
                            nullptr, Instance(), nullptr);
    if (tips_) {
        SendMessageW(tips_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
        // With a maximum width set, long hints wrap at 400 pixels instead of running on in one
        // line.
        SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, 400);
    }
}

void ToolTips::Add(HWND control, const std::wstring& hint) {
    if (!tips_) return;
    kept_.push_back(hint);  // the tool tip keeps a pointer to its text
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    // uId is then read as a window handle, and the tip window watches that control's mouse
    // messages by itself, so nobody has to relay them.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = owner_;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    ti.lpszText = kept_.back().data();
    SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void ToolTips::Set(HWND control, const std::wstring& hint) {
    if (!tips_) return;
    texts_.push_back(hint);  // the tool tip keeps a pointer to its text
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = owner_;
    ti.uId = reinterpret_cast<UINT_PTR>(control);
    ti.lpszText = texts_.back().data();
    // Removing a tool that was not added does no harm, so the same two messages serve a first hint
    // and a changed one.
    SendMessageW(tips_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    // The tip shows the newest text only; older ones go (list nodes stay put).
    while (texts_.size() > 64) texts_.pop_front();
}

std::wstring CutShortText(HWND list, int index) {
    // Also answers for -1, which ListProc passes when the mouse is over no item.
    if (index < 0 || index >= ListCount(list)) return {};
    const std::wstring text = ListText(list, index);
    RECT client;
    GetClientRect(list, &client);
    HDC dc = GetDC(list);
    // Measured in the list's own font, since the context from GetDC starts with another one.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(list, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(list, dc);
    // The list draws its items two pixels in from either side.
    return size.cx > (client.right - client.left) - 4 ? text : std::wstring();
}

ListItemTips::~ListItemTips() {
    // ListProc was given a bare pointer to this object, so it must be taken off a list that lives
    // longer. A list that went first has already cleared both handles at WM_NCDESTROY.
    if (list_ && IsWindow(list_)) RemoveWindowSubclass(list_, ListProc, 1);
    if (tips_ && IsWindow(tips_)) DestroyWindow(tips_);
}

void ListItemTips::Attach(HWND list) {
    list_ = list;
    tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, list,
                            nullptr, Instance(), nullptr);
    // Without a tip window the list is not subclassed, and Hover is then not reached through it.
    if (!tips_) return;
    SendMessageW(tips_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
    SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, 600);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    // The whole list is one tool, owner and control at once. Hover changes its text from item to
    // item.
    ti.hwnd = list;
    ti.uId = reinterpret_cast<UINT_PTR>(list);
    ti.lpszText = text_.data();  // empty: no tip
    SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    // Hands over this object's address, so the object must not move while it is attached. The id 1
    // is the one the destructor uses to take the procedure off.
    SetWindowSubclass(list, ListProc, 1, reinterpret_cast<DWORD_PTR>(this));
}

void ListItemTips::Hover(int index) {
    std::wstring text = CutShortText(list_, index);
    // Mouse moves arrive in great number, and most of those within a row change nothing. The text
    // is compared too, because the list may have been refilled under a resting mouse.
    if (index == hovered_ && text == text_) return;
    // Hides the tip of the previous item, so that a new one appears for the row now under the
    // mouse.
    if (index != hovered_) SendMessageW(tips_, TTM_POP, 0, 0);
    hovered_ = index;
    text_ = std::move(text);
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.hwnd = list_;
    ti.uId = reinterpret_cast<UINT_PTR>(list_);
    ti.lpszText = text_.data();
    SendMessageW(tips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
}

LRESULT CALLBACK ListItemTips::ListProc(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR id,
                                        DWORD_PTR self) {
    auto* tips = reinterpret_cast<ListItemTips*>(self);
    if (msg == WM_MOUSEMOVE && tips->tips_) {
        // Both messages carry the point in client coordinates, packed the same way, so it is
        // passed on unchanged.
        const LRESULT hit = SendMessageW(h, LB_ITEMFROMPOINT, 0, l);
        // The high word is set when the point lies below the last item.
        tips->Hover(HIWORD(hit) ? -1 : static_cast<int>(LOWORD(hit)));
    } else if (msg == WM_NCDESTROY) {
        // A subclass must be removed before its window is gone, and this is the last chance.
        RemoveWindowSubclass(h, ListProc, id);
        tips->list_ = nullptr;
        tips->tips_ = nullptr;  // an owned window, gone with its list
    }
    return DefSubclassProc(h, msg, w, l);
}

std::wstring TextOf(HWND control) {
    const int n = GetWindowTextLengthW(control);
    // One element more for the null that GetWindowTextW writes; it is cut off again below.
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    GetWindowTextW(control, text.data(), n + 1);
    text.resize(static_cast<std::size_t>(n));
    return text;
}

void SetText(HWND control, const std::wstring& text) {
    SetWindowTextW(control, text.c_str());
    // Paints at once, so a new text is seen even when the thread stays busy after the call.
    UpdateWindow(control);
}

void Show(HWND control, bool shown) {
    // SW_SHOWNA shows the control without moving the activation.
    ShowWindow(control, shown ? SW_SHOWNA : SW_HIDE);
    if (shown) UpdateWindow(control);
}

bool IsShown(HWND control) {
    // Reads the control's own style bit. IsWindowVisible would also say no when a parent is
    // hidden, for example before the window is first shown.
    return (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) != 0;
}

bool IsChecked(HWND box) {
    return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void FillList(HWND list, const std::vector<ListItem>& items) {
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    // Empties the list together with its selection, so a caller that wants to keep the selection
    // must save it first.
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    std::size_t bytes = 0;
    for (const ListItem& item : items) bytes += (item.text.size() + 1) * sizeof(wchar_t);
    // Reserves room for all rows in one step; the bytes count each text with its closing null.
    SendMessageW(list, LB_INITSTORAGE, items.size(), static_cast<LPARAM>(bytes));
    for (const ListItem& item : items) {
        const auto index = SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.text.c_str()));
        // Attaches the caller's value to the row at the index the list has just returned.
        SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(index), item.data);
    }
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    // Switching redraw on again does not paint what changed meanwhile, so the list is marked for
    // painting here.
    InvalidateRect(list, nullptr, TRUE);
}

int ListCount(HWND list) {
    return static_cast<int>(SendMessageW(list, LB_GETCOUNT, 0, 0));
}

std::wstring ListText(HWND list, int index) {
    const auto n = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // An index outside the list gives an empty text.
    if (n == LB_ERR) return {};
    std::wstring text(static_cast<std::size_t>(n) + 1, L'\0');
    SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(n));
    return text;
}

LPARAM ListData(HWND list, int index) {
    return SendMessageW(list, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
}

bool ListSelected(HWND list, int index) {
    // An invalid index gives a negative result and so counts as not selected.
    return SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(index), 0) > 0;
}

void SelectAll(HWND list, bool selected) {
    // The index -1 stands for all rows. The message works on lists made with multiSelect; a
    // single-selection list refuses it.
    SendMessageW(list, LB_SETSEL, selected ? TRUE : FALSE, static_cast<LPARAM>(-1));
}

int InsertItem(HWND list, int index, const ListItem& item) {
    const auto at = SendMessageW(list, LB_INSERTSTRING, static_cast<WPARAM>(index),
                                 reinterpret_cast<LPARAM>(item.text.c_str()));
    SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), item.data);
    // Returns where the row really landed, which differs from `index` when -1 was passed to
    // append.
    return static_cast<int>(at);
}

void DeleteItem(HWND list, int index) {
    // The rows below move up by one, so several rows have to be deleted from the last to the
    // first.
    SendMessageW(list, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

int SystemMessageBoxes::Show(HWND owner, const std::wstring& caption, const std::wstring& text,
                             UINT type) {
    return MessageBoxW(owner, text.c_str(), caption.c_str(), type);
}

void SystemShell::OpenDocument(HWND owner, const std::wstring& file) {
    // The "open" verb starts the program that Windows has registered for the file's type.
    ShellExecuteW(owner, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void SystemShell::EditText(HWND owner, const std::wstring& file) {
    // The file name is one argument, quoted, whatever blanks it holds.
    const std::wstring argument = L"\"" + file + L"\"";
    ShellExecuteW(owner, L"open", L"notepad.exe", argument.c_str(), nullptr, SW_SHOWNORMAL);
}

// Compares the size a caption needs with the room its kind of control leaves. With `text` given,
// that text is measured in place of the shown one, so a later caption can be tested without being
// set.
Overflow MeasureCaption(HWND control, const std::wstring& name, const std::wstring* text) {
    Overflow m{name, text ? *text : TextOf(control), {0, 0}, {0, 0}};
    RECT r;
    GetClientRect(control, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    const std::wstring cls = ClassOf(control);
    const LONG_PTR style = GetWindowLongPtrW(control, GWL_STYLE);
    if (_wcsicmp(cls.c_str(), L"BUTTON") == 0) {
        const LONG_PTR kind = style & BS_TYPEMASK;
        m.needed = TextSize(control, m.text, 0);
        if (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX) {
            // The box (13 pixels) and the gap after it take the left edge.
            m.room = SIZE{w - 13 - 4, h};
        } else {
            // A button of 75x25 leaves 69x21 for its caption.
            m.room = SIZE{w - 6, h - 4};  // the button's edges
        }
    } else if (_wcsicmp(cls.c_str(), L"STATIC") == 0 && (style & SS_TYPEMASK) == SS_LEFT) {
        m.needed = TextSize(control, m.text, w);  // word-wrapped
        // Wrapped text is held to the label's width, so that normally its height decides whether
        // it fits.
        m.needed.cx = std::min<LONG>(m.needed.cx, w);
        // The unwrapped size shows whether wrapping took place. In a label 80 wide, one word of
        // 100 is as high wrapped as unwrapped, so the needed width becomes 100 and overflows; two
        // words that break give twice the height and stay within 80.
        const SIZE line = TextSize(control, m.text, 0);
        m.room = SIZE{w, h};
        // A word longer than the width does not wrap: it is cut.
        if (line.cx > w && m.needed.cy == line.cy) m.needed.cx = line.cx;
    } else if (_wcsicmp(cls.c_str(), kPanelClass) == 0) {
        // The 4 pixels are the inset of 2 on either side that PaintPanel keeps free.
        m.needed = TextSize(control, m.text, w - 4);
        m.room = SIZE{w - 4, h - 4};
    } else {
        // Everything else is measured as one line, including labels that are centred or set to the
        // right.
        m.needed = TextSize(control, m.text, 0);
        m.room = SIZE{w, h};
    }
    return m;
}

bool Fits(const Overflow& measured) {
    return measured.needed.cx <= measured.room.cx && measured.needed.cy <= measured.room.cy;
}

SIZE LineSize(HWND control, const std::wstring& text) {
    return TextSize(control, text, 0);
}

namespace {

Align AlignOf(layouts::Align align) {
    return align == layouts::Align::Centre ? Align::Centre
           : align == layouts::Align::Right ? Align::Right
                                            : Align::Left;
}

HWND MakeRow(HWND parent, const layouts::Control& row) {
    using layouts::Kind;
    const std::wstring caption = FromUtf8(row.caption);
    const Place place{row.place.x, row.place.y, row.place.w, row.place.h};
    switch (row.kind) {
    case Kind::Panel:
        return MakePanel(parent, row.id, caption.c_str(), place);
    case Kind::Sign:
        return MakeSignPanel(parent, row.id, caption.c_str(), place);
    case Kind::Label: {
        HWND label = MakeLabel(parent, row.id, caption.c_str(), place, AlignOf(row.align),
                               row.Has(layouts::kClickable));
        // One line, centred from top to bottom.
        if (row.Has(layouts::kMiddle))
            SetWindowLongPtrW(label, GWL_STYLE, GetWindowLongPtrW(label, GWL_STYLE) | SS_CENTERIMAGE);
        return label;
    }
    case Kind::Caption: {
        // Made with no width first: the bold font has to be set before LineSize can tell how wide
        // the name is.
        HWND label = MakeLabel(parent, row.id, caption.c_str(), {place.left, place.top, 0, place.height},
                               Align::Right);
        SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(BoldWindowFont()), FALSE);
        const SIZE size = LineSize(label, caption);
        // A name wider than its place keeps its right end before the value.
        const int valueLeft = place.left + place.width;
        // With a place at 50 and 80 wide, the value begins at 130. A name 60 wide stays at 50,
        // while one of 100 would reach 150 and so moves back to 30.
        const int x = place.left + size.cx > valueLeft ? valueLeft - size.cx : place.left;
        SetWindowPos(label, nullptr, x, place.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
        return label;
    }
    case Kind::Value:
        return MakeLabel(parent, row.id, caption.c_str(), place, Align::Left, row.Has(layouts::kClickable));
    case Kind::Button:
        return MakeButton(parent, row.id, caption.c_str(), place);
    case Kind::CheckBox:
        return MakeCheckBox(parent, row.id, caption.c_str(), place, row.Has(layouts::kChecked));
    case Kind::List:
        return MakeList(parent, row.id, place, row.Has(layouts::kMultiSelect));
    case Kind::Edit:
        return MakeChild(parent, L"EDIT", caption.c_str(), WS_TABSTOP | ES_AUTOHSCROLL, row.id, place,
                         WS_EX_CLIENTEDGE);
    }
    // Reached by a kind without a case above; Make then leaves the row out.
    return nullptr;
}

}  // namespace

void LayoutControls::Make(HWND window, const layouts::WindowLayout& layout, ToolTips* tips) {
    for (const layouts::Control& row : layout.controls) {
        HWND parent = window;
        // An empty parent name puts the control on the window itself.
        if (*row.parent != '\0') {
            const layouts::Control* holder = layout.Find(row.parent);
            // Finds just what earlier turns of this loop have made, which is why the holder must
            // come first.
            if (holder) parent = (*this)[holder->id];
        }
        HWND h = MakeRow(parent, row);
        // A control that could not be made is not recorded, so looking it up later gives null.
        if (!h) continue;
        named_.emplace_back(FromUtf8(row.name), h);
        ids_.emplace_back(row.id, h);
        // `tips` may be null for a window without hints.
        if (tips && *row.toolTip != '\0') tips->Add(h, FromUtf8(row.toolTip));
        if (row.Has(layouts::kDisabled)) EnableWindow(h, FALSE);
        if (row.Has(layouts::kHidden)) ShowWindow(h, SW_HIDE);
    }
    // The signs lie above their neighbours, a later one above an earlier one.
    for (const layouts::Control& row : layout.controls)
        if (row.kind == layouts::Kind::Sign)
            SetWindowPos((*this)[row.id], HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

HWND LayoutControls::operator[](int id) const {
    // Returns the first match, or null for an id the table did not yield.
    for (const auto& [i, h] : ids_)
        if (i == id) return h;
    return nullptr;
}

HWND LayoutControls::Named(const std::wstring& name) const {
    // Names are compared exactly, with capitals and small letters distinct.
    for (const auto& [n, h] : named_)
        if (n == name) return h;
    return nullptr;
}

namespace {

constexpr const wchar_t* kAskTextClass = L"LayerAskText";
// The buttons use the system's ids because IsDialogMessageW turns Enter and Escape into commands
// with IDOK and IDCANCEL, so keys and clicks take the same path.
enum : int { kAskTextField = 10, kAskTextOk = IDOK, kAskTextCancel = IDCANCEL };

// Lives on the stack of AskTextDialog, whose message loop runs until `done` is set. `answer` stays
// without a value after Cancel or closing, whereas OK on an empty field gives an empty text.
struct AskTextState {
    HWND field = nullptr;
    bool done = false;
    std::optional<std::wstring> answer;
};

LRESULT CALLBACK AskTextProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* state = reinterpret_cast<AskTextState*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    switch (msg) {
    case WM_NCCREATE:
        SetWindowLongPtrW(h, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams));
        break;
    case WM_COMMAND:
        if (state && (LOWORD(w) == kAskTextOk || LOWORD(w) == kAskTextCancel)) {
            // Read while the field still exists; the dialog is destroyed after the loop.
            if (LOWORD(w) == kAskTextOk) state->answer = TextOf(state->field);
            state->done = true;
        }
        return 0;
    case WM_CLOSE:
        // Ends the loop but leaves the window standing, because AskTextDialog has to enable the
        // owner before it destroys the dialog.
        if (state) state->done = true;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, msg, w, l);
}

}  // namespace

std::optional<std::wstring> AskTextDialog(HWND owner, const std::wstring& caption, const std::wstring& text,
                                          const std::wstring& initial) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = AskTextProc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kAskTextClass;
    RegisterClassExW(&wc);  // a second call fails harmlessly

    constexpr DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
    constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    // The field ends at 8 + 313 = 321 and Cancel at 246 + 75 = 321, so a client width of 329
    // leaves 8 pixels on the right as on the left.
    const SIZE frame = FrameSize(style, exStyle, 329, 97);
    AskTextState state;
    HWND dialog = CreateWindowExW(exStyle, kAskTextClass, caption.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                                  frame.cx, frame.cy, owner, nullptr, Instance(), &state);
    if (!dialog) return std::nullopt;
    MakeLabel(dialog, 0, text.c_str(), {8, 8, 313, 30});
    state.field = MakeChild(dialog, L"EDIT", initial.c_str(), WS_TABSTOP | ES_AUTOHSCROLL, kAskTextField,
                            {8, 40, 313, 21}, WS_EX_CLIENTEDGE);
    MakeChild(dialog, L"BUTTON", L"OK", WS_TABSTOP | BS_DEFPUSHBUTTON, kAskTextOk, {160, 66, 75, 25});
    MakeButton(dialog, kAskTextCancel, L"Cancel", {246, 66, 75, 25});
    if (owner) {
        RECT o;
        GetWindowRect(owner, &o);
        // Centred over the owner: for an owner 600 wide at 100 and a dialog 340 wide, the left
        // edge is 100 + 130 = 230.
        SetWindowPos(dialog, nullptr, o.left + ((o.right - o.left) - frame.cx) / 2,
                     o.top + ((o.bottom - o.top) - frame.cy) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    } else {
        CentreOnScreen(dialog);
    }
    // Selects the whole text, so typing replaces it.
    SendMessageW(state.field, EM_SETSEL, 0, -1);
    ShowWindow(dialog, SW_SHOW);
    SetFocus(state.field);
    // Modal: the owner takes no input until the dialog is closed.
    const bool ownerEnabled = owner && IsWindowEnabled(owner);
    if (ownerEnabled) EnableWindow(owner, FALSE);
    MSG msg;
    while (!state.done) {
        // Takes the messages of all windows of this thread, so the others go on painting and
        // receiving posted messages while the dialog is open.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got <= 0) {
            // This loop has taken the quit message out of the queue, so it is posted again for the
            // outer loop. An error, below zero, just ends the dialog without an answer.
            if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        // Handles Tab, Enter and Escape; what it has handled must not be dispatched a second time.
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // Comes before DestroyWindow: with the owner still disabled, Windows would activate some other
    // window when the dialog goes.
    if (ownerEnabled) EnableWindow(owner, TRUE);
    DestroyWindow(dialog);
    if (owner) SetActiveWindow(owner);
    return state.answer;
}

std::optional<std::wstring> SystemMessageBoxes::AskText(HWND owner, const std::wstring& caption,
                                                        const std::wstring& text, const std::wstring& initial) {
    return AskTextDialog(owner, caption, text, initial);
}

}  // namespace winui
