// Quarvel, the scenery manager, as a native Windows program: the entry.
#include "win32/controls.h"

#include <shellapi.h>

#include <filesystem>
#include <string>

#include "core/game_finder.h"
#include "win32/scenery_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The first argument, if any, is the game folder; further ones are ignored.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string argument = argc > 1 && argv != nullptr ? winui::ToUtf8(argv[1]) : std::string();
    if (argv) LocalFree(argv);
    const std::string programFolder = winui::ProgramFolderUtf8();
    // Started outside a game folder without one given: the current folder
    // when that is a game folder.
    if (argument.empty() && !quarvel::IsGameFolder(std::filesystem::path(winui::FromUtf8(programFolder)))) {
        std::error_code ec;
        const std::filesystem::path current = std::filesystem::current_path(ec);
        if (!ec && quarvel::IsGameFolder(current)) argument = winui::ToUtf8(current.wstring());
    }
    winui::SceneryWindow window(programFolder, argument);
    ShowWindow(window.Handle(), SW_SHOW);
    UpdateWindow(window.Handle());
    MSG msg;
    HWND undo = window.Control(L"Undo");
    HWND find = window.Control(L"Filter");
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Ctrl+Z: "Undo last change" (outside the Find text, which undoes its own typing).
        if (msg.message == WM_KEYDOWN && msg.wParam == 'Z' && GetKeyState(VK_CONTROL) < 0 &&
            msg.hwnd != find && IsWindowEnabled(undo)) {
            SendMessageW(undo, BM_CLICK, 0, 0);
            continue;
        }
        if (IsDialogMessageW(GetAncestor(msg.hwnd, GA_ROOT), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
