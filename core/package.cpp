/*
 * Turns a folder or archive into a checked plan, copies it into the game folder, and takes it out
 * again from the record the copy left. PlanPackage only reads: it refuses or fills a PackagePlan,
 * which AddPackage turns into one batch of copies, kept originals, a record and layer changes. The
 * text records in Quarvel/Packages are the state shared between calls: RecordText writes them,
 * ReadPackages parses them in the order added, and planning, listing and removal start from them.
 * RemovePackage builds the reverse batch and hands files that a later package carries over to that
 * package's record. Fingerprints (size and hash) tie the steps together, so a file that changed
 * between them is noticed.
 */
#include "core/package.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "core/install_remove.h"
#include "core/installed.h"
#include "core/package_source.h"
#include "layer/journal.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using layer::ErrorCode;
using layer::Status;
using layer::platform::EntryKind;
using layer::platform::KindAt;
using layer::platform::Path;
using layer::platform::ResolvePath;

// ParseRecord compares the whole first line with this text, so changing it makes records already
// on disk unreadable.
constexpr const char* kRecordHead = "cfs3-layer package 1";
// 16 MiB (16777216 bytes): catalogue files are held in memory from the plan to the copy, so each
// one has its own cap besides the package's.
constexpr std::size_t kCatalogueLimit = 16u << 20;

// Changes ASCII letters alone. Other bytes, UTF-8 ones among them, stay as they are, and the
// length never changes, so an offset found in the lowered text fits the original too.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// compare() clips at the end of `s`, so an `s` shorter than the prefix is unequal and does not
// throw.
bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Keeps empty parts: "a//b" gives "a", "", "b", and "" gives one empty part. The result is never
// empty, so callers may take front() and back() without asking.
std::vector<std::string> Split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    // `<=` lets a path that ends in '/' yield its last, empty part; after the final part `at` is
    // size + 1 and the loop ends.
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

// Padded with zeros to 16 lower-case digits, the one form that ParsePrint takes.
std::string Hex(std::uint64_t v) { return layer::platform::FormatC("%016llx", static_cast<unsigned long long>(v)); }

// Two words in either case, so a file line of a record has the same number of words before its
// path whether or not something was there.
std::string PrintText(const Fingerprint& f) { return f.present ? std::to_string(f.size) + " " + Hex(f.hash) : "- -"; }

