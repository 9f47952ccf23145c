// The engine's five work files: scratch files with fixed names in the user's
// temporary folder through which operations pass intermediate tiles, layouts
// and libraries.
#pragma once

#include <string>

namespace layer {

struct WorkPaths {
    std::string gob0;  // ztgob0.tmp: an extracted or converted gob, or a layout
    std::string gob1;  // ztgob1.tmp: the second intermediate of a chain
    std::string gob2;  // ztgob2.tmp: only ever cleared
    std::string gsl;   // ztgob0.gsl: a rebuilt tile library
    std::string hed;   // ztgob0.hed: a rebuilt directory and data area
};

// The current work paths (their initial values until SetWorkPaths runs).
const WorkPaths& Work();

// Sets the five work paths in TEMP, else TMP, else the user's private folder.
// When no folder is usable the paths are empty and every open of them fails.
void SetWorkPaths();

// Deletes the five work files; missing ones are passed over silently.
void ClearWorkFiles();

}  // namespace layer
