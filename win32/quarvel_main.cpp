// Quarvel, the scenery manager, as a native Windows program: the entry.
#include "win32/controls.h"

#include <shellapi.h>

#include <filesystem>
#include <string>

#include "core/game_folder_offer.h"
#include "win32/game_folder_dialog.h"
#include "win32/scenery_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // The first argument, if any, is the game folder; further ones are ignored.
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::string argument = argc > 1 && argv != nullptr ? winui::ToUtf8(argv[1]) : std::string();
    if (argv) LocalFree(argv);
    const std::string programFolder = winui::ProgramFolderUtf8();
    // Without a folder given: the program's folder when it is a game folder,
    // else the current folder when that is one, else the folder the user
    // picks among those chosen before and (under Wine) those of the Wine
    // prefixes, or any folder.
    if (argument.empty()) {
        const std::filesystem::path program(winui::FromUtf8(programFolder));
        std::error_code ec;
        std::filesystem::path current = std::filesystem::current_path(ec);
        if (ec) current.clear();
        if (const auto folder = quarvel::GameFolderWithoutAsking(program, current)) {
            if (folder->wstring() != program.wstring()) argument = winui::ToUtf8(folder->wstring());
        } else if (const auto chosen = winui::AskForGameFolder(
                       L"Quarvel", L"Quarvel is not in a CFS3 main folder.\nManage the scenery of this "
                                   L"game folder:")) {
            argument = winui::ToUtf8(chosen->wstring());
        }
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
        if (window.TranslateShortcut(msg)) continue;
        if (IsDialogMessageW(GetAncestor(msg.hwnd, GA_ROOT), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