// Three outcomes: an absent fingerprint for "- -", a present one, or nullopt for text that is
// neither. Callers must not take nullopt for "no file".
std::optional<Fingerprint> ParsePrint(const std::string& size, const std::string& hash) {
    Fingerprint f;
    if (size == "-" && hash == "-") return f;
    // The checks come before stoull, which throws on bad text. 19 digits are the most that fit for
    // sure: 9999999999999999999 is below the 64-bit maximum of 18446744073709551615.
    if (size.empty() || size.size() > 19 || size.find_first_not_of("0123456789") != std::string::npos ||
        hash.size() != 16 || hash.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    f.present = true;
    f.size = std::stoull(size);
    f.hash = std::stoull(hash, nullptr, 16);
    return f;
}

// A sink that only counts and hashes (through HashingSink) or keeps the bytes.
class NullSink final : public layer::platform::ByteSink {
public:
    using ByteSink::Write;
    bool Write(const void*, std::size_t) override { return true; }
};

// A sink that fails once more than `limit` bytes passed.
class LimitSink final : public layer::platform::ByteSink {
public:
    // Holds `target` by reference, so the target has to outlive this sink.
    LimitSink(ByteSink& target, std::uint64_t limit) : target_(target), limit_(limit) {}
    using ByteSink::Write;
    bool Write(const void* data, std::size_t size) override {
        // Counted before the test, so the piece that breaks the limit is in the total. PlanPackage
        // compares the total with its limits afterwards to tell "too large" from "cannot be read".
        total_ += size;
        // Exactly `limit` bytes pass; the piece that goes beyond is dropped whole, not written in
        // part.
        if (total_ > limit_) return false;
        return target_.Write(data, size);
    }
    std::uint64_t total_ = 0;

private:
    ByteSink& target_;
    std::uint64_t limit_;
};

// Why an entry's name cannot name a file of the game folder; empty when it can.
std::string BadName(const std::string& name) {
    // Expects a name that went through EntryName: backslashes are '/' by then, so the tests for an
    // absolute path and for ".." need to look at '/' only.
    if (name.empty()) return "has an empty name";
    // A line break in a name would also split the "file" line of the package's record in two.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f) return "holds a control character in its name";
    if (name.front() == '/') return "has an absolute path";
    if (name.size() >= 2 && name[1] == ':') return "names a drive";
    for (const std::string& part : Split(name)) {
        // Only a part that is exactly ".." counts; "a..b" is an ordinary name.
        if (part == "..") return "holds \"..\"";
        if (part.find(':') != std::string::npos) return "names a drive or a stream (\":\")";
    }
    return {};
}

// Why a file may not be replaced or written by a package; empty when it may.
std::string ProtectedFile(const std::string& rel, bool catalogue) {
    // Compared in lower case, as the folder may spell names in another case. PlanPackage asks
    // twice: for the name in the package and for the path it resolves to in the game folder.
    const std::string l = Lower(rel);
    for (const char* game : {"global_layer/gsl.lib", "global_layer/global_layer.csv", "qclocations.xml"})
        if (l == game) return "would replace the game file " + std::string(game);
    // The message takes the folder as `rel` spells it, without the last '/': for
    // "Quarvel/Backup/x" the first 14 characters, "Quarvel/Backup".
    for (const char* own : {"quarvel/transactions/", "quarvel/backup/", "quarvel/packages/"})
        if (StartsWith(l, own))
            return "would write into " + rel.substr(0, std::string(own).size() - 1) +
                   ", which our programs keep for themselves";
    const std::string base = l.substr(l.rfind('/') == std::string::npos ? 0 : l.rfind('/') + 1);
    // The base name counts in whatever folder it stands, so "models/trellick.tga" is refused too.
    // Catalogue files are exempt: "Quarvel/quarvel-town.cfg" may be brought.
    if (!catalogue)
        for (const char* program : {"quarvel", "trellick", "cfs3-layer", "layerengine"})
            if (StartsWith(base, program)) return "would replace one of our programs (" + std::string(program) + "*)";
    if (base.size() > 8 && base.compare(base.size() - 8, 8, ".txn-new") == 0)
        return "has the name of a transaction's waiting file";
    return {};
}

// A catalogue file: Quarvel/NAME.cfg, letter case aside.
bool IsCatalogue(const std::string& rel) {
    // Takes exactly two parts, so "Quarvel/sub/town.cfg" is no catalogue file; nor is
    // "Quarvel/.cfg", which has no name before its ending.
    const std::vector<std::string> parts = Split(rel);
    const std::string l = Lower(rel);
    return parts.size() == 2 && Lower(parts[0]) == "quarvel" && l.size() > 4 &&
           l.compare(l.size() - 4, 4, ".cfg") == 0 && parts[1].size() > 4;
}

// The result becomes part of file names under Quarvel/Packages, so it is cut down to plain
// characters: "Old Town (v2).zip" gives "Old_Town__v2_".
std::string PackageName(const std::string& source) {
    std::string base = fs::path(source).filename().string();
    // A folder given with a '/' at its end has an empty filename(); its name is then the last part
    // of the parent path.
    if (base.empty()) base = fs::path(source).parent_path().filename().string();
    for (const char* ext : {".zip", ".7z", ".tar.gz", ".tgz", ".tar"}) {
        const std::string e = ext;
        // One ending is taken off at most: "town.zip.7z" gives "town.zip". A base that is nothing
        // but the ending keeps it.
        if (base.size() > e.size() && Lower(base).compare(base.size() - e.size(), e.size(), e) == 0) {
            base.resize(base.size() - e.size());
            break;
        }
    }
    std::string name;
    for (char c : base)
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.') ? c : '_';
    while (!name.empty() && name.front() == '.') name.erase(name.begin());
    // Leading dots are gone by now, so a source such as ".." ends up as "package" and not as a
    // path to another folder.
    return name.empty() ? "package" : name.substr(0, 100);
}

// Resolved anew on each call, so a folder spelled "quarvel/packages" on disk is found as well.
Path PackagesFolder(const GamePaths& paths) { return ResolvePath(paths.gameFolder + "Quarvel/Packages"); }

// Relative to the game folder, as the batch takes its file names; whoever reads the file directly
// has to put the game folder before it.
std::string RecordFile(const std::string& name) { return "Quarvel/Packages/" + name + ".package"; }
// Keeps the folders of `file` below NAME.replaced, so two replaced files with the same base name
// do not meet.
std::string ReplacedFile(const std::string& name, const std::string& file) {
    return "Quarvel/Packages/" + name + ".replaced/" + file;
}

//   cfs3-layer package 1
//   name NAME
//   source the archive or folder, as given
//   time 2026-12-16T08:06:43Z
//   order 3                     the packages are numbered as they are added
//   file SIZE HASH BEFORE_SIZE BEFORE_HASH path   what it copied, and what was there ("- -": nothing)
//   entry ID                    each catalogue entry it brings
//   folder path                 each folder it made
//   end
std::string RecordText(const AddedPackage& p) {
    // Nothing is escaped. PlanPackage therefore refuses entry names with control characters and
    // IDs with line breaks, and the path stands last on its line, where spaces do no harm.
    std::string t = std::string(kRecordHead) + "\n";
    t += "name " + p.name + "\n";
    t += "source " + p.source + "\n";
    t += "time " + p.time + "\n";
    t += "order " + std::to_string(p.order) + "\n";
    for (const AddedPackage::File& f : p.files)
        t += "file " + PrintText(f.bytes) + " " + PrintText(f.before) + " " + f.file + "\n";
    for (const std::string& id : p.entries) t += "entry " + id + "\n";
    for (const std::string& folder : p.folders) t += "folder " + folder + "\n";
    return t + "end\n";
}

// Never returns a failure by itself: `problem` is set instead, and what was read up to there stays
// in the result. Callers have to look at `problem` before they rely on the rest.
AddedPackage ParseRecord(const std::string& text) {
    AddedPackage p;
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t lf = text.find('\n', at);
        if (lf == std::string::npos) lf = text.size();
        lines.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    // The closing "end" shows that the record was written to its end; one cut short loses it and
    // is refused whole.
    if (lines.size() < 2 || lines.front() != kRecordHead || lines.back() != "end") {
        p.problem = "does not parse as a package record";
        return p;
    }
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
        const std::string& line = lines[i];
        const std::size_t space = line.find(' ');
        // A line without a space is all key with an empty value: substr(0, npos) takes the whole
        // line.
        const std::string key = line.substr(0, space), value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "name") {
            p.name = value;
        } else if (key == "source") {
            p.source = value;
        } else if (key == "time") {
            p.time = value;
        } else if (key == "order") {
            p.order = layer::platform::ParseInt(value.c_str());
        } else if (key == "entry") {
            p.entries.push_back(value);
        } else if (key == "folder") {
            p.folders.push_back(value);
        } else if (key == "file") {
            std::vector<std::string> w;
            std::size_t at = 0;
            // Cuts off the four fingerprint words and leaves `at` at the path. From "12 HASH - -
            // models/a b.tga" the words are 12, HASH, "-" and "-", and the path is "models/a
            // b.tga", space and all.
            while (w.size() < 4) {
                const std::size_t gap = value.find(' ', at);
                if (gap == std::string::npos) break;
                w.push_back(value.substr(at, gap - at));
                at = gap + 1;
            }
            auto bytes = w.size() == 4 ? ParsePrint(w[0], w[1]) : std::nullopt;
            auto before = w.size() == 4 ? ParsePrint(w[2], w[3]) : std::nullopt;
            // The last test catches a line with four good words and no path after them.
            if (!bytes || !before || at >= value.size()) {
                p.problem = "line " + std::to_string(i + 1) + " does not parse";
                return p;
            }
            p.files.push_back({value.substr(at), *bytes, *before});
        } else {
            p.problem = "line " + std::to_string(i + 1) + " does not parse";
            return p;
        }
    }
    if (p.name.empty()) p.problem = "names no package";
    return p;
}

// An entry's name as the plan spells it: '/' separated, without "./" before
// it or '/' after it.
std::string EntryName(std::string name) {
    // Used both when planning and when copying, so the same entry yields the same name in both.
    // ".\models\" becomes "models", and "./" becomes empty, which PlanPackage skips when it is a
    // folder.
    std::replace(name.begin(), name.end(), '\\', '/');
    while (StartsWith(name, "./")) name.erase(0, 2);
    while (!name.empty() && name.back() == '/') name.pop_back();
    return name;
}

