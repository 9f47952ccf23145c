/*
 * Turns the file writes of one operation into one journal transaction per game folder. The
 * constructors find the folders, take their locks and then install a Writes object through
 * platform::SetHeldWrites; while it is installed, HeldName answers a write meant for a game file
 * with that file's staging name. Close puts the outer redirection back, compares staged files with
 * current ones, and commits or discards them. The destructor closes as failed, so what an early
 * return or an exception leaves behind is thrown away.
 */
#include "layer/game_file_door.h"

#include <algorithm>
#include <system_error>

#include "layer/facility.h"
#include "layer/journal.h"
#include "layer/transaction.h"
#include "platform/paths.h"

namespace layer {

namespace fs = std::filesystem;
using journal::kRoles;
using platform::EntryKind;
using platform::KindAt;
using platform::Path;

// Climbs from the file's parent, nearest folder first, and gives up after 64 levels or at the
// root, which is its own parent. For /g/global_layer/gsl.lib it tries /g/global_layer, then finds
// the library from /g and returns "/g/".
std::optional<std::string> GameFolderOf(std::string_view path) {
    std::error_code ec;
    const Path given = platform::ResolvePath(path);
    Path folder = fs::absolute(given, ec).lexically_normal().parent_path();
    if (ec) return std::nullopt;
    for (int depth = 0; depth < 64 && !folder.empty(); ++depth) {
        const std::string candidate = platform::WithTrailingSeparator(folder.string());
        if (KindAt(platform::ResolvePath(GameTileLibraryPath(candidate))) == EntryKind::File) return candidate;
        const Path parent = folder.parent_path();
        if (parent == folder) break;
        folder = parent;
    }
    return std::nullopt;
}

// One game folder behind the door: its lock, and its files.
struct GameFileDoor::Held {
    journal::Folder folder;
    std::unique_ptr<GameFolderLock> lock;
};

// The writes the door holds back: a game file of one of its folders takes the
// name a transaction stages it under (NAME.txn-new); any other file is left
// to a door opened around this one.
class GameFileDoor::Writes final : public platform::HeldWrites {
public:
    Writes(const std::vector<std::unique_ptr<Held>>& held, const platform::HeldWrites* outer)
        : held_(held), outer_(outer) {}
    const platform::HeldWrites* Outer() const { return outer_; }
    // The plain comparison needs no file on disk; equivalent then catches another spelling or link
    // of the same file, and gives false on an error such as a missing file.
    std::optional<Path> HeldName(const Path& target) const override {
        std::error_code ec;
        for (const auto& h : held_)
            for (int k = 0; k < kRoles; ++k)
                if (target == h->folder.files[k] || fs::equivalent(target, h->folder.files[k], ec))
                    return h->folder.Staging(k);
        return outer_ ? outer_->HeldName(target) : std::nullopt;
    }

private:
    const std::vector<std::unique_ptr<Held>>& held_;
    const platform::HeldWrites* outer_;
};

GameFileDoor::GameFileDoor(std::string kind, std::initializer_list<std::string_view> written)
    : GameFileDoor(std::move(kind), [&] {
          // Two paths in one folder give one entry, hence one lock and one transaction.
          std::vector<std::string> folders;
          for (std::string_view path : written)
              if (auto game = GameFolderOf(path);
                  game && std::find(folders.begin(), folders.end(), *game) == folders.end())
                  folders.push_back(*game);
          return folders;
      }()) {}

std::unique_ptr<GameFileDoor> GameFileDoor::ForGameFolder(std::string kind, std::string_view gameFolder) {
    return std::unique_ptr<GameFileDoor>(
        new GameFileDoor(std::move(kind), std::vector<std::string>{platform::WithTrailingSeparator(std::string(gameFolder))}));
}

// Writes are redirected only once the locks of all folders are held; a lock that fails releases
// those taken before it and leaves its status behind.
GameFileDoor::GameFileDoor(std::string kind, const std::vector<std::string>& folders) : kind_(std::move(kind)) {
    for (const std::string& game : folders) {
        auto held = std::make_unique<Held>();
        held->folder = journal::Locate(game);
        held->lock = std::make_unique<GameFolderLock>(game);
        if (!held->lock->Held()) {
            status_ = held->lock->status();
            held_.clear();
            return;
        }
        held_.push_back(std::move(held));
    }
    if (held_.empty()) return;
    writes_ = std::make_unique<Writes>(held_, platform::CurrentHeldWrites());
    platform::SetHeldWrites(writes_.get());
}

Status GameFileDoor::Close(bool succeeded) {
    if (closed_ || held_.empty()) {
        closed_ = true;
        return Status::Ok();
    }
    closed_ = true;
    platform::SetHeldWrites(writes_->Outer());
    Status result;
    for (const auto& h : held_) {
        const journal::Folder& f = h->folder;
        HistoryRecord r;
        r.kind = kind_;
        r.files.resize(kRoles);
        bool changed = false;
        for (int k = 0; k < kRoles; ++k) {
            FileVersion& v = r.files[k];
            v.file = journal::kRoleFile[k];
            v.before = journal::CurrentFingerprint(f, k);
            v.after = v.before;
            // Without a staged file the operation wrote nothing here, so after stays equal to
            // before.
            if (KindAt(f.Staging(k)) != EntryKind::File) continue;
            if (succeeded) {
                v.after = platform::FingerprintOf(f.Staging(k));
                v.changed = !(v.after == v.before);
            }
            // A rewrite with an unchanged fingerprint is dropped here, so it makes no history
            // entry by itself.
            if (!v.changed) platform::RemoveFileQuietly(f.Staging(k));
            changed = changed || v.changed;
        }
        if (!succeeded || !changed) {
            journal::DiscardStaging(f);
            continue;
        }
        r.number = journal::NextNumber(f);
        r.time = journal::UtcNow();
        // A failed commit does not stop the folders after it; the first error is the one returned.
        if (Status s = journal::Commit(f, r); !s.ok() && result.ok()) result = s;
    }
    return result;
}

GameFileDoor::~GameFileDoor() { (void)Close(false); }

}  // namespace layer
