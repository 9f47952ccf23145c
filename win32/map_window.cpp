/*
 * Draws a zoomable map of sites with their conflicts and runs the window around it, where the
 * conflict distance is set. MapView turns mouse messages into calls on its model_, repaints from
 * that model and reports hovering and clicks through onHover and onClick, which MapWindow fills
 * in. MapWindow gets its sites through Load; ShowSites works out the conflicts for radiusKm_ and
 * hands both to the model. A new distance, typed or stepped, passes through SetConflictRadiusKm,
 * which runs ShowSites again once something is loaded. The settingRadius_ flag marks text the
 * program itself puts into the distance field, so that it is not taken for typing.
 */
#include "win32/map_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cwchar>

#include "quarvel/world_lines.h"

namespace winui {

namespace {

constexpr const wchar_t* kWindowClass = L"QuarvelMapWindow";
constexpr const wchar_t* kViewClass = L"QuarvelMapView";
// WS_CLIPCHILDREN keeps the window's own background out of the area of its children, so the map
// does not flicker when the window is resized.
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
constexpr int kClientWidth = 960, kClientHeight = 640;
constexpr int kMargin = 4, kSpacing = 6;
constexpr int kDetailsHeight = 42;  // three lines of the window font
constexpr double kMaxRadiusKm = 100.0, kRadiusStep = 0.5;

COLORREF Colour(quarvel::MapRgb rgb) { return RGB(rgb.red, rgb.green, rgb.blue); }

int Round(double v) { return static_cast<int>(std::lround(v)); }

// Built on the first call and shared by every view from then on.
const quarvel::MapWorld& World() {
    static const quarvel::MapWorld world(quarvel::map::kWorldPoints, quarvel::map::kWorldPointCount,
                                         quarvel::map::kWorldPointUnit, quarvel::map::kWorldLines,
                                         quarvel::map::kWorldLineCount);
    return world;
}

// Catalogue text on several lines, as a static control shows it.
std::wstring Lines(const std::string& text) {
    std::wstring out;
    for (wchar_t c : FromCatalogue(text)) {
        // A static control breaks lines at "\r\n", so "a\nb" becomes "a\r\nb".
        if (c == L'\n') out += L'\r';
        out += c;
    }
    return out;
}

// One decimal, the same precision to which SetConflictRadiusKm rounds, so the text and the
// distance in use agree: 12.5 gives "12.5" and 100 gives "100.0".
std::wstring RadiusText(double km) {
    wchar_t text[32];
    std::swprintf(text, 32, L"%.1f", km);
    return text;
}

// A pen and a brush selected into a device context for one drawing, put back after.
class Pen {
public:
    // The previous object is remembered because GDI does not delete a pen that is still selected.
    // Two of these on one device context must therefore end in the reverse order of their
    // creation, as nested blocks ensure; a copy would delete the same pen twice.
    Pen(HDC dc, COLORREF colour, int width) : dc_(dc), pen_(CreatePen(PS_SOLID, width, colour)) {
        old_ = SelectObject(dc_, pen_);
    }
    ~Pen() {
        SelectObject(dc_, old_);
        DeleteObject(pen_);
    }
    Pen(const Pen&) = delete;
    Pen& operator=(const Pen&) = delete;

private:
    HDC dc_;
    HPEN pen_;
    HGDIOBJ old_;
};

// A dot of the map: its fill and its outline.
void DrawDot(HDC dc, int left, int top, quarvel::MapRgb fill) {
    Pen pen(dc, Colour(quarvel::DotOutline(fill)), 1);
    HBRUSH brush = CreateSolidBrush(Colour(fill));
    HGDIOBJ old = SelectObject(dc, brush);
    Ellipse(dc, left, top, left + quarvel::kMapDotSize, top + quarvel::kMapDotSize);
    SelectObject(dc, old);
    DeleteObject(brush);
}

void Ring(HDC dc, quarvel::MapPoint at, double radius, quarvel::MapRgb colour, int width) {
    Pen pen(dc, Colour(colour), width);
    HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
    const int x = Round(at.x), y = Round(at.y), r = Round(radius);
    // Ellipse leaves out the right and bottom edges of its box, hence the 1 added there: with x =
    // 10 and r = 5 the box runs from 5 to 16, which covers pixels 5 to 15 and is centred on 10.
    Ellipse(dc, x - r, y - r, x + r + 1, y + r + 1);
    SelectObject(dc, old);
}

}  // namespace

// ---- the map view ----

MapView::MapView(HWND parent) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kViewClass;
    RegisterClassExW(&wc);  // a second registration fails harmlessly
    // The returned handle is not stored here: `this` goes along as the creation parameter, and
    // DispatchToObject is given the member window_ to fill in while the window is being created.
    // The lines below already rely on it.
    CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 0, 0, 320, 240, parent,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(kMapView)), GetModuleHandleW(nullptr), this);
    // The legend's lines are as high as the window font's text.
    HDC dc = GetDC(window_);
    // Text is measured with the font selected into the device context, so the window font has to
    // be selected before its metrics are read.
    HGDIOBJ old = SelectObject(dc, WindowFont());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(window_, dc);
    model_.SetLegendTextHeight(static_cast<int>(metrics.tmHeight));
    // The details of the dot under the mouse, as a tool tip.
    tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                            CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    if (tips_) {
        SendMessageW(tips_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
        // A maximum width is what makes a tool tip break lines at all; without one the details
        // would run on in a single line.
        SendMessageW(tips_, TTM_SETMAXTIPWIDTH, 0, 600);
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof(ti);
        // TTF_SUBCLASS lets the tool tip see the view's mouse messages by itself, so Handle need
        // not relay them. With TTF_IDISHWND the tool is identified by the window handle in uId;
        // HoverChanged must use the same hwnd and uId to reach it.
        ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
        ti.hwnd = window_;
        ti.uId = reinterpret_cast<UINT_PTR>(window_);
        ti.lpszText = tipText_.data();  // empty: no tip
        SendMessageW(tips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    // Prepares the coastlines and borders now rather than during the first paint.
    World();
}

MapView::~MapView() {
    // Null when the parent's destruction has already taken this window along, since WM_DESTROY
    // clears it.
    if (window_) DestroyWindow(window_);  // its tool tip goes with it
}

LRESULT CALLBACK MapView::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DispatchToObject(h, msg, w, l, &MapView::window_, &MapView::Handle, L"Quarvel");
}

// Draws at once instead of waiting for WM_PAINT. Validating the window afterwards drops a pending
// paint, which would only draw the same picture again.
void MapView::Repaint() {
    if (!window_) return;
    HDC dc = GetDC(window_);
    Paint(dc);
    ReleaseDC(window_, dc);
    ValidateRect(window_, nullptr);
}

// Called after model_ has changed its hovered site, which is -1 over no dot. It brings the tool
// tip, the listener and the hover ring into line with the model.
void MapView::HoverChanged() {
    const long site = model_.Hovered();
    std::wstring text = site >= 0 ? Lines(model_.Details(static_cast<std::size_t>(site))) : std::wstring();
    if (tips_) {
        // The tip on show is taken down first, so that the old dot's details do not linger. The
        // tool then gets the new text; an empty one shows no tip.
        SendMessageW(tips_, TTM_POP, 0, 0);
        tipText_ = std::move(text);
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof(ti);
        ti.hwnd = window_;
        ti.uId = reinterpret_cast<UINT_PTR>(window_);
        ti.lpszText = tipText_.data();
        SendMessageW(tips_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
    } else {
        tipText_ = std::move(text);
    }
    if (onHover) onHover(site);
    InvalidateRect(window_, nullptr, FALSE);
}

LRESULT MapView::Handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
    // Meaningful only for the mouse messages with client coordinates. The macros keep the sign,
    // which matters while the mouse is captured: 5 pixels left of the view is -5, where LOWORD
    // would give 65531.
    const quarvel::MapPoint at{static_cast<double>(GET_X_LPARAM(l)), static_cast<double>(GET_Y_LPARAM(l))};
    switch (msg) {
    case WM_ERASEBKGND:
        return 1;  // the paint covers everything
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        Paint(dc);
        EndPaint(h, &ps);
        return 0;
    }
    case WM_SIZE:
        model_.SetViewSize(LOWORD(l), HIWORD(l));
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    case WM_LBUTTONDOWN:
        SetFocus(h);
        // With the capture, moves and the release reach the view even when the button is let go
        // outside it, so a drag is always ended in the model.
        SetCapture(h);
        model_.Press(at);
        return 0;
    case WM_MOUSEMOVE: {
        // TrackMouseEvent gives a single WM_MOUSELEAVE and then stops. The flag saves asking again
        // at each move, and WM_MOUSELEAVE clears it so that the next entry asks anew.
        if (!trackingLeave_) {
            TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, h, 0};
            trackingLeave_ = TrackMouseEvent(&track) != FALSE;
        }
        const long before = model_.Hovered();
        // True means that the map itself has to be redrawn; the hover check is then skipped for
        // this move.
        if (model_.Move(at, (w & MK_LBUTTON) != 0)) {
            InvalidateRect(h, nullptr, FALSE);
            return 0;
        }
        if (model_.Hovered() != before) HoverChanged();
        return 0;
    }
    case WM_LBUTTONUP: {
        if (GetCapture() == h) ReleaseCapture();
        // A negative result stands for no clicked site, for which onClick is not called.
        const long site = model_.Release(at);
        if (site >= 0 && onClick) onClick(site);
        return 0;
    }
    case WM_MOUSELEAVE:
        trackingLeave_ = false;
        if (model_.Hovered() >= 0) {
            // The model must forget the dot first, because HoverChanged reads the hovered site
            // back from it.
            model_.Leave();
            HoverChanged();
        }
        return 0;
    case WM_MOUSEWHEEL: {
        // Wheel messages carry screen coordinates, unlike the other mouse messages, so `at` cannot
        // be used here.
        POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};  // on the screen
        ScreenToClient(h, &p);
        model_.Wheel({static_cast<double>(p.x), static_cast<double>(p.y)}, GET_WHEEL_DELTA_WPARAM(w));
        InvalidateRect(h, nullptr, FALSE);
        return 0;
    }
    case WM_DESTROY:
        window_ = nullptr;
        tips_ = nullptr;  // an owned window, gone with the view
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, msg, w, l);
}