// Reads a package's files in order for the copy: file i of the plan from the
// source entry at its place (of the same name), hashed as it is copied.
class SourceCursor {
public:
    explicit SourceCursor(std::string source) : source_(std::move(source)) {}

    // Succeeds only if the item at `ordinal` is still a file of the planned name and is read to
    // its end. `ordinal` counts all items of the package, folders included, as PlanPackage counted
    // them.
    bool Copy(std::size_t ordinal, const std::string& name, layer::platform::ByteSink& out, Fingerprint& copied) {
        std::string error;
        // The reader only goes forward. With next_ at 5, a call for item 3, or for item 4 once
        // more, opens the package again and reads from its start.
        if (!reader_ || ordinal < next_) {
            reader_ = OpenPackage(source_, error);
            next_ = 0;
            if (!reader_) return false;
        }
        std::optional<PackageItem> item;
        // Items before the wanted one are stepped over without reading their data. `item` is set
        // when the loop ends, as next_ <= ordinal holds on entry.
        while (next_ <= ordinal) {
            item = reader_->Next(error);
            if (!item) return false;
            ++next_;
        }
        // The package may have been replaced since it was planned, and then another entry can
        // stand at this place.
        if (item->kind != PackageItem::Kind::File || EntryName(item->name) != name) return false;
        layer::platform::HashingSink hashed(out);
        if (!reader_->ReadData(hashed, error)) return false;
        copied = hashed.Result();
        return true;
    }

private:
    std::string source_;
    std::unique_ptr<PackageReader> reader_;
    // One past the last item read, so the reader stands on item next_ - 1.
    std::size_t next_ = 0;
};

// Whether a package file's copy holds what the preview read of it (only its
// size where `sizeOnly`: its bytes were not read then); its fingerprint is
// kept in `kept` when it does. One that changed since is not copied.
bool KeepCopied(const Fingerprint& bytes, const Fingerprint& expected, bool sizeOnly, Fingerprint& kept) {
    // With `sizeOnly`, a planned size of 500 and hash of 0 matches whatever 500 bytes were copied,
    // and the real hash goes to `kept`. Otherwise size and hash must both agree.
    if (sizeOnly ? bytes.size != expected.size : !(bytes == expected)) return false;
    kept = bytes;
    return true;
}

// A copy of a game-folder file that must still be `expected`.
std::function<bool(layer::platform::ByteSink&)> CopyOf(const Path& path, const Fingerprint& expected) {
    // Path and fingerprint are captured by value, since the batch calls this after the caller's
    // loop variables are gone.
    return [path, expected](layer::platform::ByteSink& out) {
        layer::platform::InFile in(path);
        if (!in.IsOpen()) return false;
        layer::platform::HashingSink hashed(out);
        // The hash is known only once the bytes have gone to `out`, so a false here means that
        // what was written must not be used.
        return in.CopyRangeTo(hashed, 0, in.Size()) && hashed.Result() == expected;
    };
}

// Works on the text of the paths and gives '/' on every platform, the form that records and
// catalogue tests use.
std::string GameRelative(const Path& game, const Path& p) { return p.lexically_relative(game).generic_string(); }

// Whether paths lie inside `root` with their links resolved as far as they
// exist (as weakly_canonical resolves them); each folder is resolved once.
class InsideCheck {
public:
    // If the root itself cannot be resolved, ok_ stays false and every path counts as outside.
    explicit InsideCheck(const Path& root) {
        std::error_code ec;
        root_ = fs::weakly_canonical(root, ec);
        ok_ = !ec;
    }

    // `kind`: what `p` is now.
    bool operator()(const Path& p, EntryKind kind) {
        if (!ok_) return false;
        std::error_code ec;
        Path q;
        // A link has to be followed itself, since its own target may lie elsewhere. Resolving only
        // the folder it stands in would miss that.
        if (kind == EntryKind::Link || !p.has_parent_path() || !p.has_filename()) {
            q = fs::weakly_canonical(p, ec);
            if (ec) return false;
        } else {
            // A file, a folder or nothing there: resolved as its folder is, and its name.
            auto [it, fresh] = folders_.try_emplace(p.parent_path());
            // A failed resolution is remembered too, so further files in such a folder are refused
            // without another try.
            if (fresh) {
                it->second.first = fs::weakly_canonical(p.parent_path(), ec);
                it->second.second = !ec;
            }
            if (!it->second.second) return false;
            q = it->second.first / p.filename();
        }
        const std::string rel = q.lexically_relative(root_).generic_string();
        // An empty text means there is no relative path at all (another drive, for one), "." is
        // the root itself, and a leading ".." leads out of it.
        return !rel.empty() && rel != "." && rel.compare(0, 2, "..") != 0;
    }

private:
    Path root_;
    bool ok_ = false;
    std::map<Path, std::pair<Path, bool>> folders_;
};

// Names below the game folder resolved as ResolvePath(game folder + name)
// resolves them (letter case aside, as the folder spells them), each
// folder's names listed once: nothing changes in the folder meanwhile.
class GameNames {
public:
    // The listings are kept as long as the object lives, so it serves one planning pass and must
    // not be kept across changes to the folder.
    GameNames(const std::string& gameFolder, const Path& game) : gameFolder_(gameFolder), game_(game) {
        std::error_code ec;
        gameIsFolder_ = fs::is_directory(game_, ec);
    }

