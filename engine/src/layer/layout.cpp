/*
 * Converts between gobs, which hold objects at absolute latitudes and longitudes, and layouts,
 * text files with a reference point and offsets in meters from it. TextLines cuts the text into
 * lines, and LayoutReader turns them into objects one at a time and can go back to the first. That
 * matters because the conversions read their input twice, once to check and sum and once to write,
 * and commit the output only when the two passes agree. The extracting, inserting and merging
 * functions chain these conversions through work files, which they set up first and clear last.
 */
#include "layer/layout.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "layer/gob_tile.h"
#include "layer/text_fields.h"
#include "layer/tile_library.h"
#include "layer/workfiles.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace layer {
namespace {

// Whole degrees for "%d": the absolute value cut toward zero, kept in range.
int WholeDegrees(double absolute) {
    // The negated test also catches NaN, for which the comparison is false. Converting NaN or a
    // value past the range of int would be undefined behavior.
    if (!(absolute < 2147483647.0)) return std::isnan(absolute) ? 0 : 2147483647;
    return static_cast<int>(absolute);
}

// Degrees from a header's letter-and-degrees field and its minutes field.
double HeaderDegrees(const std::string& degreesField, const std::string& minutesField,
                     char negative) {
    // The first character is the hemisphere letter, so parsing starts at the second; an empty
    // field has no letter to skip and counts as 0.
    const double degrees =
        degreesField.empty() ? 0.0 : platform::ParseDouble(degreesField.c_str() + 1);
    double value = degrees + platform::ParseDouble(minutesField.c_str()) * (1.0 / 60);
    // The sign is applied after the minutes are added: S33 with 45 gives -(33 + 0.75) = -33.75,
    // while negating the degrees first would give -32.25.
    if (!degreesField.empty() && degreesField[0] == negative) value = -value;
    return value;
}

// A name that a layout line can hold and a gob record can store.
bool NameFitsLayout(const std::string& name) {
    // The explicit length 5 keeps the NUL in the set; without it the view would end before the
    // NUL.
    return !name.empty() && name.size() <= kMaxObjectName &&
           name.find_first_of(std::string_view(", \r\n\0", 5)) == std::string::npos;
}

// The data and the kGobDataOffset bytes before it must together fit 32 bits, so the later cast of
// the data size loses nothing.
constexpr std::uint64_t kMaxGobData = 0xFFFFFFFFull - kGobDataOffset;

// Writes a gob file of `name` holding every object of `layouts`, each
// measured from its own layout's reference point. Two passes: the first
// checks every name and sums the data size, the second writes.
Status WriteGobFromLayouts(const std::vector<LayoutReader*>& layouts, const std::string& name,
                           std::string_view gobPath) {
    const std::string shown = platform::ResolvePath(gobPath).string();
    std::uint64_t dataSize = 0;
    LayoutObject o;
    // This pass starts where the readers stand, without a Rewind, so callers must hand them over
    // at their first object.
    for (LayoutReader* layout : layouts) {
        while (layout->Next(o)) {
            if (!NameFitsLayout(o.name))
                return Status::Error(ErrorCode::Malformed, layout->Shown(),
                                     "the object name \"" + o.name +
                                         "\" is empty, longer than 63 characters or holds a comma, "
                                         "a blank or a line break");
            // A record takes 38 bytes besides its name, so a name of 10 characters adds 48. This
            // must agree with ObjectRecordSize, or the comparison after the second pass would
            // fail.
            dataSize += o.name.size() + 38;
        }
    }
    if (dataSize > kMaxGobData)
        return Status::Error(ErrorCode::Invalid, shown, "the gob's data would pass 4 GiB");

    platform::AtomicWriter out;
    auto writeFailed = [&] { return Status::Error(ErrorCode::WriteFailed, shown, "cannot be written"); };
    // The prefix stands ahead of the records and takes their total size, which is why the sizes
    // are summed beforehand.
    if (!out.Open(platform::ResolvePath(gobPath)) ||
        !WriteGobPrefix(out, name, static_cast<std::uint32_t>(dataSize)))
        return writeFailed();
    std::uint64_t written = 0;
    for (LayoutReader* layout : layouts) {
        if (!layout->Rewind())
            return Status::Error(ErrorCode::Unreadable, layout->Shown(), "cannot be read again");
        // A meter east spans more degrees the farther it lies from the equator, so the factor is
        // taken anew for each layout's reference latitude.
        const double degLonPerMeter = DegLonPerMeter(layout->RefLat());
        while (layout->Next(o)) {
            ObjectRecord r{o.name, layout->RefLat() + o.north * kDegLatPerMeter,
                           layout->RefLon() + o.east * degLonPerMeter, o.heading};
            if (!WriteObjectRecord(out, r)) return writeFailed();
            written += ObjectRecordSize(r);
        }
    }
    // The files were read twice; both passes must agree.
    if (written != dataSize)
        return Status::Error(ErrorCode::Drift, layouts.front()->Shown(), "changed while it was read");
    return out.Commit() ? Status::Ok() : writeFailed();
}

// True when the library holds a gob of exactly this name; nothing when the
// library cannot be read.
std::optional<bool> LibraryHolds(std::string_view libraryPath, const std::string& name) {
    LibraryFile lib;
    if (!lib.Open(platform::ResolvePath(libraryPath))) return std::nullopt;
    bool found = false;
    bool read = lib.ForEachEntry([&](std::uint32_t, const DirectoryEntry& e) {
        found = e.Name() == name;
        return !found;
    });
    // Stopping the walk at a match may also make ForEachEntry return false, so that counts as a
    // failure only when nothing was found.
    if (!read && !found) return std::nullopt;
    return found;
}

}  // namespace