// Paints from back to front: background, grid, world lines, dots, rings, legend, attribution. The
// legend's see-through box depends on this order, since it mixes its colour with what is already
// in the bitmap.
void MapView::Paint(HDC target) {
    namespace colours = quarvel::map_colours;
    RECT client;
    GetClientRect(window_, &client);
    const int width = client.right, height = client.bottom;
    // A minimised window has an empty client area, for which no bitmap can be made.
    if (width <= 0 || height <= 0) return;
    // Brings the model to the very size of the bitmap, so that the positions it gives below fit
    // what is drawn.
    model_.SetViewSize(width, height);

    // Everything is drawn into a bitmap first and shown in one copy.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    // Top-down rows and 32 bits per pixel put pixel (x, y) at index y * width + x with no padding,
    // which the legend's blending relies on. At a width of 960, pixel (10, 2) is number 1930.
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(target, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) return;
    HDC dc = CreateCompatibleDC(target);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    HGDIOBJ oldFont = SelectObject(dc, WindowFont());
    SetBkMode(dc, TRANSPARENT);

    HBRUSH background = CreateSolidBrush(Colour(colours::kBackground));
    FillRect(dc, &client, background);
    DeleteObject(background);
    {
        // Meridians and parallels every 10 degrees.
        Pen grid(dc, Colour(colours::kGrid), 1);
        for (double x : model_.Meridians()) {
            MoveToEx(dc, Round(x), 0, nullptr);
            LineTo(dc, Round(x), height);
        }
        for (double y : model_.Parallels()) {
            MoveToEx(dc, 0, Round(y), nullptr);
            LineTo(dc, width, Round(y));
        }
    }
    {
        // Both pens are made once and switched for each line, as coastlines and borders may come
        // in turn. The old pen has to be selected again before they can be deleted.
        HPEN pens[2] = {CreatePen(PS_SOLID, 1, Colour(colours::kCoastline)),
                        CreatePen(PS_SOLID, 1, Colour(colours::kBorder))};
        HGDIOBJ oldPen = SelectObject(dc, pens[0]);
        // Declared outside the callback so that its memory is reused from line to line.
        std::vector<POINT> points;
        World().ForEachVisibleLine(model_, [&](const std::vector<quarvel::MapPoint>& line, bool border) {
            SelectObject(dc, pens[border ? 1 : 0]);
            points.clear();
            for (const quarvel::MapPoint& p : line) points.push_back({Round(p.x), Round(p.y)});
            Polyline(dc, points.data(), static_cast<int>(points.size()));
        });
        SelectObject(dc, oldPen);
        DeleteObject(pens[0]);
        DeleteObject(pens[1]);
    }

    // Styles below kSiteKindCount are site kinds with their own colours; any other style is drawn
    // in the conflict colour.
    frame_ = model_.Dots();
    for (const quarvel::MapModel::Dot& dot : frame_.dots)
        DrawDot(dc, dot.left, dot.top,
                dot.style < quarvel::kSiteKindCount ? quarvel::SiteKindColour(static_cast<quarvel::SiteKind>(dot.style))
                                                    : colours::kConflict);
    // The rings come after all the dots, so a neighbouring dot cannot cover them.
    for (std::size_t i : model_.Highlighted())
        Ring(dc, model_.DotPosition(i), quarvel::kHighlightRadius, colours::kHighlightRing, 2);
    if (model_.Hovered() >= 0)
        Ring(dc, model_.DotPosition(static_cast<std::size_t>(model_.Hovered())), quarvel::kHoverRadius,
             colours::kHoverRing, 1);

    // The legend: a box lighter than the map behind it, a dot and a line of text per kind.
    const std::vector<quarvel::MapModel::LegendLine> lines = model_.Legend();
    // The widest text decides the width of the box, so all texts are measured before it is laid
    // out. This needs the window font, selected above, in the device context.
    std::vector<std::wstring> texts;
    int textWidth = 0;
    for (const auto& line : lines) {
        texts.push_back(FromCatalogue(line.text));
        SIZE size{};
        GetTextExtentPoint32W(dc, texts.back().c_str(), static_cast<int>(texts.back().size()), &size);
        textWidth = std::max(textWidth, static_cast<int>(size.cx));
    }
    const quarvel::MapModel::LegendBox box = model_.LegendBoxFor(textWidth);
    // GDI may still hold drawing calls in its batch; they must be finished before the pixels are
    // read and written directly.
    GdiFlush();
    auto* pixels = static_cast<std::uint32_t*>(bits);
    const unsigned opacity = colours::kLegendOpacity;
    const quarvel::MapRgb paper = colours::kLegendBackground;
    // In a small view the box can reach past the edges. The limits keep the loops inside the
    // bitmap, as nothing else checks these writes.
    for (int y = std::max(box.top, 0); y < std::min(box.top + box.height, height); ++y)
        for (int x = std::max(box.left, 0); x < std::min(box.left + box.width, width); ++x) {
            std::uint32_t& p = pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x];
            // Blends one colour channel, with red in bits 16 to 23, green in 8 to 15 and blue in 0
            // to 7. If the opacity were 51, 100 under 200 would give (100 * 204 + 200 * 51) / 255
            // = 120. The opacity must not exceed 255, or the unsigned subtraction wraps round.
            auto mix = [&](unsigned shift, unsigned char over) {
                const unsigned under = (p >> shift) & 0xFF;
                return ((under * (255 - opacity) + over * opacity) / 255) << shift;
            };
            p = mix(16, paper.red) | mix(8, paper.green) | mix(0, paper.blue);
        }
    {
        Pen frame(dc, Colour(colours::kLegendFrame), 1);
        HGDIOBJ old = SelectObject(dc, GetStockObject(NULL_BRUSH));
        // Rectangle leaves out its right and bottom edges; with the 1 added, those two sides of
        // the frame lie just outside the blended area.
        Rectangle(dc, box.left, box.top, box.left + box.width + 1, box.top + box.height + 1);
        SelectObject(dc, old);
    }
    SetTextColor(dc, Colour(colours::kText));
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const int y = box.top + 5 + static_cast<int>(k) * box.line;
        DrawDot(dc, box.left + 7, y + (box.line - quarvel::kMapDotSize) / 2, lines[k].colour);
        // The text area is 4 pixels wider than the widest text, so no line is cut off.
        RECT text{box.left + 14 + quarvel::kMapDotSize, y, box.left + 18 + quarvel::kMapDotSize + textWidth,
                  y + box.line};
        DrawTextW(dc, texts[k].c_str(), static_cast<int>(texts[k].size()), &text,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    }
    SetTextColor(dc, Colour(colours::kAttribution));
    // The margins shorten the area at the right and the bottom, the sides to which the text is
    // aligned. DT_BOTTOM works only together with DT_SINGLELINE.
    RECT corner{0, 0, width - quarvel::kMapAttributionMargin[0], height - quarvel::kMapAttributionMargin[1]};
    const std::wstring attribution = FromCatalogue(quarvel::kMapAttribution);
    DrawTextW(dc, attribution.c_str(), static_cast<int>(attribution.size()), &corner,
              DT_RIGHT | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);

    BitBlt(target, 0, 0, width, height, dc, 0, 0, SRCCOPY);
    // The old font and bitmap go back before the clean-up, because a bitmap still selected into a
    // device context cannot be deleted.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    DeleteDC(dc);
    DeleteObject(bitmap);
}

