// The door for operations given file paths (the path-taking exports): when a
// file they write lies in a game folder (the folder holding
// global_layer\gsl.lib, found from the path), the operation runs under that
// folder's lock, and what it writes to the three game files is held back
// beside them and made one transaction of the journal when it succeeds.
// Other files keep their own atomic replace; outside any game folder
// nothing changes.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layer/status.h"

namespace layer {

// The game folder a file lies in: the nearest folder above it that holds
// global_layer\gsl.lib (letter case aside). Nothing outside one.
std::optional<std::string> GameFolderOf(std::string_view path);

class GameFileDoor {
public:
    // `kind` names the operation in the history ("add-gob"); `written`, the
    // paths it may write.
    GameFileDoor(std::string kind, std::initializer_list<std::string_view> written);
    // For an operation given the game folder itself.
    static std::unique_ptr<GameFileDoor> ForGameFolder(std::string kind, std::string_view gameFolder);
    ~GameFileDoor();
    GameFileDoor(const GameFileDoor&) = delete;
    GameFileDoor& operator=(const GameFileDoor&) = delete;

    // False when a game folder's lock could not be had (or its unfinished
    // change could not be recovered): the operation must not run.
    bool Open() const { return status_.ok(); }
    const Status& status() const { return status_; }
    // Makes what the operation wrote to game files one transaction when
    // `succeeded`, else throws it away. Once only; the destructor throws it
    // away when not called.
    Status Close(bool succeeded);

private:
    struct Held;
    class Writes;
    GameFileDoor(std::string kind, const std::vector<std::string>& folders);
    std::string kind_;
    std::vector<std::unique_ptr<Held>> held_;
    std::unique_ptr<Writes> writes_;
    Status status_;
    bool closed_ = false;
};

// Runs `operation` (an export's body, giving a Counted) behind the door.
// What it wrote is kept whatever its result, as without the door (an
// operation may report 0 after a change it made, and callers rely on that);
// only an exception throws its writes away.
template <class F>
Counted ThroughDoor(const char* kind, std::initializer_list<std::string_view> written, F&& operation) {
    GameFileDoor door(kind, written);
    if (!door.Open()) return {0, door.status()};
    Counted result = operation();
    if (Status closed = door.Close(true); !closed.ok()) return {0, closed};
    return result;
}

}  // namespace layer
