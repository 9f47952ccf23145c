// Takes the README's pictures of the native windows: Quarvel on a game folder
// (after its first refresh with a selection, its map with the selection
// ringed, in default mode, the properties of a default airbase) and Trellick
// after a check, each saved as a BMP file
// of the window as the screen shows it. Run under Wine on an X server:
//   window_pictures GAME_FOLDER OUTPUT_FOLDER
#include "win32/controls.h"

#include <filesystem>
#include <fstream>
#include <string>

#include "win32/checker_window.h"
#include "win32/map_window.h"
#include "win32/properties_dialog.h"
#include "win32/scenery_window.h"
#include "window_driver.h"

namespace {

namespace fs = std::filesystem;
using namespace window_driver;

void Settle() {
    const DWORD until = GetTickCount() + 600;
    while (GetTickCount() < until) {
        Pump();
        Sleep(30);
    }
}

// The window's whole frame, as the screen shows it, as a 24-bit BMP file.
bool SavePicture(HWND window, const fs::path& file) {
    // The pointer out of the way: no tool tip in the picture.
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Settle();
    RECT r;
    GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    const DWORD stride = ((static_cast<DWORD>(w) * 3 + 3) / 4) * 4;
    const DWORD size = stride * static_cast<DWORD>(h);
    BITMAPFILEHEADER head{};
    head.bfType = 0x4D42;
    head.bfOffBits = sizeof(head) + sizeof(info.bmiHeader);
    head.bfSize = head.bfOffBits + size;
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&head), sizeof(head));
    out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(info.bmiHeader));
    out.write(static_cast<const char*>(bits), size);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return static_cast<bool>(out);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 2;
    const fs::path game = argv[1];
    const fs::path out = argv[2];
    fs::create_directories(out);
    std::vector<Shown> shown;
    std::vector<Opened> opened;
    bool ok = true;
    {
        winui::SceneryWindow window(winui::ToUtf8(game.wstring()) + "\\", winui::ToUtf8(game.wstring()),
                                    std::make_unique<RecordedBoxes>(&shown),
                                    std::make_unique<RecordedShell>(&opened));
        window.quitWhenClosed = false;
        window.SetModalLoops(false);
        ShowWindow(window.Handle(), SW_SHOW);
        SendMessageW(window.Handle(), WM_TIMER, 1, 0);
        Select(window.Control(L"ListBox2"), {L"Tarbet Moor", L"Westmere Field"});
        ok &= SavePicture(window.Handle(), out / "quarvel-win32-main.bmp");
        Click(window.Control(L"mapButton"));
        ok &= window.Map() && SavePicture(window.Map()->Handle(), out / "quarvel-win32-map.bmp");
        if (window.Map()) SendMessageW(window.Map()->Handle(), WM_CLOSE, 0, 0);
        Click(window.Control(L"CheckBox1"));
        ok &= SavePicture(window.Handle(), out / "quarvel-win32-default-mode.bmp");
        DoubleClick(window.Control(L"ListBox1"), L"Default England - Ashcombe");
        ok &= SavePicture(window.Properties().Handle(), out / "quarvel-win32-properties.bmp");
        window.Properties().Close();
        Click(window.Control(L"CheckBox1"));  // back to normal mode: zAuto.cfg goes
    }
    {
        winui::CheckerWindow checker(game / "Trellick.exe", std::make_unique<RecordedBoxes>(&shown));
        checker.quitWhenClosed = false;
        checker.Show();
        Click(checker.Control(L"check"));
        ok &= SavePicture(checker.Handle(), out / "trellick-win32-check.bmp");
    }
    return ok ? 0 : 1;
}