// ---- the map window ----

MapWindow::MapWindow(HWND owner) {
    InitControls(GetModuleHandleW(nullptr));
    RegisterWindowClass(kWindowClass, Proc, true);
    const SIZE frame = FrameSize(kStyle, kExStyle, kClientWidth, kClientHeight);
    // The messages sent during this call find view_ still null, which is why Handle tests it. A
    // WM_SIZE that comes now lays nothing out; the call of Layout below makes up for it once all
    // the controls exist.
    CreateWindowExW(kExStyle, kWindowClass, L"Quarvel - Map of the layer", kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                    frame.cx, frame.cy, owner, nullptr, GetModuleHandleW(nullptr), this);
    view_ = std::make_unique<MapView>(window_);
    details_ = MakeLabel(window_, kMapDetails,
                         L"Point at a dot for its details; click it to select its entry. Wheel: zoom; drag: move.",
                         {0, 0, 100, kDetailsHeight});
    radiusLabel_ = MakeLabel(window_, kConflictRadiusLabel, L"Conflict distance:", {0, 0, 92, 17}, Align::Right);
    radiusField_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", RadiusText(radiusKm_).c_str(),
                                   WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_RIGHT, 0, 0, 48, 21,
                                   window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kConflictRadiusField)),
                                   GetModuleHandleW(nullptr), nullptr);
    SendMessageW(radiusField_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
    radiusSpin_ = CreateWindowExW(0, UPDOWN_CLASSW, L"", WS_CHILD | WS_VISIBLE | UDS_ARROWKEYS, 0, 0, 16, 21,
                                  window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kConflictRadiusSpin)),
                                  GetModuleHandleW(nullptr), nullptr);
    // The arrows step the field by half a kilometre; the control's own position stays in the middle.
    SendMessageW(radiusSpin_, UDM_SETRANGE32, 0, 1000);
    SendMessageW(radiusSpin_, UDM_SETPOS32, 0, 500);
    radiusUnit_ = MakeLabel(window_, kConflictRadiusUnit, L"km", {0, 0, 18, 17});
    conflictCount_ = MakeLabel(window_, kConflictCount, L"", {0, 0, 90, 17});
    RECT client;
    GetClientRect(window_, &client);
    Layout(client.right, client.bottom);

    view_->onHover = [this](long site) {
        // On leaving a dot (-1) the label keeps the details of the last one, while the tool tip is
        // emptied.
        if (site >= 0) SetText(details_, Lines(view_->Model().Details(static_cast<std::size_t>(site))));
    };
    view_->onClick = [this](long site) {
        // The listener gets the site's id, not its index: an index holds only for the current
        // list, which ShowSites replaces.
        if (onSiteClicked) onSiteClicked(view_->Model().Sites().at(static_cast<std::size_t>(site)).id);
    };
}

