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

// One game folder behind the door: its lock, and the names its game files'
// new versions are held under (NAME.txn-new, where a transaction stages them).
struct GameFileDoor::Held final : platform::HeldWrites {
    std::string game;
    journal::Folder folder;
    std::unique_ptr<GameFolderLock> lock;
    const platform::HeldWrites* outer = nullptr;
    std::vector<const Held*>* all = nullptr;

    std::optional<Path> OwnName(const Path& target) const {
        std::error_code ec;
        for (int k = 0; k < kRoles; ++k)
            if (target == folder.files[k] || fs::equivalent(target, folder.files[k], ec))
                return folder.Staging(k);
        return std::nullopt;
    }
    std::optional<Path> HeldName(const Path& target) const override {
        for (const Held* h : *all)
            if (auto name = h->OwnName(target)) return name;
        return outer ? outer->HeldName(target) : std::nullopt;
    }
};

GameFileDoor::GameFileDoor(std::string kind, std::initializer_list<std::string_view> written)
    : GameFileDoor(std::move(kind), [&] {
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

GameFileDoor::GameFileDoor(std::string kind, const std::vector<std::string>& folders) : kind_(std::move(kind)) {
    for (const std::string& game : folders) {
        auto held = std::make_unique<Held>();
        held->game = game;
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
    // Every folder answers for all of them; the first is the one set.
    auto* all = new std::vector<const Held*>;
    for (const auto& h : held_) {
        h->all = all;
        all->push_back(h.get());
    }
    held_.front()->outer = platform::CurrentHeldWrites();
    platform::SetHeldWrites(held_.front().get());
}

Status GameFileDoor::Close(bool succeeded) {
    if (closed_ || held_.empty()) {
        closed_ = true;
        return Status::Ok();
    }
    closed_ = true;
    platform::SetHeldWrites(held_.front()->outer);
    delete held_.front()->all;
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
            if (KindAt(f.Staging(k)) != EntryKind::File) continue;
            if (succeeded) {
                v.after = platform::FingerprintOf(f.Staging(k));
                v.changed = !(v.after == v.before);
            }
            if (!v.changed) platform::RemoveFileQuietly(f.Staging(k));
            changed = changed || v.changed;
        }
        if (!succeeded || !changed) {
            journal::DiscardStaging(f);
            continue;
        }
        r.number = journal::NextNumber(f);
        r.time = journal::UtcNow();
        if (Status s = journal::Commit(f, r); !s.ok() && result.ok()) result = s;
    }
    return result;
}

GameFileDoor::~GameFileDoor() { (void)Close(false); }

}  // namespace layer
