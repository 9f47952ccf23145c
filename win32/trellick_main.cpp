// Trellick, the layer checker, as a native Windows program: the entry. It
// checks the folder it lives in, the game's main folder.
#include "win32/controls.h"

#include "win32/checker_window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    winui::CheckerWindow window{std::filesystem::path(winui::ProgramFile())};
    window.Show();
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (IsDialogMessageW(GetAncestor(msg.hwnd, GA_ROOT), &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