MapWindow::~MapWindow() {
    // The view goes first, while its parent still exists. Messages sent while the window itself is
    // destroyed then find view_ null and are not passed on to it.
    view_.reset();
    if (window_) DestroyWindow(window_);
}

HWND MapWindow::Control(const std::wstring& name) const {
    if (name == L"mapView") return view_->Handle();
    if (name == L"detailsLabel") return details_;
    if (name == L"conflictRadiusBox") return radiusField_;
    if (name == L"conflictRadiusSpin") return radiusSpin_;
    if (name == L"conflictCountLabel") return conflictCount_;
    return nullptr;
}

void MapWindow::Show() {
    if (!window_) return;
    if (!IsWindowVisible(window_)) {
        CentreOnScreen(window_);
        ShowWindow(window_, SW_SHOW);
    } else if (IsIconic(window_)) {
        ShowWindow(window_, SW_RESTORE);
    }
    SetForegroundWindow(window_);
    BringWindowToTop(window_);
    SetFocus(view_->Handle());
}

// For a client area of 960 by 640, bottom is 594 and the map takes 584 pixels of height from y =
// 4, leaving 6 free above the row. From the right, the count starts at 866, the unit at 840, the
// arrows at 820, the field at 772 and the label at 676; the details get the remaining 664. The
// lower limit of 1 keeps the sizes positive in a very small window.
void MapWindow::Layout(int width, int height) {
    const int bottom = height - kMargin - kDetailsHeight;
    MoveWindow(view_->Handle(), kMargin, kMargin, std::max(width - 2 * kMargin, 1),
               std::max(bottom - kSpacing - kMargin, 1), TRUE);
    // From the right: the count of conflicts, the distance with its arrows and unit, its label.
    const int countLeft = width - kMargin - 90;
    const int unitLeft = countLeft - 8 - 18;
    const int spinLeft = unitLeft - 4 - 16;
    const int fieldLeft = spinLeft - 48;
    const int labelLeft = fieldLeft - 4 - 92;
    const int rowTop = bottom + (kDetailsHeight - 21) / 2;
    MoveWindow(conflictCount_, countLeft, rowTop + 2, 90, 17, TRUE);
    MoveWindow(radiusUnit_, unitLeft, rowTop + 2, 18, 17, TRUE);
    MoveWindow(radiusSpin_, spinLeft, rowTop, 16, 21, TRUE);
    MoveWindow(radiusField_, fieldLeft, rowTop, 48, 21, TRUE);
    MoveWindow(radiusLabel_, labelLeft, rowTop + 2, 92, 17, TRUE);
    MoveWindow(details_, kMargin, bottom, std::max(labelLeft - 8 - kMargin, 1), kDetailsHeight, TRUE);
}

