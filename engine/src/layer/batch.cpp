// Installs and removals as one transaction: every entry of a batch is checked
// and planned in memory on the three files' contents, and the files that
// change are written once, through the journal.
#include <algorithm>
#include <array>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_set>

#include "layer/fac_record.h"
#include "layer/facility.h"
#include "layer/facility_record.h"
#include "layer/folder_reader.h"
#include "layer/gob_tile.h"
#include "layer/journal.h"
#include "layer/layer_index.h"
#include "layer/library_maintenance.h"
#include "layer/library_plan.h"
#include "layer/qc_locations.h"
#include "layer/transaction.h"
#include "layer/values.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace layer {
namespace {

using namespace journal;

// Returns nothing for a file that is missing, cannot be opened or comes up short; RunBatch then
// leaves that part of the plan empty, and entries that need it are refused.
std::optional<std::string> ReadWhole(const Path& path) {
    if (platform::KindAt(path) == platform::EntryKind::Missing) return std::nullopt;
    platform::InFile in(path);
    if (!in.IsOpen()) return std::nullopt;
    std::string text;
    // Reserved in one piece, so that the resize below neither moves the text nor discards the
    // memory just prepared.
    text.reserve(static_cast<std::size_t>(in.Size()));
    platform::PopulateMemory(text.data(), text.capacity());
    text.resize(static_cast<std::size_t>(in.Size()));
    if (in.ReadAt(0, text.data(), text.size()) != text.size()) return std::nullopt;
    return text;
}

bool Exists(const Path& p) { return platform::KindAt(p) != platform::EntryKind::Missing; }

// Whether ReadWhole would find the file there to read.
bool Opens(const Path& path) {
    return platform::KindAt(path) != platform::EntryKind::Missing && platform::InFile(path).IsOpen();
}

// Whether the one-time backups are all made (MakeBackups would make none).
bool BackupsMade(const Folder& f) {
    for (int k = 0; k < kRoles; ++k)
        if (!Exists(f.Backup(k)) && Exists(f.files[k])) return false;
    return true;
}

// The fingerprint of bytes held in memory, as FingerprintOf takes a file's.
Fingerprint FingerprintOfBytes(std::string_view bytes) {
    // The hash needs a sink to pass bytes on to; this one drops them, as only the fingerprint is
    // wanted.
    platform::NullSink none;
    platform::HashingSink hash(none);
    hash.Write(bytes);
    return hash.Result();
}

// ------------------------------------------------------------ the plan

bool BadText(std::string_view v) {
    // The length 3 is given explicitly, because a view made from the bare literal would end before
    // the zero and let it through.
    return v.size() > kMaxFacValue || v.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// `definitions`: whether each facility's definition opens, asked once per facility.
Status Validate(const Folder& f, const LayerChange& e, const BatchOptions& options,
                std::map<std::string, bool>& definitions) {
    // Starts each reason with the entry's ID, so that the refusals of a large batch can be told
    // apart.
    auto refuse = [&](const std::string& reason) {
        return Status::Error(ErrorCode::Invalid, "", (e.id.empty() ? std::string("an entry") : e.id) + ": " + reason);
    };
    if (!IsUsableId(e.id)) return refuse("the ID is empty or unusable");
    const std::pair<const char*, const std::string*> texts[] = {
        {"country", &e.country}, {"town", &e.town}, {"name", &e.name},
        {"ID", &e.id},           {"facility", &e.facility}, {"theatre", &e.theatre}};
    for (const auto& [field, value] : texts) {
        if (BadText(*value))
            return refuse(std::string("the ") + field + " \"" + *value +
                          "\" is longer than 30 characters or holds a line break");
        // Only entries that get an index row are held to this. The theatre is exempt because it is
        // not among the values passed to the row.
        if (e.globalLayer != 0 && std::string_view(field) != "theatre" && HasComma(*value))
            return refuse(std::string("the ") + field + " \"" + *value +
                          "\" holds a comma, which the layer index row cannot");
    }
    if (e.facility.empty()) return refuse("the facility is empty");
    // Must come before the range tests: every comparison with NaN is false, so NaN would pass both
    // of them.
    if (!AllFinite({e.latitude, e.longitude, e.heading}))
        return refuse("the latitude, longitude and heading must be finite numbers");
    if (e.latitude < -90 || e.latitude > 90)
        return refuse(platform::FormatC("the latitude %g lies outside -90 to 90", e.latitude));
    if (e.longitude < -180 || e.longitude > 180)
        return refuse(platform::FormatC("the longitude %g lies outside -180 to 180", e.longitude));
    // Removals are not checked, so an airbase can still be taken out after its facility definition
    // is gone.
    if (options.checkFacilities && e.kind == LayerChange::Kind::Install) {
        // emplace keeps an answer that is already there and reports added only the first time.
        // Fifty entries of one facility thus open its definition once.
        auto [known, added] = definitions.emplace(e.facility, false);
        if (added) known->second = platform::InFile(platform::ResolvePath(f.game + "facilities\\" + e.facility + ".xml")).IsOpen();
        if (!known->second) {
            const Path xml = platform::ResolvePath(f.game + "facilities\\" + e.facility + ".xml");
            return Status::Error(ErrorCode::NotFound, xml.string(),
                                 e.id + ": its facility " + e.facility + " is not installed (no definition)");
        }
    }
    return Status::Ok();
}

std::string Plural(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The batch worked out in memory on the three files' contents.
class Planner {
public:
    // Scan must run once before the first Plan. The Plan calls then build on one another: each
    // entry sees the tiles, rows and lines as the entries before it left them. The folder and the
    // library plan are held by reference and must outlive the planner.
    Planner(const Folder& f, LibraryPlan& lib) : f_(f), lib_(lib) {}

    std::optional<LayerIndexEdit> index;  // nothing when the file is missing
    std::optional<QuickCombatEdit> qc;    // nothing when the file is missing
    // The text as it was read. RunBatch compares the planned text with it to see whether the list
    // changed, and takes the old fingerprint from it.
    std::string qcBefore;

    // Finds every record of the batch's IDs in the library's facility tiles.
    void Scan(const std::vector<LayerChange>& batch) {
        // Filled before any record is read, because only records of these IDs are noted.
        for (const LayerChange& e : batch) ids_.insert(e.id);
        std::vector<DirectoryEntry> tiles;
        for (const DirectoryEntry& e : lib_.Directory())
            if (IsFacilityTileName(e.Name())) tiles.push_back(e);
        std::stable_sort(tiles.begin(), tiles.end(), [](const DirectoryEntry& a, const DirectoryEntry& b) {
            return a.dataOffset < b.dataOffset;
        });
        // The tiles lie mostly side by side: their data is read in windows of
        // neighbours (never the gobs between far-apart tiles), a read each.
        platform::InFile& in = lib_.File().File();
        const std::uint64_t size = in.Size();
        // Cut off at the file's end, so that a tile whose entry claims more data does not stretch
        // the window beyond the file.
        auto endOf = [&](const DirectoryEntry& t) {
            return std::min<std::uint64_t>(std::uint64_t{t.dataOffset} + t.dataSize, size);
        };
        std::string window;
        for (std::size_t first = 0; first < tiles.size();) {
            const std::uint64_t from = tiles[first].dataOffset;
            // For a tile that starts beyond the end of the file, endOf lies before from; without
            // the max, to - from would wrap to a huge length.
            std::uint64_t to = std::max(from, endOf(tiles[first]));
            std::size_t last = first + 1;
            for (; last < tiles.size(); ++last) {
                const std::uint64_t next = tiles[last].dataOffset;
                // With a window that ends at 3000, a tile at 5000 joins it, while one at 8000 lies
                // beyond 3000 + 4096 = 7096 and starts the next window. The size limit is tested
                // only for tiles being added, so a single larger tile still gets a window of its
                // own.
                if (next > to + kWindowGap || std::max(to, endOf(tiles[last])) - from > kWindowMax) break;
                to = std::max(to, endOf(tiles[last]));
            }
            window.resize(static_cast<std::size_t>(to - from));
            // When the window cannot be read in full, its tiles are read from the file one by one
            // instead.
            const bool read = in.ReadAt(from, window.data(), window.size()) == window.size();
            for (std::size_t i = first; i < last; ++i) {
                const DirectoryEntry& tile = tiles[i];
                auto record = [&](const StoredFacility& r) {
                    if (ids_.count(r.id)) Found(r.id, std::string(tile.Name()));
                    return true;
                };
                if (read)
                    ForEachFacilityRecord(window, from, tile, record);
                else
                    ForEachFacilityRecord(in, tile, record);
            }
            first = last;
        }
    }

    // Whether the layer index and the quick-combat list opened when looked
    // at, before they are read for the texts' part of the plan.
    bool indexThere = false, qcThere = false;

    // The entry's part in the library, planned for every entry before any
    // entry's part in the two texts: the new library can be written while
    // the texts are read and planned.
    Status PlanLibrary(const LayerChange& e, ChangeReport& report) {
        report.id = e.id;
        report.kind = e.kind;
        return e.kind == LayerChange::Kind::Install ? InstallInLibrary(e, report) : RemoveFromLibrary(e, report);
    }
    // The entry's part in the quick-combat list and the layer index, after
    // the texts were read (`index` and `qc`).
    Status PlanTexts(const LayerChange& e, ChangeReport& report) {
        return e.kind == LayerChange::Kind::Install ? InstallInTexts(e, report) : RemoveFromTexts(e, report);
    }

private:
    Status Refuse(int role, const std::string& id, const std::string& reason) {
        return Status::Error(ErrorCode::Conflict, f_.files[role].string(), id + ": " + reason);
    }

    // The tile's gob as the plan has it now, fetched from the library on first use and nothing
    // when none was obtained. Callers store their new version through the returned reference. It
    // stays valid while other tiles are added, because a std::map does not move its elements.
    std::optional<std::string>& Image(const std::string& tile) {
        auto it = images_.find(tile);
        if (it == images_.end()) it = images_.emplace(tile, lib_.GobImage(tile)).first;
        return it->second;
    }

    // The records of the batch's IDs in `tile`, again after it changed.
    void Rescan(const std::string& tile) {
        // The tile is first struck from the lists of the IDs it was noted for; otherwise each
        // rescan would count its records again. idsIn_ names those IDs, so the other lists need
        // not be searched.
        if (auto held = idsIn_.find(tile); held != idsIn_.end()) {
            for (const std::string& id : held->second) {
                std::vector<std::string>& tiles = where_[id];
                tiles.erase(std::remove(tiles.begin(), tiles.end(), tile), tiles.end());
            }
            idsIn_.erase(held);
        }
        if (!Image(tile)) return;
        ForEachRecordInGob(*Image(tile), [&](const StoredFacility& r) {
            if (ids_.count(r.id)) Found(r.id, tile);
            return true;
        });
    }

    // A record of `id` in `tile`.
    void Found(const std::string& id, const std::string& tile) {
        // A tile is listed once per record: two records of an ID in one tile list it twice.
        // Install relies on this to notice duplicates.
        where_[id].push_back(tile);
        idsIn_[tile].insert(id);
    }

    // Takes every record of `id` out of the library: the number taken out.
    std::optional<int> CutAll(const std::string& id, std::set<std::string>& from) {
        int cut = 0;
        // A copy, because Rescan changes where_[id] during the loop. Sorting and unique leave each
        // tile once: B, A, B becomes A, B.
        std::vector<std::string> tiles = where_[id];
        std::sort(tiles.begin(), tiles.end());
        tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
        for (const std::string& tile : tiles) {
            std::optional<std::string>& image = Image(tile);
            if (!image) return std::nullopt;
            // The cuts are made on a copy, so the cached image changes only after the library plan
            // has accepted the new version.
            std::string next = *image;
            // Repeats until a call takes nothing out: a tile with two records of the ID needs
            // three calls and adds 2 to the count.
            for (bool taken = true; taken;) {
                if (!CutRecordFromGob(next, id, taken)) return std::nullopt;
                cut += taken ? 1 : 0;
            }
            if (!lib_.Replace(tile, next)) return std::nullopt;
            image = std::move(next);
            from.insert(tile);
            // Must follow the assignment to image, since Rescan reads the tile through the same
            // cache.
            Rescan(tile);
        }
        return cut;
    }

    Status InstallInLibrary(const LayerChange& e, ChangeReport& report) {
        const std::string tile = FacilityTileName(e.latitude, e.longitude);
        const std::vector<std::string>& found = where_[e.id];
        if (!(found.size() == 1 && found[0] == tile)) {
            std::set<std::string> from;
            auto cut = CutAll(e.id, from);
            if (!cut) return Refuse(kLibrary, e.id, "a tile holding its records cannot be rewritten");
            std::optional<std::string>& image = Image(tile);
            const bool existing = image.has_value();
            std::string next;
            if (existing) {
                next = *image;
            } else {
                platform::MemorySink empty;
                WriteGobFile(empty, tile, EmptyFacilityTileData());
                next = std::move(empty.bytes);
            }
            if (!InsertRecordInGob(next, e.facility, e.id, e.latitude, e.longitude, e.elevationMetres,
                                   e.heading) ||
                !lib_.Replace(existing ? std::optional<std::string_view>(tile) : std::nullopt, next))
                return Refuse(kLibrary, e.id, "its facility tile " + tile + " cannot take the record");
            image = std::move(next);
            Rescan(tile);
            std::string line = std::string(kRoleFile[kLibrary]) + ": facility record added to tile " + tile +
                               (existing ? "" : " (a new tile)");
            if (*cut > 0) line += " after " + Plural(*cut, "stray record", "stray records") + " of the ID were taken out";
            report.changes.push_back(line);
        }
        return Status::Ok();
    }

    Status InstallInTexts(const LayerChange& e, ChangeReport& report) {
        if (e.quickCombat != 0) {
            if (!qc) return Refuse(kQuickCombat, e.id, "the quick-combat list is missing");
            if (qc->AirbaseLines(e.id) == 0) {
                if (Status s = qc->Add(e.country, e.town, e.id, e.theatre, e.latitude, e.longitude);
                    !s)
                    return Refuse(kQuickCombat, e.id, "the quick-combat list cannot take its line (" + s.reason() + ")");
                report.changes.push_back(std::string(kRoleFile[kQuickCombat]) + ": Airbase line added to the city \"" +
                                         e.town + "\" of \"" + e.country + "\"");
            }
        }
        if (e.globalLayer != 0) {
            if (!index) return Refuse(kIndex, e.id, "the layer index is missing");
            const int rows = index->Rows(e.id);
            if (rows != 1) {
                if (!index->Add(e.facility, e.country, e.town, e.name, e.id, e.latitude, e.longitude,
                                e.elevationMetres, e.heading))
                    return Refuse(kIndex, e.id, "its row cannot be written");
                report.changes.push_back(std::string(kRoleFile[kIndex]) + ": row added" +
                                         (rows > 1 ? " in place of its " + std::to_string(rows) + " rows" : ""));
            }
        }
        return Status::Ok();
    }

    Status RemoveFromLibrary(const LayerChange& e, ChangeReport& report) {
        // The files the entry's switches name must be there to be searched.
        if (e.quickCombat != 0 && !qcThere) return Refuse(kQuickCombat, e.id, "the quick-combat list is missing");
        if (e.globalLayer != 0 && !indexThere) return Refuse(kIndex, e.id, "the layer index is missing");
        std::set<std::string> from;
        auto cut = CutAll(e.id, from);
        if (!cut) return Refuse(kLibrary, e.id, "a tile holding its records cannot be rewritten");
        if (*cut > 0) {
            std::string tiles;
            for (const std::string& t : from) tiles += (tiles.empty() ? "" : ", ") + t;
            report.changes.push_back(std::string(kRoleFile[kLibrary]) + ": " +
                                     Plural(*cut, "facility record", "facility records") + " taken out of " + tiles);
        }
        return Status::Ok();
    }

    Status RemoveFromTexts(const LayerChange& e, ChangeReport& report) {
        // As looked at for the library's part (a file that went since is missing).
        if (e.quickCombat != 0 && !qc) return Refuse(kQuickCombat, e.id, "the quick-combat list is missing");
        if (e.globalLayer != 0 && !index) return Refuse(kIndex, e.id, "the layer index is missing");
        if (qc) {
            const int lines = qc->AirbaseLines(e.id);
            if (lines > 0) {
                Status s = qc->RemoveLocation(e.town, e.id);
                if (s) s = qc->RemoveAirbase(e.id);
                if (s) s = qc->RemoveCountry(e.country);
                if (!s) return Refuse(kQuickCombat, e.id, "its lines cannot be taken out (" + s.reason() + ")");
                report.changes.push_back(std::string(kRoleFile[kQuickCombat]) + ": " +
                                         Plural(lines, "Airbase line", "Airbase lines") + " taken out");
            }
        }
        if (index) {
            const int rows = index->Rows(e.id);
            if (rows > 0) {
                if (!index->Remove(e.id))
                    return Refuse(kIndex, e.id, "its rows cannot be taken out");
                report.changes.push_back(std::string(kRoleFile[kIndex]) + ": " + Plural(rows, "row", "rows") +
                                         " taken out");
            }
        }
        return Status::Ok();
    }

    // Facility tiles whose data lie at most this far apart are read together,
    // up to this much at a time.
    static constexpr std::uint64_t kWindowGap = 4096, kWindowMax = 128 << 10;

    const Folder& f_;
    LibraryPlan& lib_;
    std::unordered_set<std::string> ids_;
    std::map<std::string, std::vector<std::string>> where_;  // ID -> tile of each record
    std::map<std::string, std::set<std::string>> idsIn_;     // tile -> the IDs where_ lists it for
    std::map<std::string, std::optional<std::string>> images_;
};

// A batch with both kinds is called "batch". An empty one comes out as "remove", unless
// options.kind gives the name.
std::string KindOf(const std::vector<LayerChange>& batch) {
    bool installs = false, removals = false;
    for (const LayerChange& e : batch) (e.kind == LayerChange::Kind::Install ? installs : removals) = true;
    return installs && removals ? "batch" : installs ? "install" : "remove";
}

}  // namespace

// Printing with %f and parsing again rounds the values to six decimals, so 51.12345678 becomes
// 51.123457. An empty theatre becomes the default one.
LayerChange ChangeFromRecord(const Airbase& v, LayerChange::Kind kind) {
    using platform::FormatC;
    using platform::ParseDouble;
    LayerChange c{v, kind};
    if (c.theatre.empty()) c.theatre = kDefaultTheatre;
    c.latitude = ParseDouble(FormatC("%f", v.latitude).c_str());
    c.longitude = ParseDouble(FormatC("%f", v.longitude).c_str());
    // Only whole feet count for the metres: 328.9 is read as 328 before the conversion, while
    // elevationFeet below keeps its fraction.
    c.elevationMetres = FeetToMetres(platform::ParseInt(FormatC("%f", v.elevationFeet).c_str()));
    c.heading = ParseDouble(FormatC("%f", v.heading).c_str());
    c.elevationFeet = ParseDouble(FormatC("%f", v.elevationFeet).c_str());
    return c;
}

// --------------------------------------------------------------- a batch

BatchResult RunBatch(std::string_view gameFolder, const std::vector<LayerChange>& batch,
                     const BatchOptions& options) {
    BatchResult result;
    // A dry run only reads: it holds the lock shared, as every reader does.
    std::optional<FolderReader> reader;
    std::optional<GameFolderLock> lock;
    if (options.dryRun) reader.emplace(gameFolder); else lock.emplace(gameFolder);
    if (const Status& held = reader ? reader->status() : lock->status(); !held.ok()) {
        result.status = held;
        return result;
    }
    const Folder f = Locate(gameFolder);
    std::map<std::string, bool> definitions;
    for (const LayerChange& e : batch) {
        Status v = Validate(f, e, options, definitions);
        if (!v.ok()) result.refusals.push_back(v);
    }
    LibraryPlan lib;
    // A batch without entries changes nothing of the library: it is only
    // checked whole (as a plan's opening checks it), never planned on.
    if (!(batch.empty() ? LibraryFile().Open(f.files[kLibrary]) : lib.Open(f.files[kLibrary]))) {
        result.status = Status::Error(Exists(f.files[kLibrary]) ? ErrorCode::Malformed : ErrorCode::NotFound,
                                      f.files[kLibrary].string(),
                                      Exists(f.files[kLibrary]) ? "the tile library is malformed; nothing was changed"
                                                                : "the tile library is missing; nothing was changed");
        return result;
    }
    Planner plan(f, lib);
    // A batch without entries (a transaction of other files alone) changes
    // none of the three files: the layer index and the quick-combat list are
    // not read for it, nor the library's facility tiles searched.
    auto readTexts = [&] {
        if (std::optional<std::string> text = ReadWhole(f.files[kIndex])) plan.index.emplace(std::move(*text));
        if (std::optional<std::string> text = ReadWhole(f.files[kQuickCombat])) {
            plan.qcBefore = *text;
            plan.qc.emplace(std::move(*text));
        }
    };
    // Each entry's part in the library first, then each one's part in the
    // texts; an entry refused in the library has no part in the texts.
    std::vector<Status> verdicts(batch.size());
    if (result.refusals.empty() && !batch.empty()) {
        plan.indexThere = Opens(f.files[kIndex]);
        plan.qcThere = Opens(f.files[kQuickCombat]);
        plan.Scan(batch);
        const int entries = static_cast<int>(batch.size());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (options.progress) options.progress({static_cast<int>(i) + 1, entries, {}});
            ChangeReport report;
            verdicts[i] = plan.PlanLibrary(batch[i], report);
            result.entries.push_back(std::move(report));
        }
    }
    const bool libraryRefused =
        !result.refusals.empty() || std::any_of(verdicts.begin(), verdicts.end(), [](const Status& v) { return !v.ok(); });
    // The fingerprint our state records of each game file, where it still
    // holds; the library's is taken as the new version is written otherwise.
    std::array<std::optional<Fingerprint>, kRoles> recorded;
    for (int k = 0; k < kRoles; ++k) recorded[k] = RecordedFingerprint(f, k);
    // Asked once: the library's plan is not touched again while its new
    // version may be being written beside.
    const bool libraryChanged = lib.Changed();
    const bool hashAsCopied = libraryChanged && !recorded[kLibrary] && !platform::CurrentHeldWrites();
    // The new library, written and synced while the texts are read, planned
    // and written: on a thread of its own, unless a test watches the steps
    // (then in turn, below), or backups are still to be made first.
    struct StagedLibrary {
        std::optional<Fingerprint> staged;
        Fingerprint opened;
    };
    auto stageLibrary = [&f, &lib, hashAsCopied] {
        StagedLibrary s;
        if (journal::kFingerprintsWhileSyncing) {
            // The library's fingerprints, new and (where our state does not
            // know it) old, are read while its sync waits on the disk.
            s.staged = StageLarge(f, kLibrary, [&](platform::ByteSink& out) { return lib.WriteTo(out); },
                                  hashAsCopied ? &s.opened : nullptr);
        } else {
            platform::NullSink none;
            platform::HashingSink opened(none);
            s.staged = Stage(f, kLibrary, [&](platform::ByteSink& out) {
                return lib.WriteTo(out, hashAsCopied ? &opened : nullptr);
            });
            if (hashAsCopied) s.opened = opened.Result();
        }
        return s;
    };
    std::future<StagedLibrary> libraryBeside;
    if (!libraryRefused && !options.dryRun && libraryChanged && !platform::FileStepsObserved() &&
        (!options.makeBackups || BackupsMade(f))) {
        try {
            libraryBeside = std::async(std::launch::async, stageLibrary);
            if (options.progress)
                options.progress({static_cast<int>(batch.size()), static_cast<int>(batch.size()), kRoleFile[kLibrary]});
        } catch (const std::system_error&) {
            // no second thread: written in turn below
        }
    }
    // Every way out from here waits for that writing first; one before the
    // commit also takes away what it wrote.
    auto discard = [&] {
        if (libraryBeside.valid()) libraryBeside.wait();
        DiscardStaging(f);
    };
    if (!libraryRefused && !batch.empty()) {
        readTexts();
        for (std::size_t i = 0; i < batch.size(); ++i)
            if (verdicts[i].ok()) verdicts[i] = plan.PlanTexts(batch[i], result.entries[i]);
    }
    for (const Status& v : verdicts)
        if (!v.ok()) result.refusals.push_back(v);
    if (!result.refusals.empty()) {
        if (libraryBeside.valid()) discard();
        result.entries.clear();
        result.status = Status::Error(ErrorCode::Invalid, "",
                                      Plural(static_cast<int>(result.refusals.size()), "entry", "entries") +
                                          " refused; nothing was changed");
        return result;
    }
    const bool changed[kRoles] = {libraryChanged, plan.index && plan.index->Changed(),
                                  plan.qc && plan.qc->Text() != plan.qcBefore};
    if (options.dryRun || !(changed[0] || changed[1] || changed[2] || !options.files.empty())) return result;

    if (options.makeBackups) {
        result.status = journal::MakeBackups(f);
        if (!result.status.ok()) {
            if (libraryBeside.valid()) discard();
            return result;
        }
    }
    HistoryRecord r;
    r.number = NextNumber(f);
    r.kind = options.kind.empty() ? KindOf(batch) : options.kind;
    r.time = UtcNow();
    for (const LayerChange& e : batch)
        (e.kind == LayerChange::Kind::Install ? r.installed : r.removed).push_back(e.id);
    r.files.resize(kRoles);
    // The fingerprints of the files that do not change, where our state does
    // not know them, are read on a thread of their own while the others are
    // written; the journal is the first to need them.
    std::array<bool, kRoles> hashBeside{};
    std::future<std::array<Fingerprint, kRoles>> beside;
    // The texts were read whole under the lock: their fingerprints are taken
    // from those bytes, not from a second read.
    std::array<const std::string*, kRoles> readBefore{};
    if (!platform::CurrentHeldWrites()) {
        if (plan.index) readBefore[kIndex] = &plan.index->Before();
        if (plan.qc) readBefore[kQuickCombat] = &plan.qcBefore;
    }
    for (int k = 0; k < kRoles; ++k)
        hashBeside[k] = !changed[k] && !recorded[k] && !readBefore[k] && !platform::CurrentHeldWrites();
    if (hashBeside[0] || hashBeside[1] || hashBeside[2]) {
        try {
            beside = std::async(std::launch::async, [&f, hashBeside] {
                std::array<Fingerprint, kRoles> prints;
                for (int k = 0; k < kRoles; ++k)
                    if (hashBeside[k]) prints[k] = platform::FingerprintOf(f.files[k]);
                return prints;
            });
        } catch (const std::system_error&) {
            hashBeside = {};  // no thread: read in turn below
        }
    }
    for (int k = 0; k < kRoles; ++k) {
        FileVersion& v = r.files[k];
        v.file = kRoleFile[k];
        v.changed = changed[k];
        v.before = recorded[k]                                     ? *recorded[k]
                   : (k == kLibrary && hashAsCopied) || hashBeside[k] ? Fingerprint{}
                   : readBefore[k] ? FingerprintOfBytes(*readBefore[k])
                                   : platform::FingerprintOf(f.files[k]);
        v.after = v.before;
    }
    // Writes the new version of one of the three beside it (the library's
    // result, where it is being written beside, waited for); false, with
    // everything the transaction wrote taken away, when it cannot be.
    auto stage = [&](int k) {
        if (options.progress && !(k == kLibrary && libraryBeside.valid()))
            options.progress({static_cast<int>(batch.size()), static_cast<int>(batch.size()), kRoleFile[k]});
        std::optional<Fingerprint> staged;
        if (k == kLibrary) {
            const StagedLibrary s = libraryBeside.valid() ? libraryBeside.get() : stageLibrary();
            staged = s.staged;
            if (hashAsCopied) r.files[k].before = s.opened;
        } else if (k == kIndex) {
            staged = Stage(f, k, [&](platform::ByteSink& out) { return plan.index->WriteTo(out); });
        } else {
            staged = Stage(f, k, [&](platform::ByteSink& out) { return out.Write(plan.qc->Text()); });
        }
        if (!staged) {
            discard();
            result.status = Status::Error(ErrorCode::WriteFailed, f.Staging(k).string(),
                                          "the new version cannot be written; no game file was changed");
            return false;
        }
        r.files[k].after = *staged;
        return true;
    };
    // The library being written beside is waited for last, after every
    // other file of the transaction.
    for (int k = 0; k < kRoles; ++k)
        if (changed[k] && !(k == kLibrary && libraryBeside.valid()) && !stage(k)) return result;
    // The other files of the transaction wait beside their places too, made
    // durable by the commit with the rest.
    Unsynced staged;
    if (Status s = StageFiles(f, options.files, r, [&](const std::string& file) {
            if (options.progress)
                options.progress({static_cast<int>(batch.size()), static_cast<int>(batch.size()), file});
        }, &staged);
        !s.ok()) {
        discard();
        result.status = s;
        return result;
    }
    if (libraryBeside.valid() && !stage(kLibrary)) return result;
    if (beside.valid()) {
        const std::array<Fingerprint, kRoles> prints = beside.get();
        for (int k = 0; k < kRoles; ++k)
            if (hashBeside[k]) r.files[k].before = r.files[k].after = prints[k];
    }
    // The old library is read no more: closed, so that Windows lets the new one
    // take its name.
    lib.File().File().Close();
    result.status = Commit(f, r, staged);
    if (!result.status.ok()) return result;
    result.number = r.number;
    for (int k = 0; k < kRoles; ++k)
        if (changed[k]) result.changedFiles.push_back(kRoleFile[k]);
    for (std::size_t i = kRoles; i < r.files.size(); ++i)
        if (r.files[i].changed) result.changedFiles.push_back(r.files[i].file);
    return result;
}

}  // namespace layer