std::string LayoutHeaderLine(double lat, double lon) {
    const char latLetter = lat < 0 ? 'S' : 'N';
    const char lonLetter = lon < 0 ? 'W' : 'E';
    lat = std::fabs(lat);
    lon = std::fabs(lon);
    // The signs are in the letters by now, so -33.75 gives S33 45.0000. Minutes can round up to
    // 60.0000, as for 33.9999999, and HeaderDegrees reads that back as 33 + 1 = 34.
    const int latDegrees = WholeDegrees(lat);
    const int lonDegrees = WholeDegrees(lon);
    return platform::FormatC("V1.0,%c%d %0.4f,%c%d %0.4f", latLetter, latDegrees,
                             (lat - latDegrees) * 60, lonLetter, lonDegrees,
                             (lon - lonDegrees) * 60);
}

std::string LayoutObjectLine(const LayoutObject& object) {
    // Offsets and heading keep one decimal: 12.34 meters is stored as 12.3.
    return object.name +
           platform::FormatC(",%0.1f,%0.1f,%0.1f", object.east, object.north, object.heading);
}

// ---------------------------------------------------------- LayoutReader

bool TextLines::Open(std::string_view path) {
    buffer_.resize(1 << 16);
    return in_.Open(platform::ResolvePath(path)) && Seek(0);
}

bool TextLines::Seek(std::uint64_t position) {
    // Emptying the buffer makes the next ReadLine fetch from the new place; otherwise it would go
    // on with bytes of the old one.
    at_ = length_ = 0;
    position_ = position;
    return in_.Seek(position);
}

// Gives false only when no byte was left. An empty line gives true with `line` empty, and a last
// line without LF gives true with hadEnd false.
bool TextLines::ReadLine(std::string& line, bool& hadEnd) {
    line.clear();
    hadEnd = false;
    bool any = false;
    for (;;) {
        if (at_ == length_) {
            at_ = 0;
            length_ = in_.Read(buffer_.data(), buffer_.size());
            if (length_ == 0) break;
        }
        any = true;
        const char* start = buffer_.data() + at_;
        const void* lf = std::memchr(start, '\n', length_ - at_);
        // Without an LF in the buffer the rest of it is taken and the loop refills, so a line may
        // be longer than the buffer.
        const std::size_t take =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : length_ - at_;
        line.append(start, take);
        at_ += take;
        // position_ counts the bytes handed out, not those read ahead into the buffer, so it is a
        // place that Seek can return to.
        position_ += take;
        if (lf) {
            ++at_;
            ++position_;
            hadEnd = true;
            // The CR is looked for in the joined line, since a refill may have fallen between CR
            // and LF.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            break;
        }
    }
    return any;
}

// ---------------------------------------------------------- LayoutReader

bool LayoutReader::Open(std::string_view path) {
    ended_ = false;
    shown_ = platform::ResolvePath(path).string();
    problem_ = Status::Ok();
    if (!lines_.Open(path)) {
        problem_ = Status::Error(ErrorCode::Unreadable, shown_, "cannot be opened");
        return false;
    }
    // The header is the first line; a file without one is no layout.
    std::string header;
    bool hadEnd = false;
    if (!lines_.ReadLine(header, hadEnd)) {
        problem_ = Status::Error(ErrorCode::Malformed, shown_, "is empty: a layout starts with its header line");
        return false;
    }
    // Must be taken before an object is read: this is the place Rewind goes back to.
    firstObject_ = lines_.Position();
    // In V1.0,S33 45.0000,E151 30.0000 the fields 1 to 4 are S33, 45.0000, E151 and 30.0000: a
    // blank separates fields just as a comma does.
    refLat_ = HeaderDegrees(GetField(header, 1), GetField(header, 2), 'S');
    refLon_ = HeaderDegrees(GetField(header, 3), GetField(header, 4), 'W');
    return Rewind();
}