void MapWindow::Load(const quarvel::GamePaths& paths, const quarvel::EntryTable& table) {
    ShowSites(quarvel::CollectSites(paths, table));
    // Only the first load calls ShowAll, so a later one does not reset the part of the map the
    // user has moved to.
    if (!loaded_) view_->Model().ShowAll();
    loaded_ = true;
    InvalidateRect(view_->Handle(), nullptr, FALSE);
}

void MapWindow::SetHighlighted(const std::vector<std::string>& ids) {
    view_->Model().SetHighlighted(ids);
    InvalidateRect(view_->Handle(), nullptr, FALSE);
}

void MapWindow::ShowSites(std::vector<quarvel::Site> sites) {
    // The conflicts are worked out before the sites are moved into the model, which leaves the
    // local list without its content. Taking the list by value also lets SetConflictRadiusKm pass
    // in the model's own sites while the model is given new ones.
    conflicts_ = quarvel::FindConflicts(sites, radiusKm_);
    view_->Model().SetSites(std::move(sites), conflicts_);
    const std::size_t n = conflicts_.size();
    SetText(conflictCount_, std::to_wstring(n) + (n == 1 ? L" conflict" : L" conflicts"));
    InvalidateRect(view_->Handle(), nullptr, FALSE);
}

void MapWindow::SetConflictRadiusKm(double km) {
    // Values outside 0 to 100 are brought to the nearest limit, and 12.34 becomes 12.3. As each
    // distance is rounded in the same way, the comparison below is exact.
    km = std::round(std::clamp(km, 0.0, kMaxRadiusKm) * 10.0) / 10.0;  // one decimal, as the field shows it
    const bool changed = km != radiusKm_;
    radiusKm_ = km;
    const std::wstring text = RadiusText(km);
    // A field with the focus is left alone, so that the text does not change under the user's
    // typing: after "12.34" the map uses 12.3, and the field shows that only when it loses the
    // focus.
    if (TextOf(radiusField_) != text && GetFocus() != radiusField_) {
        settingRadius_ = true;
        SetText(radiusField_, text);
        settingRadius_ = false;
    }
    // Conflicts are searched again and the listener is told only for a real change. The search
    // comes first, so the listener finds the map up to date.
    if (!changed) return;
    if (loaded_) ShowSites(view_->Model().Sites());
    if (onConflictRadiusChanged) onConflictRadiusChanged(km);
}

