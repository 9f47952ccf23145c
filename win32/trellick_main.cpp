// Trellick, the layer checker, as a native Windows program: the entry. It
// checks the folder it lives in, the game's main folder, or the game folder
// given as its first argument.
#include "win32/controls.h"

#include <shellapi.h>

#include "win32/checker_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    const std::filesystem::path gameFolder = argc > 1 && argv != nullptr ? argv[1] : L"";
    if (argv) LocalFree(argv);
    winui::CheckerWindow window{std::filesystem::path(winui::ProgramFile()), nullptr, gameFolder};
    window.Show();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(GetAncestor(msg.hwnd, GA_ROOT), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
