// The user's temporary folder: TEMP, then TMP, then a private folder of the
// user's own (mode 0700, owned by the user, not a link), never a shared
// world-writable one.
#pragma once

#include <optional>
#include <string>

namespace layer::platform {

// The folder named by TEMP, else TMP, else PrivateFolder(); always ending in a
// separator. Empty when no usable folder exists.
std::string TempFolder();

// The per-user private folder, created when missing and checked each time.
// When something else stands at its name (another user's folder, a link),
// a fresh folder made for this process alone (mkdtemp) instead; empty only
// when not even that can be made.
std::string PrivateFolder();

// The value of an environment variable, or nothing when it is unset or empty.
std::optional<std::string> Environment(const char* name);

}  // namespace layer::platform