void MapWindow::RadiusTyped() {
    const std::wstring text = TextOf(radiusField_);
    wchar_t* end = nullptr;
    const double km = std::wcstod(text.c_str(), &end);
    while (end && *end == L' ') ++end;
    // Spaces after the number are accepted, but "12x" is not, and the last valid distance stays in
    // use. Writing the range test as a negation also turns away "nan", which wcstod reads as a
    // number but which fails every comparison.
    if (text.empty() || !end || *end != L'\0' || !(km >= 0.0 && km <= kMaxRadiusKm)) return;  // not a distance yet
    SetConflictRadiusKm(km);
}

LRESULT CALLBACK MapWindow::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DispatchToObject(h, msg, w, l, &MapWindow::window_, &MapWindow::Handle, L"Quarvel");
}

LRESULT MapWindow::Handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_SIZE:
        if (view_) Layout(LOWORD(l), HIWORD(l));
        return 0;
    case WM_GETMINMAXINFO: {
        // The limit applies to the whole window, so the least client area of 480 by 320 is
        // converted to a size with its frame.
        const SIZE least = FrameSize(kStyle, kExStyle, 480, 320);
        reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = {least.cx, least.cy};
        return 0;
    }
    case WM_COMMAND:
        if (LOWORD(w) == kConflictRadiusField && HIWORD(w) == EN_CHANGE && !settingRadius_) RadiusTyped();
        if (LOWORD(w) == kConflictRadiusField && HIWORD(w) == EN_KILLFOCUS) {
            settingRadius_ = true;
            SetText(radiusField_, RadiusText(radiusKm_));  // what the map shows
            settingRadius_ = false;
        }
        return 0;
    case WM_NOTIFY: {
        const auto* notice = reinterpret_cast<const NMHDR*>(l);
        if (notice->hwndFrom == radiusSpin_ && notice->code == UDN_DELTAPOS) {
            const auto* step = reinterpret_cast<const NMUPDOWN*>(l);
            // One step up from 12.0 gives 12.5; from 99.8 it stops at 100.0.
            const double km = std::clamp(radiusKm_ + step->iDelta * kRadiusStep, 0.0, kMaxRadiusKm);
            settingRadius_ = true;
            // Written here because SetConflictRadiusKm leaves a focused field alone, and the
            // arrows can be used while the field has the focus. The flag keeps the resulting
            // EN_CHANGE from reaching RadiusTyped.
            SetText(radiusField_, RadiusText(km));
            settingRadius_ = false;
            SetConflictRadiusKm(km);
            return TRUE;  // the arrows' own position stays
        }
        return 0;
    }
    case WM_MOUSEWHEEL:
        // The wheel turns the map wherever the focus is.
        if (view_) return SendMessageW(view_->Handle(), msg, w, l);
        return 0;
    case WM_SETFOCUS:
        // The window takes no keys itself; when it is activated, the focus goes on to the map.
        if (view_) SetFocus(view_->Handle());
        return 0;
    case WM_CLOSE:
        ShowWindow(h, SW_HIDE);  // kept, with its place, for the next time
        return 0;
    case WM_DESTROY:
        window_ = nullptr;
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, msg, w, l);
}

}  // namespace winui
