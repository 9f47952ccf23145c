// backup and restore: the one-time copies of the three game files.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "command_line/game_commands.h"
#include "command_line/verify.h"
#include "core/game_paths.h"
#include "layer/transaction.h"
#include "platform/engine_lock.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace cli {

namespace fs = std::filesystem;
using layer::platform::FormatC;
using layer::platform::ResolvePath;
using layer::platform::EqualsNoCase;

namespace {

// A folder of that name, or an error while asking, counts as not there.
bool Exists(const std::string& gamePath) {
    std::error_code ec;
    return fs::is_regular_file(ResolvePath(gamePath), ec);
}

}  // namespace

// Judges each file by whether its backup existed before and after MakeBackups. A missing game file
// is only reported; a game file that is there but still has no backup makes the command fail,
// after the remaining files have been listed.
int RunBackup(Invocation& inv) {
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    std::error_code ec;
    if (!fs::is_directory(ResolvePath(paths->catalogueFolder), ec)) {
        inv.Error(ShowPath(paths->catalogueFolder) +
                  ": no catalogue folder, and the backups are kept in its Backup folder; nothing "
                  "backed up");
        return kFailure;
    }
    const std::vector<BackupFile> files = BackupFiles(*paths);
    // Taken before MakeBackups runs, in the order of `files`. Taken later, a fresh backup would be
    // reported as an old one that was kept.
    std::vector<bool> before;
    for (const BackupFile& f : files) before.push_back(Exists(f.backup));
    quarvel::MakeBackups(*paths);
    int failed = 0;
    std::ostream& out = inv.console.out;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const BackupFile& f = files[i];
        if (before[i]) {
            out << "kept  " << ShowPath(f.backup) << " (made before; a backup is never replaced)\n";
        } else if (Exists(f.backup)) {
            out << "made  " << ShowPath(f.backup) << " from " << ShowPath(f.game) << '\n';
        } else if (!Exists(f.game)) {
            out << "none  " << ShowPath(f.backup) << " (" << ShowPath(f.game) << " is missing)\n";
        } else {
            inv.Error(ShowPath(f.backup) + ": the backup of " + ShowPath(f.game) +
                      " cannot be made");
            ++failed;
        }
    }
    return failed > 0 ? kFailure : kSuccess;
}

namespace {

// The file name a backup is asked for by with --only: the game file's name or
// the backup's (letter case aside).
bool NamedBy(const BackupFile& f, const std::string& name) {
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // the name.
    auto last = [](const std::string& path) { return path.substr(path.find_last_of("\\/") + 1); };
    return EqualsNoCase(name, last(f.game)) || EqualsNoCase(name, last(f.backup));
}

// The game file a backup puts back, as the journal names it.
std::string RelativeGameFile(GameFileKind kind) {
    switch (kind) {
    case GameFileKind::TileLibrary: return "global_layer/gsl.lib";
    case GameFileKind::LayerIndex: return "global_layer/global_layer.csv";
    // Leaves the switch for the return below, which also gives the function a value after the
    // switch.
    case GameFileKind::QuickCombatList: break;
    }
    return "qclocations.xml";
}

}  // namespace

// Works in stages: choose the backups, check them, ask for --yes, take the lock, then restore. No
// game file is touched before RestoreBackups, so each earlier return can truthfully say that
// nothing was restored.
int RunRestore(Invocation& inv) {
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    const std::vector<BackupFile> files = BackupFiles(*paths);
    const std::optional<std::string> only = inv.Value("only");
    // A name that fits none of the files is wrong usage, and is told apart here from a known file
    // whose backup is missing.
    if (only && std::none_of(files.begin(), files.end(),
                             [&](const BackupFile& f) { return NamedBy(f, *only); }))
        return inv.UsageError("--only takes gsl.lib, global_layer.csv or qclocations.xml (or "
                              "their backups' names), not \"" + *only + "\"");
    std::vector<const BackupFile*> restore;
    for (const BackupFile& f : files) {
        if (only && !NamedBy(f, *only)) continue;
        // A backup is required only where its game file exists. When both are missing the file is
        // passed over; when only the backup is missing the whole command stops rather than restore
        // part of the set. With --only, the other files play no part in this.
        if (Exists(f.backup)) {
            restore.push_back(&f);
        } else if (Exists(f.game)) {
            inv.Error(ShowPath(f.backup) + ": missing, so " + ShowPath(f.game) +
                      " cannot be put back; nothing restored");
            return kFailure;
        }
    }
    // Reached when each file considered lacks both its backup and its game file.
    if (restore.empty()) {
        inv.Error(ShowPath(paths->catalogueFolder + "\\Backup") + ": holds no backup; nothing restored");
        return kFailure;
    }
    // Each backup is checked as verify checks the game file it would replace;
    // a damaged one is named, and no file is put back.
    std::ostream& out = inv.console.out;
    // Runs parallel to `restore`: entry i is the check result that the preview prints for backup
    // i.
    std::vector<std::string> checked;
    for (const BackupFile* f : restore) {
        VerifyReport report;
        // The kind selects the checks while the path is the backup's, so the backup is judged by
        // the rules for its game file.
        CheckGameFile(f->kind, f->backup, "backup", report);
        const auto problem = std::find_if(report.findings.begin(), report.findings.end(), [](const Finding& x) {
            return x.kind == Finding::Kind::Problem;
        });
        if (problem != report.findings.end()) {
            inv.Error(ShowPath(f->backup) + ": damaged (" + problem->text + "); nothing restored" +
                      (only ? "" : " (--only FILE puts back the others)"));
            return kFailure;
        }
        // Only the first finding's text is kept, as a short remark for the preview.
        checked.push_back(report.findings.empty() ? "checked" : "checked: " + report.findings.front().text);
    }
    // Without --yes the command prints its plan and ends with the wrong-usage status, so a script
    // cannot take the preview for a finished restore. The checks above have already run, so a
    // damaged backup shows up here too.
    if (!inv.Has("yes")) {
        for (std::size_t i = 0; i < restore.size(); ++i)
            out << "would put " << ShowPath(restore[i]->backup) << " back over "
                << ShowPath(restore[i]->game) << " (" << checked[i] << ")\n";
        return inv.UsageError("nothing restored: add --yes to replace the game files by their backups");
    }
    // One transaction of the journal: all the files or none, kept in the
    // history so that undo can take it back.
    std::vector<std::string> gameFiles;
    for (const BackupFile* f : restore) gameFiles.push_back(RelativeGameFile(f->kind));
    // Lives until the function returns, so it covers the whole transaction. It is taken only now
    // because the checks and the preview do not need it.
    layer::platform::EngineLock lock;
    if (!lock.Held()) {
        inv.Error(ShowPath(paths->gameFolder) +
                  ": another program is using the layer engine; nothing restored");
        return kFailure;
    }
    const layer::RestoreResult result = layer::RestoreBackups(paths->gameFolder, gameFiles);
    if (!result.status.ok()) {
        // The engine's reason may already say "nothing restored"; the phrase is added only when it
        // does not.
        inv.Error(ShowPath(result.status.file()) + ": " + result.status.reason() +
                  (result.status.reason().find("nothing restored") != std::string::npos ? "" : "; nothing restored"));
        return kFailure;
    }
    for (const BackupFile* f : restore)
        out << "restored " << ShowPath(f->game) << " from " << ShowPath(f->backup) << '\n';
    // Without a positive transaction number there is nothing to name for undo, so the line is left
    // out.
    if (result.number > 0)
        out << FormatC("(transaction %d: undo takes it back)\n", result.number);
    return kSuccess;
}

}  // namespace cli