    // Walks the name part by part and takes the folder's spelling while parts exist. With "Models"
    // on disk and no trees folder in it, "models/Trees/oak.tga" gives "Models/Trees/oak.tga".
    Path Resolve(const std::string& rel) {
#if defined(_WIN32)
        return ResolvePath(gameFolder_ + rel);  // the text converted alone
#endif
        Path result = game_;
        bool exists = gameIsFolder_;
        std::string part;
        // Runs one step past the end, so the last part is handled like one followed by '/'.
        for (std::size_t at = 0; at <= rel.size(); ++at) {
            if (at < rel.size() && rel[at] != '/' && rel[at] != '\\') {
                part.push_back(rel[at]);
                continue;
            }
            if (part.empty() || part == ".") {
                part.clear();
                continue;
            }
            if (part == "..") {
                result /= part;
            } else if (exists) {
                const std::string match = Match(result, part);
                if (!match.empty()) {
                    result /= match;
                    std::error_code ec;
                    // Below something that is not a folder there is nothing to look up, so the
                    // remaining parts are taken as written.
                    exists = fs::is_directory(result, ec);
                } else {
                    exists = false;
                    result /= part;
                }
            } else {
                result /= part;
            }
            part.clear();
        }
        return result;
    }

private:
    // The name in `folder` that equals `name` letter case aside, an exact one
    // first; empty when there is none.
    std::string Match(const Path& folder, const std::string& name) {
        std::error_code ec;
        if (fs::symlink_status(folder / name, ec).type() != fs::file_type::not_found && !ec) return name;
        // Listed at the first name that has no exact match; packages whose names agree with the
        // disk cause no listing.
        auto [it, fresh] = listed_.try_emplace(folder);
        if (fresh) {
            for (fs::directory_iterator d(folder, ec), end; !ec && d != end; d.increment(ec)) {
                const std::string candidate = d->path().filename().string();
                auto [best, first] = it->second.emplace(Lower(candidate), candidate);
                // Directory order is not fixed, so of several spellings the smallest wins:
                // "TREE.xml" before "Tree.xml", since 'R' sorts before 'r'.
                if (!first && candidate < best->second) best->second = candidate;
            }
        }
        const auto found = it->second.find(Lower(name));
        return found == it->second.end() ? std::string() : found->second;
    }

    std::string gameFolder_;
    Path game_;
    bool gameIsFolder_ = false;
    std::map<Path, std::map<std::string, std::string>> listed_;  // folder -> lower-cased name -> its smallest spelling
};

}  // namespace

// ------------------------------------------------------------------- plan

