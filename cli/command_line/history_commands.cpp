// history and undo: the transactions of a game folder's journal.
#include <algorithm>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "command_line/game_commands.h"
#include "layer/transaction.h"
#include "platform/file.h"
#include "platform/numbers.h"

namespace cli {

using layer::platform::FormatC;

namespace {

// The number of --keep N: a whole number of at least 1 written in digits
// alone; reported as a usage error, and nothing returned, otherwise.
std::optional<int> KeepCount(const Invocation& inv, const std::string& text) {
    // std::all_of is true for an empty string, so the empty test is what turns down a --keep with
    // no text. A sign, a space or a decimal point fails the digit test.
    const bool digits = !text.empty() &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Leading zeros don't count towards the length: "007" gives first = 2 and one digit to parse.
    // For "000" the search finds nothing, and min brings its npos back to the end of the text, so
    // the pointer below stays inside the string. Up to nine digits remain below the int limit; ten
    // or more, such as "1234567890", become the largest int without being parsed.
    const std::size_t first = std::min(text.find_first_not_of('0'), text.size());
    // More digits than an int holds: a count the history refuses as too large.
    const int n = !digits ? 0
                  : text.size() - first > 9 ? std::numeric_limits<int>::max()
                                             : layer::platform::ParseInt(text.c_str() + first);
    // Text that isn't all digits was given 0 above, so it ends here together with a real zero.
    if (n < 1) {
        inv.UsageError("--keep wants a whole number of transactions of at least 1, not \"" + text + "\"");
        return std::nullopt;
    }
    return n;
}

}  // namespace

int RunHistory(Invocation& inv) {
    const auto keepText = inv.Value("keep");
    std::optional<int> keep;
    // The assignment inside the condition runs only when --keep was given. A bad count ends the
    // command before the game folder is looked up.
    if (keepText && !(keep = KeepCount(inv, *keepText))) return kUsage;
    // Without --keep, history only reads.
    std::optional<FolderToRead> read;
    // Just one of the two optionals is filled, depending on --keep. Both are declared out here
    // because paths points into the filled one until the function returns.
    std::optional<quarvel::GamePaths> changed;
    if (keep) {
        changed = GameFolder(inv);
        if (!changed) return kFailure;
    } else {
        read = GameFolderToRead(inv);
        if (!read) return kFailure;
    }
    const quarvel::GamePaths* paths = keep ? &*changed : &read->paths;
    if (keep) {
        // The limit is set before the history is read, so the records and the "keep" field below
        // show the state after the change. If it can't be set, nothing is listed.
        const layer::Status set = layer::SetHistoryLimit(paths->gameFolder, *keep);
        if (!set.ok()) {
            inv.Error(set.Message());
            return kFailure;
        }
    }
    const std::vector<layer::HistoryRecord> records = layer::ReadHistory(paths->gameFolder);
    std::ostream& out = inv.console.out;
    if (inv.Has("json")) {
        Json j;
        j.BeginObject().Field("gameFolder", paths->gameFolder)
            .Field("keep", layer::HistoryLimit(paths->gameFolder)).Key("transactions").BeginArray();
        for (const layer::HistoryRecord& r : records) {
            // A damaged record has only these three fields, and an intact one has no "damaged"
            // field, so a reader must test for it before using the rest.
            if (r.damaged) {
                j.BeginObject().Field("number", r.number).Field("damaged", true)
                    .Field("problem", r.problem).EndObject();
                continue;
            }
            j.BeginObject().Field("number", r.number).Field("time", r.time).Field("kind", r.kind)
                .Field("undoes", r.undoes).Field("undone", r.undone).Key("installed").BeginArray();
            for (const std::string& id : r.installed) j.String(id);
            j.EndArray().Key("removed").BeginArray();
            for (const std::string& id : r.removed) j.String(id);
            j.EndArray().Key("files").BeginArray();
            for (const layer::FileVersion& v : r.files) {
                // Unchanged files are listed too, marked by "changed", while the text form leaves
                // them out. Hashes go out as strings of 16 hex digits, 255 as 00000000000000ff,
                // because a double can't hold every 64-bit value exactly.
                j.BeginObject().Field("file", v.file).Field("changed", v.changed)
                    .Field("sizeBefore", static_cast<double>(v.before.size))
                    .Field("hashBefore", FormatC("%016llx", static_cast<unsigned long long>(v.before.hash)))
                    .Field("sizeAfter", static_cast<double>(v.after.size))
                    .Field("hashAfter", FormatC("%016llx", static_cast<unsigned long long>(v.after.hash)))
                    .EndObject();
            }
            j.EndArray().EndObject();
        }
        j.EndArray().EndObject();
        out << j.Text() << '\n';
        return kSuccess;
    }
    if (records.empty()) out << "No transaction is kept for " << ShowPath(paths->gameFolder) << ".\n";
    for (const layer::HistoryRecord& r : records) {
        if (r.damaged) {
            out << FormatC("%d  DAMAGED: ", r.number) << r.problem << '\n';
            continue;
        }
        out << FormatC("%d  ", r.number) << r.time << "  " << r.kind;
        // With undoes = 5, " of 5" follows the kind; 0 or less means the record undoes nothing.
        if (r.undoes > 0) out << FormatC(" of %d", r.undoes);
        if (r.undone) out << " (undone)";
        out << '\n';
        if (!r.installed.empty()) out << "    installed: " << Join(r.installed, ", ") << '\n';
        if (!r.removed.empty()) out << "    removed: " << Join(r.removed, ", ") << '\n';
        for (const layer::FileVersion& v : r.files) {
            if (!v.changed) continue;
            // A file a transaction made or removed is absent on one side.
            auto version = [](const layer::platform::Fingerprint& p) {
                return p.present ? FormatC("%llu bytes (%016llx)", static_cast<unsigned long long>(p.size),
                                           static_cast<unsigned long long>(p.hash))
                                 : std::string("absent");
            };
            out << "    " << v.file << ": " << version(v.before) << " -> " << version(v.after) << '\n';
        }
    }
    return kSuccess;
}

int RunUndo(Invocation& inv) {
    auto paths = GameFolder(inv);
    if (!paths) return kFailure;
    const layer::UndoResult r = layer::Undo(paths->gameFolder, inv.Has("force"));
    if (!r.status.ok()) {
        inv.Error(r.status.Message());
        return kFailure;
    }
    // An undo that had no file to change still succeeds and says so. With undone = 5, number = 8
    // and one changed file a.dat, the line reads "Undid transaction 5 (as transaction 8): a.dat is
    // as before it."
    inv.console.out << FormatC("Undid transaction %d (as transaction %d): ", r.undone, r.number)
                    << (r.changedFiles.empty() ? std::string("the game files were as before it already")
                                               : Join(r.changedFiles, ", ") + (r.changedFiles.size() == 1 ? " is" : " are") + " as before it")
                    << ".\n";
    return kSuccess;
}

}  // namespace cli