bool LayoutReader::Rewind() {
    ended_ = false;
    return lines_.Seek(firstObject_);
}

bool LayoutReader::Next(LayoutObject& object) {
    if (ended_) return false;
    std::string line;
    bool hadEnd = false;
    if (!lines_.ReadLine(line, hadEnd)) {
        ended_ = true;
        return false;
    }
    // The shortest line with four filled fields, such as a,0,0,0, has 7 characters, 8 with its LF.
    // A shorter one, a blank line for instance, ends the layout, and ended_ keeps later calls from
    // reading past it until Rewind.
    if (line.size() + (hadEnd ? 1 : 0) < 8) {
        ended_ = true;
        return false;
    }
    object.name = GetField(line, 0);
    object.east = platform::ParseDouble(GetField(line, 1).c_str());
    object.north = platform::ParseDouble(GetField(line, 2).c_str());
    object.heading = platform::ParseDouble(GetField(line, 3).c_str());
    return true;
}

// ------------------------------------------------------------ conversions

Status Gob2Lay(std::string_view gobPath, std::string_view layoutPath) {
    const std::string gobShown = platform::ResolvePath(gobPath).string();
    const std::string shown = platform::ResolvePath(layoutPath).string();
    auto badName = [&](const std::string& name) {
        return Status::Error(ErrorCode::Malformed, gobShown,
                             "the object name \"" + name +
                                 "\" cannot stand in a layout line (empty, or holding a comma, a "
                                 "blank or a line break)");
    };
    auto badRecords = [&] {
        return Status::Error(ErrorCode::Malformed, gobShown, "an object record's name is longer than 63 characters");
    };
    auto writeFailed = [&] { return Status::Error(ErrorCode::WriteFailed, shown, "cannot be written"); };
    ObjectRecordReader reader;
    // Opening the file once more by itself tells a file that cannot be opened (Unreadable) from
    // one whose content is refused (Malformed).
    if (!reader.Open(gobPath))
        return Status::Error(platform::InFile(platform::ResolvePath(gobPath)).IsOpen() ? ErrorCode::Malformed
                                                                                        : ErrorCode::Unreadable,
                             gobShown,
                             "cannot be read as an object tile (it cannot be opened, or its entry does "
                             "not fit the file)");

    // First pass: every name must fit a layout line; the reference point is
    // the mean position. A gob without objects gives the header alone, with
    // the reference point 0, 0.
    double sumLat = 0, sumLon = 0;
    std::uint64_t count = 0;
    ObjectRecord r;
    while (reader.Next(r)) {
        if (!NameFitsLayout(r.name)) return badName(r.name);
        sumLat += r.lat;
        sumLon += r.lon;
        ++count;
    }
    // Next gives false both at the end and at a bad record, so Failed must be asked before the
    // sums are used.
    if (reader.Failed()) return badRecords();
    // Two records at latitudes 40 and 42 give the reference 41. Without records this would divide
    // 0 by 0, hence the fixed 0.
    const double refLat = count ? sumLat / static_cast<double>(count) : 0.0;
    const double refLon = count ? sumLon / static_cast<double>(count) : 0.0;
    // One factor, taken at the reference latitude, serves the whole tile. Reading a layout back
    // uses the reference latitude too, and the offsets lead back to the same longitudes only while
    // both sides do so.
    const double metersPerDegLon = MetersPerDegLon(refLat);

    platform::AtomicWriter out;
    // The output is opened after the checks, so a gob refused by the first pass leaves it
    // unopened.
    if (!out.Open(platform::ResolvePath(layoutPath))) return writeFailed();
    platform::TextWriter text(out);
    if (!text.Line(LayoutHeaderLine(refLat, refLon))) return writeFailed();
    if (!reader.Rewind()) return Status::Error(ErrorCode::Unreadable, gobShown, "cannot be read again");
    std::uint64_t written = 0;
    while (reader.Next(r)) {
        LayoutObject o{r.name, (r.lon - refLon) * metersPerDegLon,
                       (r.lat - refLat) * kMetersPerDegLat, r.heading};
        if (!text.Line(LayoutObjectLine(o))) return writeFailed();
        ++written;
    }
    // With another number of records the reference point already written would no longer be their
    // mean.
    if (reader.Failed() || written != count)
        return Status::Error(ErrorCode::Drift, gobShown, "changed while it was read");
    return out.Commit() ? Status::Ok() : writeFailed();
}