PackagePlan PlanPackage(const GamePaths& paths, const std::string& source, const PackageLimits& limits) {
    // Reads the package once for names, sizes and bytes, finds its root, then settles where each
    // file goes and what it meets. It changes nothing on disk. A refusal comes back in
    // plan.status, and AddPackage hands that status on without copying.
    PackagePlan plan;
    plan.source = source;
    plan.name = PackageName(source);
    // Empties files and entries, so a refused plan shows no half-made list beside its error.
    auto refuse = [&](const std::string& file, const std::string& reason) {
        plan.status = Status::Error(ErrorCode::Invalid, file, reason + "; nothing was copied");
        plan.files.clear();
        plan.entries.clear();
        return plan;
    };
    std::string error;
    auto reader = OpenPackage(source, error);
    if (!reader) return refuse(source, error.substr(error.find(": ") == std::string::npos ? 0 : error.find(": ") + 2));

    // The first reading, through the whole package: names, kinds, bytes.
    struct Read {
        std::string name;
        // Its place among all items, folders included, which is how SourceCursor finds it again.
        std::size_t ordinal;
        Fingerprint bytes;
        std::string held;  // a catalogue file's bytes
        bool later = false;  // its bytes not read yet: `bytes` holds its size
    };
    // A source that can open its items again is not read whole here: only catalogue files and,
    // further down, files that meet one in the game folder are read.
    const bool readLater = reader->ReadsAgain();
    std::vector<Read> read;
    std::uint64_t total = 0;
    std::size_t ordinal = 0;
    // The step stands in the loop head so that `continue` for a folder still counts it; otherwise
    // the ordinals of later files would be off at the copy.
    for (;; ++ordinal) {
        auto item = reader->Next(error);
        // Next gives nothing both at the end and on a failure; only the text in `error` tells them
        // apart.
        if (!item) {
            if (!error.empty()) return refuse(source, "cannot be read whole, it is damaged or cut short (" + error + ")");
            break;
        }
        const std::string name = EntryName(item->name);
        const std::string shown = source + ": the entry \"" + item->name + "\"";
        if (name.empty() && item->kind == PackageItem::Kind::Folder) continue;
        // Names are judged before kinds, so a folder called "../x" is refused as well, though
        // folders are otherwise passed over.
        if (std::string why = BadName(name); !why.empty()) return refuse(source, shown + " " + why);
        if (item->kind == PackageItem::Kind::Link) return refuse(source, shown + " is a link");
        if (item->kind == PackageItem::Kind::Other) return refuse(source, shown + " is not a file or folder");
        if (item->kind == PackageItem::Kind::Folder) continue;
        // Tested before the file is added: with a limit of 2 the third file is refused.
        if (read.size() >= limits.files)
            return refuse(source, "holds more than " + std::to_string(limits.files) + " files");
        NullSink none;
        layer::platform::MemorySink kept;
        // The root is not known yet, so the last two parts decide: "Town/Quarvel/town.cfg" is held
        // as well as "Quarvel/town.cfg". A held file that turns out to lie elsewhere than
        // root/Quarvel is copied like the others.
        const bool hold = Split(name).size() >= 2 && Lower(Split(name)[Split(name).size() - 2]) == "quarvel" &&
                          IsCatalogue(Lower(Split(name)[Split(name).size() - 2]) + "/" + Split(name).back());
        if (readLater && !hold) {
            // Read when it is needed: its size as the folder gives it counts now.
            if (item->size > limits.bytes - total)
                return refuse(source, limits.bytes == kPackageByteLimit
                                          ? std::string("holds more than 4 GiB unpacked")
                                          : "holds more than " + std::to_string(limits.bytes) + " bytes unpacked");
            // Nothing of its data is read yet, so a file that cannot be opened is found now and
            // not in the middle of the copy.
            if (!reader->Opens(ordinal, error))
                return refuse(source, "cannot be read whole, it is damaged or cut short (" + error + ")");
            total += item->size;
            // The 0 only fills the place of a hash. This fingerprint must not be compared whole;
            // `later` marks it as good for its size alone.
            read.push_back({name, ordinal, Fingerprint{true, item->size, 0}, std::string(), true});
            continue;
        }
        // The hash is taken outside the limit, and the limit is the smaller of what the package
        // has left and, for a held file, the catalogue cap.
        LimitSink limited(hold ? static_cast<layer::platform::ByteSink&>(kept) : none,
                          std::min<std::uint64_t>(limits.bytes - total, hold ? kCatalogueLimit : limits.bytes));
        layer::platform::HashingSink hashed(limited);
        if (!reader->ReadData(hashed, error)) {
            // The sink's refusal looks like a read error, so its count decides. With a limit of
            // 100, 90 read before and a piece of 20, the sum is 110 and the package is too large,
            // not damaged.
            if (total + limited.total_ > limits.bytes)
                return refuse(source, limits.bytes == kPackageByteLimit
                                          ? std::string("holds more than 4 GiB unpacked")
                                          : "holds more than " + std::to_string(limits.bytes) + " bytes unpacked");
            if (hold && limited.total_ > kCatalogueLimit) return refuse(source, shown + " is too large for a catalogue file");
            return refuse(source, "cannot be read whole, it is damaged or cut short (" + error + ")");
        }
        total += limited.total_;
        read.push_back({name, ordinal, hashed.Result(), hold ? std::move(kept.bytes) : std::string(), false});
    }

    // The package's root: the top, or its one top folder.
    std::string root;
    bool atTop = false;
    for (const Read& r : read) atTop = atTop || IsCatalogue(r.name);
    if (!atTop && !read.empty()) {
        // The first file only proposes the folder; every file must then lie under it, letter case
        // included, and one of them must be a catalogue file there.
        const std::string top = Split(read.front().name).front();
        bool one = Split(read.front().name).size() > 1;
        bool catalogue = false;
        for (const Read& r : read) {
            one = one && StartsWith(r.name, top + "/");
            catalogue = catalogue || (StartsWith(r.name, top + "/") && IsCatalogue(r.name.substr(top.size() + 1)));
        }
        // "Town/Quarvel/t.cfg" and "Town/models/a.tga" give the root "Town/". With a "readme.txt"
        // beside Town the root stays empty, and the package is refused below, as
        // "Town/Quarvel/t.cfg" has three parts.
        if (one && catalogue) root = top + "/";
    }
    bool anyCatalogue = false;
    for (const Read& r : read) anyCatalogue = anyCatalogue || IsCatalogue(r.name.substr(root.size()));
    // A package without files ends here too, since the loop above then found nothing.
    if (!anyCatalogue)
        return refuse(source,
                      "holds no catalogue file: a package holds at least one Quarvel/NAME.cfg (at its top, or "
                      "under one top folder of its own) and the files its entries need (facilities/NAME.xml, "
                      "models, textures...), laid out as in the game folder");

    // Where each file goes, and what stands there now.
    const Path game = ResolvePath(paths.gameFolder);
    std::map<std::string, std::string> lowered;  // lower-cased path -> entry
    std::map<std::string, std::string> owners;   // lower-cased game-relative file -> package
    for (const AddedPackage& p : ReadPackages(paths)) {
        // Records that do not parse count as well: ReadPackages names them after their file, so
        // the new record cannot overwrite one.
        if (Lower(p.name) == Lower(plan.name))
            return refuse(PackagesFolder(paths).string(),
                          "a package named " + p.name + " is added already (cfs3-layer package remove " + p.name +
                              " takes it away first)");
        // Packages come in the order added, so the last one that copied a file stands as its
        // owner.
        for (const AddedPackage::File& f : p.files) owners[Lower(f.file)] = p.name;
    }
    GameNames names(paths.gameFolder, game);
    InsideCheck inside(game);
    NullSink none;
    std::set<std::string> made;
    std::set<Path> lookedAt;
    std::vector<PackageFile> others, catalogues;
    std::vector<std::size_t> otherOrdinals, catalogueOrdinals;
    std::vector<std::string> heldBytes;
    for (Read& r : read) {
        const std::string rel = r.name.substr(root.size());
        const std::string shown = source + ": the entry \"" + r.name + "\"";
        const bool catalogue = IsCatalogue(rel);
        if (std::string why = ProtectedFile(rel, catalogue); !why.empty()) return refuse(source, shown + " " + why);
        // Catches two entries with the very same name too, not only ones that differ in case.
        auto [it, fresh] = lowered.emplace(Lower(rel), r.name);
        if (!fresh)
            return refuse(source, shown + " and the entry \"" + it->second +
                                      "\" differ only in letter case: they would be one file on Windows");
        const Path target = names.Resolve(rel);
        const EntryKind kind = KindAt(target);
        if (!inside(target, kind)) return refuse(source, shown + " would land outside the game folder");
        // A link is refused even when it leads to a place inside the game folder; only a plain
        // file may be replaced.
        if (kind != EntryKind::Missing && kind != EntryKind::File)
            return refuse(target.string(), shown + " would replace " + layer::platform::DescribeEntry(target));
        PackageFile f;
        f.from = r.name;
        // The spelling on disk, which may differ from the package's. Records and kept originals
        // use this one, while f.from finds the file in the source.
        f.file = GameRelative(game, target);
        // Asked again for the resolved path, which is the one that will be written.
        if (std::string why = ProtectedFile(f.file, catalogue); !why.empty()) return refuse(source, shown + " " + why);
        f.bytes = r.bytes;
        f.before = kind == EntryKind::File ? layer::platform::FingerprintOf(target) : Fingerprint{};
        f.catalogue = catalogue;
        if (r.later && f.before.present) {
            // It meets a file of the game folder: its bytes tell whether they differ.
            LimitSink limited(none, limits.bytes - (total - r.bytes.size));
            layer::platform::HashingSink hashed(limited);
            if (!reader->ReadDataOf(r.ordinal, hashed, error)) {
                if (total - r.bytes.size + limited.total_ > limits.bytes)
                    return refuse(source, limits.bytes == kPackageByteLimit
                                              ? std::string("holds more than 4 GiB unpacked")
                                              : "holds more than " + std::to_string(limits.bytes) + " bytes unpacked");
                return refuse(source, "cannot be read whole, it is damaged or cut short (" + error + ")");
            }
            // The listed size gives way to the bytes read: with a total of 100, a listed size of
            // 10 and 12 bytes read, it becomes 102.
            total = total - r.bytes.size + limited.total_;
            f.bytes = hashed.Result();
        } else {
            // Set where the bytes are still unread: the copy then checks the size alone and
            // supplies the hash for the record.
            f.hashedOnCopy = r.later;
        }
        if (auto o = owners.find(Lower(f.file)); o != owners.end() && f.before.present) f.broughtBy = o->second;
        // The folders the copy makes; each folder is looked at once (above one
        // looked at before, everything was).
        for (Path p = target.parent_path(); p != game && p.has_relative_path(); p = p.parent_path()) {
            // A folder seen before, or one that exists, ends the climb: whatever lies above was
            // looked at then or exists as well.
            if (!lookedAt.insert(p).second || KindAt(p) != EntryKind::Missing) break;
            made.insert(GameRelative(game, p));
        }
        (catalogue ? catalogues : others).push_back(std::move(f));
        (catalogue ? catalogueOrdinals : otherOrdinals).push_back(r.ordinal);
        if (catalogue) heldBytes.push_back(std::move(r.held));
    }
    plan.files = std::move(others);
    // Still in rising order, so an archive copied in this order is read through once. The
    // catalogue files added behind are written from memory and do not move the reader.
    plan.ordinals = std::move(otherOrdinals);
    // Kept as long as plan.files, with an empty text for each other file, so one index serves
    // files, ordinals and bytes.
    plan.catalogueBytes.assign(plan.files.size(), std::string());
    for (std::size_t i = 0; i < catalogues.size(); ++i) {
        plan.files.push_back(catalogues[i]);
        plan.ordinals.push_back(catalogueOrdinals[i]);
        plan.catalogueBytes.push_back(heldBytes[i]);
    }
    // The record needs this folder, so it counts among those the package makes when it is not
    // there yet.
    for (Path p = PackagesFolder(paths); p != game && p.has_relative_path() && KindAt(p) == EntryKind::Missing;
         p = p.parent_path())
        made.insert(GameRelative(game, p));
    plan.foldersMade.assign(made.begin(), made.end());  // a parent sorts before its children

    // The entries the catalogue files bring.
    EntryTable table;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        if (!plan.files[i].catalogue) continue;
        // The name below its folder: "Quarvel/town.cfg" gives "town.cfg". RemovePackage passes the
        // same form when it loads the file from disk.
        const std::string fileName = plan.files[i].file.substr(plan.files[i].file.find('/') + 1);
        LoadCatalogueText(plan.catalogueBytes[i], fileName, {true, false}, table);
    }
    for (std::size_t r = 0; r < table.Count(); ++r) plan.entries.push_back(table.Row(r));
    // The record has one ID per line; an ID with a break in it would read back as something else.
    for (const SceneryEntry& e : plan.entries)
        if (e.id.find_first_of("\r\n") != std::string::npos) return refuse(source, "an entry's ID holds a line break");
    return plan;
}

