/*
 * Keeps one process-wide set of five work paths that SetWorkPaths replaces, Work hands out by
 * reference and ClearWorkFiles goes through to delete the files.
 */
#include "layer/workfiles.h"

#include "platform/file.h"
#include "platform/temp_folder.h"

namespace layer {
namespace {

WorkPaths g_paths{"c:\\ztgob.tmp", "c:\\ztgob1.tmp", "c:\\ztgob2.tmp", "c:\\addgob.gsl",
                  "c:\\addgob.hed"};

}  // namespace

const WorkPaths& Work() { return g_paths; }

void SetWorkPaths() {
    std::string folder = platform::TempFolder();
    WorkPaths next;
    // With no folder, next stays five empty strings, which ClearWorkFiles skips.
    if (!folder.empty()) {
        next = WorkPaths{folder + "ztgob0.tmp", folder + "ztgob1.tmp", folder + "ztgob2.tmp",
                         folder + "ztgob0.gsl", folder + "ztgob0.hed"};
    }
    // Unchanged paths keep their strings, so views of them stay valid.
    if (next.gob0 != g_paths.gob0) g_paths = std::move(next);
}

void ClearWorkFiles() {
    for (const std::string* p : {&g_paths.gob0, &g_paths.gob1, &g_paths.gob2, &g_paths.gsl,
                                 &g_paths.hed}) {
        if (!p->empty()) platform::RemoveFileQuietly(*p);
    }
}

}  // namespace layer
