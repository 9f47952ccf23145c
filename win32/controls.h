// The small control layer the native windows are built from: the standard
// controls at fixed places in "MS Sans Serif" 8 point, a panel class with a
// lowered bevel (and the black busy signs), tool tips, lists filled without
// redrawing item by item, message boxes owned by the window that asks, the
// shell's "open", and the text conversions at the core's boundary.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#include <windows.h>

#include <exception>
#include <filesystem>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/window_layouts.h"

namespace winui {

// Text at the core's boundary. Paths and the engine's messages are UTF-8;
// catalogue texts (titles, names) are single-byte, shown as Latin-1, as the
// other windows show them.
std::wstring FromUtf8(std::string_view text);
std::string ToUtf8(std::wstring_view text);
std::wstring FromCatalogue(std::string_view text);
std::string ToCatalogue(std::wstring_view text);

// The full path of the running program and its folder (ending in a
// separator), as UTF-8.
std::wstring ProgramFile();
std::string ProgramFolderUtf8();

// The windows' font: "MS Sans Serif" at 11 pixels (8 point at 96 dots per
// inch, not scaled with the screen's text size); bold for the busy signs and
// the properties dialog's field names. Made once, kept for the process.
HFONT WindowFont();
HFONT BoldWindowFont();

// Registers the window classes of this layer and the common controls (tool
// tips). Called once before the first window is made.
void InitControls(HINSTANCE instance);

// A rectangle of the window descriptions: left, top, width, height.
struct Place {
    int left, top, width, height;
};

// Controls at their fixed places, children of `parent`, in the window font.
// `id` is the control's command identifier.
HWND MakeButton(HWND parent, int id, const wchar_t* caption, Place place);
HWND MakeCheckBox(HWND parent, int id, const wchar_t* caption, Place place, bool checked);
enum class Align { Left, Centre, Right };
// A label; `notify` makes it report clicks (STN_CLICKED, STN_DBLCLK).
HWND MakeLabel(HWND parent, int id, const wchar_t* caption, Place place,
               Align align = Align::Left, bool notify = false);
// A list box of several selectable items (Ctrl and Shift), item height 13.
HWND MakeList(HWND parent, int id, Place place, bool multiSelect);

// A panel: a lowered bevel of width 2 and a centred caption; its children's
// notices go to the window that holds it. A sign panel is black with bold
// lime-green text and no bevel, and shows its caption on several lines.
HWND MakePanel(HWND parent, int id, const wchar_t* caption, Place place);
HWND MakeSignPanel(HWND parent, int id, const wchar_t* caption, Place place);

// The size of a window whose client area is `width` x `height` with `style`.
SIZE FrameSize(DWORD style, DWORD exStyle, int width, int height);
// Centres `window` on the work area of the screen that holds most of it.
void CentreOnScreen(HWND window);

// Tool tips: one per window, shown for every control given a hint.
class ToolTips {
public:
    void Create(HWND owner);
    // A hint that stays; the tool tips keep their own copy.
    void Add(HWND control, const std::wstring& hint);
    // A hint that changes now and then (the last few texts are kept).
    void Set(HWND control, const std::wstring& hint);
    HWND Handle() const { return tips_; }

private:
    HWND owner_ = nullptr;
    HWND tips_ = nullptr;
    std::list<std::wstring> kept_;   // the hints that stay
    std::list<std::wstring> texts_;  // the last hints that change
};

// The controls of a window made from its layout table (core/window_layouts.h).
class LayoutControls {
public:
    // Makes every control of `layout` on `window` in the table's order (the
    // tab order), each in the panel that holds it, the row's identifier its
    // command identifier, in the window font: panels, signs (hidden, above
    // their neighbours), labels, field names (bold, sized to their text and
    // ending before their value), values (sized when set), buttons, check
    // boxes, lists and text fields. The rows' hints go to `tips` when given.
    void Make(HWND window, const layouts::WindowLayout& layout, ToolTips* tips);
    // A control by its row's identifier or its name; nullptr when none.
    HWND operator[](int id) const;
    HWND Named(const std::wstring& name) const;
    // Every control with its name, in creation order.
    const std::vector<std::pair<std::wstring, HWND>>& All() const { return named_; }

private:
    std::vector<std::pair<std::wstring, HWND>> named_;
    std::vector<std::pair<int, HWND>> ids_;
};

// The size of `text` in the font of `control`, on one line.
SIZE LineSize(HWND control, const std::wstring& text);

// A small modal dialog that asks for one line of text: `text` above a text
// field holding `initial`, OK and Cancel. The text typed, or nothing when
// cancelled.
std::optional<std::wstring> AskTextDialog(HWND owner, const std::wstring& caption, const std::wstring& text,
                                          const std::wstring& initial);

// The full text of a list item that the list cuts short (wider than the
// list's room for it, less its margins), else empty.
std::wstring CutShortText(HWND list, int index);

// A tool tip over a list that names the item under the mouse in full when
// the list cuts it short, as the Qt window's lists do; nothing over an item
// that shows whole.
class ListItemTips {
public:
    ListItemTips() = default;
    ~ListItemTips();
    ListItemTips(const ListItemTips&) = delete;
    ListItemTips& operator=(const ListItemTips&) = delete;
    void Attach(HWND list);
    HWND Handle() const { return tips_; }
    // The item under the mouse (-1 none) and the tip's text for it.
    int Hovered() const { return hovered_; }
    const std::wstring& Text() const { return text_; }

private:
    static LRESULT CALLBACK ListProc(HWND h, UINT msg, WPARAM w, LPARAM l, UINT_PTR id,
                                     DWORD_PTR self);
    void Hover(int index);