// -------------------------------------------------------------------- add

layer::BatchResult AddPackage(const GamePaths& paths, const PackagePlan& plan,
                              const std::vector<SceneryEntry>& install,
                              const std::function<void(const layer::BatchProgress&)>& progress) {
    // Everything goes into one batch: copies, kept originals, the record and the layer changes. Up
    // to RunBatch only closures are collected, and no file is written.
    layer::BatchResult result;
    if (!plan.status.ok()) {
        result.status = plan.status;
        return result;
    }
    // Shared because std::function copies its closures, while the cursor owns its reader and
    // cannot be copied; all of them must move the same reader.
    auto cursor = std::make_shared<SourceCursor>(plan.source);
    // A folder's files are each read from their own place, several at once.
    const std::optional<Path> folder = PackageFolder(plan.source);
    // What each file's copy wrote, for the record written after them.
    auto copied = std::make_shared<std::vector<Fingerprint>>(plan.files.size());
    layer::BatchOptions options;
    options.kind = "package-add";
    // Without entries to install the layer stays as it is, and what the package replaces is kept
    // by the package itself.
    options.makeBackups = !install.empty();
    options.progress = progress;
    for (std::size_t i = 0; i < plan.files.size(); ++i) {
        const PackageFile& f = plan.files[i];
        layer::FileChange c;
        c.file = f.file;
        // Files from an archive depend on each other through the one cursor they share. Held bytes
        // and files opened by their own path do not.
        c.independent = f.catalogue || folder;
        if (f.catalogue) {
            // A copy of its own for the closure, so it does not refer to the caller's plan.
            const std::string bytes = plan.catalogueBytes[i];
            (*copied)[i] = f.bytes;
            c.write = [bytes](layer::platform::ByteSink& out) { return out.Write(bytes); };
        } else if (folder) {
            // Opens the file anew and checks it against the plan, as it may have changed since.
            // Each closure writes only element i of `copied`, so copies that run at once do not
            // share one.
            c.write = [copied, i, from = *folder / Path(f.from), expected = f.bytes,
                       later = f.hashedOnCopy](layer::platform::ByteSink& out) {
                layer::platform::InFile in(from);
                if (!in.IsOpen()) return false;
                layer::platform::HashingSink hashed(out);
                if (!in.CopyRangeTo(hashed, 0, in.Size())) return false;
                return KeepCopied(hashed.Result(), expected, later, (*copied)[i]);
            };
        } else {
            const std::size_t ordinal = plan.ordinals[i];
            c.write = [cursor, copied, i, ordinal, from = f.from, expected = f.bytes,
                       later = f.hashedOnCopy](layer::platform::ByteSink& out) {
                Fingerprint bytes;
                // If the copy or the check fails, the element stays absent, and the record below
                // refuses to be written.
                return cursor->Copy(ordinal, from, out, bytes) && KeepCopied(bytes, expected, later, (*copied)[i]);
            };
        }
        options.files.push_back(std::move(c));
    }
    // What the package replaces, kept byte for byte for its removal.
    for (const PackageFile& f : plan.files)
        if (f.Collides())
            options.files.push_back({ReplacedFile(plan.name, f.file),
                                     CopyOf(ResolvePath(paths.gameFolder + f.file), f.before), /*independent=*/true});
    AddedPackage added;
    added.name = plan.name;
    added.source = plan.source;
    added.time = layer::journal::UtcNow();
    // One above the highest number in use: after packages 1 and 4 the next is 5, so a gap left by
    // a removal is not filled and the order stays that of adding.
    for (const AddedPackage& p : ReadPackages(paths)) added.order = std::max(added.order, p.order);
    ++added.order;
    // The plan's fingerprints for now; a file not read in the plan has no true hash until its copy
    // has run.
    for (const PackageFile& f : plan.files) added.files.push_back({f.file, f.bytes, f.before});
    for (const SceneryEntry& e : plan.entries) added.entries.push_back(e.id);
    added.folders = plan.foldersMade;
    // Written after every file of the package: each as its copy hashed it.
    options.files.push_back({RecordFile(plan.name), [added, copied](layer::platform::ByteSink& out) mutable {
                                 // Works on the closure's own copy of `added`, hence `mutable`.
                                 // Building the text before the batch would record the 0 that
                                 // stood in for unread hashes.
                                 for (std::size_t i = 0; i < added.files.size(); ++i) {
                                     if (!(*copied)[i].present) return false;
                                     added.files[i].bytes = (*copied)[i];
                                 }
                                 return out.Write(RecordText(added));
                             }});
    std::vector<layer::LayerChange> changes;
    for (const SceneryEntry& e : install) changes.push_back(ToLayerChange(e, true));
    return layer::RunBatch(paths.gameFolder, changes, options);
}

