/* A tool of another maker calling the engine DLL with char* paths: a folder
 * whose name holds letters beyond ASCII ("é", "ł"), passed once as UTF-8 and
 * once in the ANSI code page (as a program built for ANSI passes them). The
 * engine writes a gob there and takes it out again as a gob file of its own
 * (a gob file is a tile library of one gob); the files must
 * be where the wide name says. A name the ANSI code page cannot hold is
 * reported and passed in UTF-8 only. Exit status 0 when every call reached its
 * files.
 *   non_ascii_path_caller [CODE_PAGE]
 * With CODE_PAGE (1250 under a Polish locale, where both names fit), the
 * ANSI code page must be that one and no name may be skipped. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "layerengine/exports.h"

static int failures = 0;
static int mustFit = 0; /* every name must fit the ANSI code page */
static int current = 0; /* the folder being tried: 0 "Café", 1 "Łódź" */

/* The wide text in code page `page`; 0 when a character does not fit. */
static int Encode(UINT page, const wchar_t* wide, char* out, int size) {
    BOOL lost = FALSE;
    const int n = WideCharToMultiByte(page, page == CP_UTF8 ? 0 : WC_NO_BEST_FIT_CHARS, wide, -1, out, size,
                                      NULL, page == CP_UTF8 ? NULL : &lost);
    return n > 0 && !lost;
}

static int Exists(const wchar_t* path) {
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

/* Writes an empty gob into `folder` and takes it out of that file again, every
 * path passed in `page`. */
static void Check(const wchar_t* folder, UINT page, const char* pageName) {
    wchar_t gob[MAX_PATH], layout[MAX_PATH];
    char gobBytes[MAX_PATH * 4], layoutBytes[MAX_PATH * 4];
    swprintf(gob, MAX_PATH, L"%ls\\tile-%u.gob", folder, page);
    swprintf(layout, MAX_PATH, L"%ls\\copy-%u.gob", folder, page);
    if (!Encode(page, gob, gobBytes, sizeof gobBytes) || !Encode(page, layout, layoutBytes, sizeof layoutBytes)) {
        printf("%s: the name of folder %d does not fit the %s code page %u\n", mustFit ? "FAIL" : "skipped",
               current, pageName, page == CP_ACP ? GetACP() : page);
        if (mustFit) ++failures;
        return;
    }
    const int made = GSL_Create_Empty_Gob("empty", gobBytes);
    const int read = GSL_GetGob("empty", gobBytes, layoutBytes);
    const int ok = made == 1 && read == 1 && Exists(gob) && Exists(layout);
    printf("%s: folder %d (%s, code page %u): create %d, read %d\n", ok ? "ok" : "FAIL", current, pageName,
           page == CP_ACP ? GetACP() : page, made, read);
    if (!ok) ++failures;
}

int wmain(int argc, wchar_t** argv) {
    if (argc > 1) {
        const UINT expected = (UINT)wcstoul(argv[1], NULL, 10);
        if (GetACP() != expected) {
            printf("FAIL: the ANSI code page is %u, not %u (is the locale of the test installed?)\n", GetACP(),
                   expected);
            return 1;
        }
        mustFit = 1;
    }
    wchar_t temp[MAX_PATH], root[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    swprintf(root, MAX_PATH, L"%lsnon-ascii-caller-%lu", temp, GetCurrentProcessId());
    CreateDirectoryW(root, NULL);
    /* The engine lock in a folder of this program's own, as every test takes it. */
    _wputenv_s(L"CFS3_LAYER_LOCK_FOLDER", root);
    printf("ANSI code page %u\n", GetACP());
    const wchar_t* names[] = {L"Caf\u00e9 CFS3", L"\u0141\u00f3d\u017a CFS3"}; /* "Café", "Łódź" */
    for (int i = 0; i < 2; ++i) {
        wchar_t folder[MAX_PATH];
        current = i;
        swprintf(folder, MAX_PATH, L"%ls\\%ls", root, names[i]);
        if (!CreateDirectoryW(folder, NULL)) {
            printf("FAIL: cannot make %ls\n", folder);
            ++failures;
            continue;
        }
        Check(folder, CP_UTF8, "UTF-8");
        Check(folder, CP_ACP, "ANSI");
    }
    /* Clean up: every file made, then the folders. */
    for (int i = 0; i < 2; ++i) {
        const wchar_t* ends[] = {L"tile-65001.gob", L"copy-65001.gob", L"tile-0.gob", L"copy-0.gob"};
        for (int e = 0; e < 4; ++e) {
            wchar_t p[MAX_PATH];
            swprintf(p, MAX_PATH, L"%ls\\%ls\\%ls", root, names[i], ends[e]);
            DeleteFileW(p);
        }
        wchar_t folder[MAX_PATH];
        swprintf(folder, MAX_PATH, L"%ls\\%ls", root, names[i]);
        RemoveDirectoryW(folder);
    }
    wchar_t lock[MAX_PATH];
    swprintf(lock, MAX_PATH, L"%ls\\engine.lock", root);
    DeleteFileW(lock);
    RemoveDirectoryW(root);
    return failures == 0 ? 0 : 1;
}