    HWND list_ = nullptr;
    HWND tips_ = nullptr;
    int hovered_ = -1;
    std::wstring text_;
};

// Text of a control.
std::wstring TextOf(HWND control);
void SetText(HWND control, const std::wstring& text);
// Shows or hides, enables or disables a control, redrawing it at once.
void Show(HWND control, bool shown);
bool IsShown(HWND control);
bool IsChecked(HWND box);

// List boxes. Items carry a number (the entry's row).
struct ListItem {
    std::wstring text;
    LPARAM data = 0;
};
// Replaces the items of `list` with `items`, in their order, without
// redrawing item by item.
void FillList(HWND list, const std::vector<ListItem>& items);
int ListCount(HWND list);
std::wstring ListText(HWND list, int index);
LPARAM ListData(HWND list, int index);
bool ListSelected(HWND list, int index);
void SelectAll(HWND list, bool selected);
// Inserts an item at `index`; returns its index.
int InsertItem(HWND list, int index, const ListItem& item);
void DeleteItem(HWND list, int index);

// Message boxes, each owned by the window that asks. Tests put a recorder in
// the place of the real boxes.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // `type` is MessageBoxW's (icon and buttons); returns the button pressed.
    virtual int Show(HWND owner, const std::wstring& caption, const std::wstring& text,
                     UINT type) = 0;
    // Asks for a line of text (a name); nothing when cancelled.
    virtual std::optional<std::wstring> AskText(HWND owner, const std::wstring& caption,
                                                const std::wstring& text, const std::wstring& initial) = 0;
};
class SystemMessageBoxes : public MessageBoxes {
public:
    int Show(HWND owner, const std::wstring& caption, const std::wstring& text, UINT type) override;
    std::optional<std::wstring> AskText(HWND owner, const std::wstring& caption, const std::wstring& text,
                                        const std::wstring& initial) override;
};

// Documents opened through the shell. Tests record instead.
class Shell {
public:
    virtual ~Shell() = default;
    // Opens `file` with its associated program.
    virtual void OpenDocument(HWND owner, const std::wstring& file) = 0;
    // Opens `file` in the text editor.
    virtual void EditText(HWND owner, const std::wstring& file) = 0;
};
class SystemShell : public Shell {
public:
    void OpenDocument(HWND owner, const std::wstring& file) override;
    void EditText(HWND owner, const std::wstring& file) override;
};

// A caption that does not fit its control in the control's font.
struct Overflow {
    std::wstring control;  // the control's name
    std::wstring text;
    SIZE needed;
    SIZE room;
};
// The room a caption has in `control` and the size it needs there, for
// labels, buttons, check boxes and panels; `text` replaces the control's own
// text when given (a caption shown later).
Overflow MeasureCaption(HWND control, const std::wstring& name, const std::wstring* text = nullptr);
bool Fits(const Overflow& measured);

// Registers a top-level window class of this program: the arrow cursor, the
// face colour behind the controls, and the program's icon when `withIcon`.
// A second registration of the same class fails harmlessly.
void RegisterWindowClass(const wchar_t* name, WNDPROC proc, bool withIcon);

// The window procedure of a window that belongs to one object of W: the
// object arrives with WM_NCCREATE (CreateWindowExW's last argument), keeps its
// window in `window` and handles every message with `handle`. An exception
// from a handler is shown, owned by the window, and the loop goes on.
template <class W>
LRESULT DispatchToObject(HWND h, UINT msg, WPARAM w, LPARAM l, HWND W::*window,
                         LRESULT (W::*handle)(HWND, UINT, WPARAM, LPARAM),
                         const std::wstring& caption) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        static_cast<W*>(cs->lpCreateParams)->*window = h;
    }
    auto* self = reinterpret_cast<W*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self) {
        try {
            return (self->*handle)(h, msg, w, l);
        } catch (const std::exception& e) {
            MessageBoxW(h, FromUtf8(e.what()).c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
            return 0;
        }
    }
    return DefWindowProcW(h, msg, w, l);
}

}  // namespace winui