// ---------------------------------------------------------- list, remove

std::function<std::string(const std::string& id)> PackageRecords(const GamePaths& paths) {
    // A picture of the records at this call: packages added or removed later do not show in the
    // returned function.
    auto byId = std::make_shared<std::unordered_map<std::string, std::string>>();
    for (const AddedPackage& p : ReadPackages(paths))  // in the order added: the last one wins
        if (p.problem.empty())
            for (const std::string& id : p.entries) (*byId)[id] = p.name;
    return [byId](const std::string& id) {
        const auto found = byId->find(id);
        return found == byId->end() ? std::string() : found->second;
    };
}

// Returns damaged records too, with `problem` set, so callers can show them or refuse to go on. No
// packages folder means an empty list.
std::vector<AddedPackage> ReadPackages(const GamePaths& paths) {
    std::vector<AddedPackage> packages;
    const Path folder = PackagesFolder(paths);
    if (KindAt(folder) != EntryKind::Folder) return packages;
    std::vector<Path> records;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The eight characters of ".package" and at least one before them; the NAME.replaced
        // folders beside the records do not match.
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".package") == 0) records.push_back(it->path());
    }
    // Together with the stable sort below this gives records of equal order a fixed sequence,
    // whatever order the folder lists them in.
    std::sort(records.begin(), records.end());
    for (const Path& p : records) {
        std::string problem;
        auto text = layer::journal::ReadOwn(p, problem);
        AddedPackage added = text ? ParseRecord(*text) : AddedPackage{};
        if (!text) added.problem = problem.empty() ? "cannot be read" : problem;
        if (!added.problem.empty()) {
            // The name in a damaged record cannot be relied on, so the file's own name stands in
            // for it, and the path goes before the problem.
            added.problem = p.string() + ": " + added.problem;
            added.name = p.stem().string();
        }
        packages.push_back(std::move(added));
    }
    std::stable_sort(packages.begin(), packages.end(),
                     [](const AddedPackage& a, const AddedPackage& b) { return a.order < b.order; });
    return packages;
}

// Answers in the order of `ids`, one for one. A row in the layer index or a record in the tile
// library is enough, so an entry that is only half there counts as installed.
std::vector<bool> InstalledIds(const GamePaths& paths, const std::vector<std::string>& ids) {
    const auto rows = ReadLayerIndexIds(ResolvePath(paths.layerIndex));
    const auto records = FindInstalledFacilities(ResolvePath(paths.tileLibrary), ids);
    std::vector<bool> installed;
    for (const std::string& id : ids) installed.push_back(rows.count(id) > 0 || records.count(id) > 0);
    return installed;
}