Status Lay2Gob(std::string_view layoutPath, std::string_view gobPath) {
    LayoutReader layout;
    if (!layout.Open(layoutPath)) return layout.Problem();
    // The gob is named after the tile of its first object, or of the
    // reference point when there is none.
    std::string name = ObjectTileName(layout.RefLat(), layout.RefLon());
    LayoutObject first;
    // The first object can lie in another tile than the reference point, so the name comes from
    // its own position. Next has moved past that object, and without the Rewind below it would be
    // missing from the gob.
    if (layout.Next(first)) {
        name = ObjectTileName(layout.RefLat() + first.north * kDegLatPerMeter,
                              layout.RefLon() + first.east * DegLonPerMeter(layout.RefLat()));
    }
    if (!layout.Rewind()) return Status::Error(ErrorCode::Unreadable, layout.Shown(), "cannot be read again");
    return WriteGobFromLayouts({&layout}, name, gobPath);
}

// Offsets are measured from each layout's own reference point, so the two need not share one. The
// objects of layout1 come before those of layout2.
Status Lays2Gob(std::string_view layout1, std::string_view layout2, std::string_view gobPath) {
    LayoutReader first, second;
    if (!first.Open(layout1)) return first.Problem();
    if (!second.Open(layout2)) return second.Problem();
    // The gob is named after the tile of the first layout's reference point.
    return WriteGobFromLayouts({&first, &second}, ObjectTileName(first.RefLat(), first.RefLon()),
                               gobPath);
}

Status ExtractLayout(std::string_view gobName, std::string_view libraryPath,
                     std::string_view layoutPath) {
    SetWorkPaths();
    const std::string work = Work().gob0;
    Status result = GetGob(gobName, libraryPath, work);
    if (result) result = Gob2Lay(work, layoutPath);
    // Reached after a failure too: the steps leave their error in `result` instead of returning,
    // so the work files are cleared either way.
    ClearWorkFiles();
    return result;
}

Status InsertLayout(std::string_view libraryPath, std::string_view layoutPath) {
    SetWorkPaths();
    const std::string work = Work().gob0;
    Status result = Lay2Gob(layoutPath, work);
    if (result) {
        // Replace a gob of the same name in one rewrite, or add it as new.
        std::optional<std::string> name = ReadEntryName(0, work);
        // `held` has three states: true replaces the gob of that name, false adds a new one, and
        // nothing means that the library could not be read. It is nothing without a name as well,
        // so the missing name must be tested first.
        std::optional<bool> held = name ? LibraryHolds(libraryPath, *name) : std::nullopt;
        if (!name) {
            result = Status::Error(ErrorCode::Unreadable, platform::ResolvePath(work).string(),
                                   "the gob written from the layout cannot be read back");
        } else if (!held) {
            // LibraryHolds gives no reason, so the library is opened again: if that works, its
            // directory could not be read; if not, Problem() has the reason.
            LibraryFile lib;
            result = lib.Open(platform::ResolvePath(libraryPath))
                         ? Status::Error(ErrorCode::Unreadable, platform::ResolvePath(libraryPath).string(),
                                         "its directory cannot be read")
                         : lib.Problem();
        } else {
            result = ReplaceGob(*held ? std::optional<std::string_view>(*name) : std::nullopt,
                                std::string_view(work), libraryPath);
        }
    }
    ClearWorkFiles();
    return result;
}

// The work files gob0 and gob1 hold layouts here, not gobs. Positions pass through text with one
// decimal, so objects can shift by some centimeters. The merged gob is named after the tile of the
// first gob's mean position.
Status MergeGobs(std::string_view outGob, std::string_view gob1, std::string_view gob2) {
    SetWorkPaths();
    const WorkPaths work = Work();
    Status result = Gob2Lay(gob1, work.gob0);
    if (result) result = Gob2Lay(gob2, work.gob1);
    if (result) result = Lays2Gob(work.gob0, work.gob1, outGob);
    ClearWorkFiles();
    return result;
}

// Offsets from different reference points cannot be joined line by line, so both layouts first
// become absolute positions in one gob. Gob2Lay then takes the mean of the objects as the new
// reference: three at latitude 40 and one at 42 give 40.5.
Status MergeLayouts(std::string_view layout1, std::string_view layout2, std::string_view outLayout) {
    SetWorkPaths();
    const std::string work = Work().gob0;
    Status result = Lays2Gob(layout1, layout2, work);
    if (result) result = Gob2Lay(work, outLayout);
    ClearWorkFiles();
    return result;
}

}  // namespace layer