// Plans the whole removal first and returns with an error where something does not fit, then runs
// one batch and last clears empty folders. Files and entries it leaves alone are explained in
// `kept`.
PackageRemoval RemovePackage(const GamePaths& paths, const std::string& name, bool force,
                             const std::function<void(const layer::BatchProgress&)>& progress) {
    PackageRemoval removal;
    // Taken before the records are read, since all that follows is worked out from them.
    layer::GameFolderLock lock(paths.gameFolder);
    if (!lock.Held()) {
        removal.result.status = lock.status();
        return removal;
    }
    const std::vector<AddedPackage> packages = ReadPackages(paths);
    // Points into `packages`, which stays unchanged below; the loop further down also finds its
    // place by comparing addresses.
    const AddedPackage* package = nullptr;
    for (const AddedPackage& p : packages)
        if (p.name == name) package = &p;
    if (!package) {
        removal.result.status = Status::Error(ErrorCode::NotFound, PackagesFolder(paths).string(),
                                              "no package named " + name + " is added; nothing was changed");
        return removal;
    }
    // A damaged record may list only some of the files, so nothing is removed on its word.
    if (!package->problem.empty()) {
        removal.result.status = Status::Error(ErrorCode::Malformed, package->problem, "nothing was changed");
        return removal;
    }
    // A file the next package added after it carries too stays with that
    // package: its record takes over what this one found there.
    std::map<std::string, std::size_t> others;  // lower-cased file -> index in `packages`
    bool later = false;
    for (std::size_t i = 0; i < packages.size(); ++i) {
        const AddedPackage& p = packages[i];
        if (&p == package) {
            later = true;
            continue;
        }
        if (!later || !p.problem.empty()) continue;
        // emplace keeps the first index, so of several later packages the one added next after
        // this one becomes the heir.
        for (const AddedPackage::File& f : p.files) others.emplace(Lower(f.file), i);
    }
    std::map<std::size_t, AddedPackage> heirs;  // the later packages whose records change
    // Its installed entries, from its catalogue files as they are now.
    EntryTable table;
    for (const AddedPackage::File& f : package->files)
        if (IsCatalogue(f.file))
            LoadCatalogueFile(ResolvePath(paths.gameFolder + f.file), f.file.substr(f.file.find('/') + 1), {true, false},
                              table);
    // Only IDs that both the record and today's catalogue file hold: an entry someone added to the
    // file since is not taken out of the layer.
    std::vector<std::string> ids;
    for (std::size_t r = 0; r < table.Count(); ++r)
        if (std::find(package->entries.begin(), package->entries.end(), table.Row(r).id) != package->entries.end())
            ids.push_back(table.Row(r).id);
    const std::vector<bool> installed = InstalledIds(paths, ids);
    std::vector<layer::LayerChange> changes;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (!installed[i]) continue;
        // Ends without a bound of its own because each ID was taken from this very table.
        std::size_t row = 0;
        while (table.Row(row).id != ids[i]) ++row;
        const SceneryEntry& e = table.Row(row);
        if (auto clash = IndexRowElsewhere(paths, e)) {
            removal.kept.push_back(e.id + ": not taken out of the layer, its ID has a row at another place (" +
                                   *clash + ")");
            continue;
        }
        changes.push_back(ToLayerChange(e, false));
        removal.entries.push_back(e.id);
    }

    layer::BatchOptions options;
    options.kind = "package-remove";
    options.makeBackups = !changes.empty();
    options.progress = progress;
    for (const AddedPackage::File& f : package->files) {
        const Path target = ResolvePath(paths.gameFolder + f.file);
        const Fingerprint now = KindAt(target) == EntryKind::File ? layer::platform::FingerprintOf(target) : Fingerprint{};
        // Say the game had v0, this package wrote v1 and the heir v2. The heir found v1; from now
        // on its record says v0, its kept copy becomes v0, and v2 stays in place. Removing the
        // heir later brings v0 back.
        if (auto o = others.find(Lower(f.file)); o != others.end()) {
            const AddedPackage& heir = packages[o->second];
            // The record is copied at the first shared file only; later files change that same
            // copy, and it is written once below.
            auto [it, fresh] = heirs.emplace(o->second, heir);
            for (AddedPackage::File& h : it->second.files) {
                if (Lower(h.file) != Lower(f.file)) continue;
                // What this package found there is the heir's to put back now.
                if (h.before == f.before) continue;
                // Whether the heir has a kept copy of its own: it found a file there, and one that
                // differs from what it wrote.
                const bool heirKept = h.before.present && !(h.before == h.bytes);
                if (f.before.present && !(f.before == h.bytes)) {
                    const Path mine = ResolvePath(paths.gameFolder + ReplacedFile(package->name, f.file));
                    options.files.push_back({ReplacedFile(heir.name, h.file), CopyOf(mine, f.before)});
                } else if (heirKept) {
                    // A change without a writer takes the file away. The heir has nothing to put
                    // back now: either nothing stood there at first, or the same bytes it carries.
                    options.files.push_back({ReplacedFile(heir.name, h.file), {}});
                }
                h.before = f.before;
            }
            removal.kept.push_back(f.file + ": kept, the package " + heir.name + " carries it too");
            continue;
        }
        if (!(now == f.bytes) && !force) {
            removal.kept.push_back(f.file + ": kept, it changed since the package copied it (--force removes it)");
            continue;
        }
        if (f.before.present && f.before == f.bytes) continue;  // the package found it as it is
        // Left without a writer the file is deleted, which is right where the package found
        // nothing; an earlier version is put back instead.
        layer::FileChange c;
        c.file = f.file;
        if (f.before.present) {
            const Path kept = ResolvePath(paths.gameFolder + ReplacedFile(package->name, f.file));
            // Looked at before the batch starts, so a lost original stops the removal while
            // everything still stands. CopyOf compares the bytes again as it copies them.
            if (!(layer::platform::FingerprintOf(kept) == f.before)) {
                removal.result.status =
                    Status::Error(ErrorCode::NotFound, kept.string(),
                                  "the version " + f.file + " had before the package is missing or changed; "
                                  "nothing was changed");
                return removal;
            }
            c.write = CopyOf(kept, f.before);
        }
        options.files.push_back(std::move(c));
    }
    // Listed behind the changes above, since some of them read these kept copies to restore a file
    // or to fill the heir's own copy.
    for (const AddedPackage::File& f : package->files)
        if (f.before.present && !(f.before == f.bytes)) options.files.push_back({ReplacedFile(package->name, f.file), {}});
    options.files.push_back({RecordFile(package->name), {}});
    for (auto& [index, heir] : heirs) {
        // The folders this one made hold the heir's files now.
        for (const std::string& folder : package->folders)
            if (std::find(heir.folders.begin(), heir.folders.end(), folder) == heir.folders.end())
                heir.folders.push_back(folder);
        // Made only now, when all shared files and folders have been worked into the heir.
        const std::string text = RecordText(heir);
        options.files.push_back({RecordFile(heir.name), [text](layer::platform::ByteSink& out) { return out.Write(text); }});
    }
    removal.result = layer::RunBatch(paths.gameFolder, changes, options);
    if (!removal.result.status.ok()) return removal;
    // The folders it made go where they are empty now, deepest first.
    std::vector<std::string> folders = package->folders;
    // A parent sorts before its children, so the reverse order takes "models/trees" before
    // "models", which may be empty only after that.
    std::sort(folders.rbegin(), folders.rend());
    const Path replaced = ResolvePath(paths.gameFolder + "Quarvel/Packages/" + package->name + ".replaced");
    std::vector<Path> empties;
    if (KindAt(replaced) == EntryKind::Folder) {
        std::error_code ec;
        // Collected first and removed afterwards, so the walk does not run over folders that
        // vanish under it.
        for (fs::recursive_directory_iterator it(replaced, ec), end; !ec && it != end; it.increment(ec))
            if (it->is_directory(ec)) empties.push_back(it->path());
        std::sort(empties.rbegin(), empties.rend());
        // Behind its own subfolders, as it can be empty only when they are gone.
        empties.push_back(replaced);
    }
    for (const std::string& folder : folders) empties.push_back(ResolvePath(paths.gameFolder + folder));
    empties.push_back(PackagesFolder(paths));  // ours: it goes with the last package
    for (const Path& p : empties) {
        std::error_code ec;
        // A folder that holds anything stays, and one that cannot be read or removed is left
        // without an error: the batch is done by then and its result stands.
        if (KindAt(p) == EntryKind::Folder && fs::is_empty(p, ec)) fs::remove(p, ec);
    }
    return removal;
}

// Names as the records spell them, relative to the game folder. A file that two packages carry
// appears twice, and damaged records give the files read before the fault.
std::vector<std::string> PackagedFileNames(const fs::path& gameFolder) {
    GamePaths paths = GamePaths::From("", layer::platform::PathText(gameFolder));
    std::vector<std::string> names;
    for (const AddedPackage& p : ReadPackages(paths))
        for (const AddedPackage::File& f : p.files) names.push_back(f.file);
    return names;
}

// The same files as full paths in the folder's present spelling; they need not exist any more.
std::vector<fs::path> PackagedFiles(const fs::path& gameFolder) {
    GamePaths paths = GamePaths::From("", layer::platform::PathText(gameFolder));
    std::vector<fs::path> files;
    for (const AddedPackage& p : ReadPackages(paths))
        for (const AddedPackage::File& f : p.files) files.push_back(ResolvePath(paths.gameFolder + f.file));
    return files;
}

}  // namespace quarvel
