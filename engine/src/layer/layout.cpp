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
    if (!(absolute < 2147483647.0)) return std::isnan(absolute) ? 0 : 2147483647;
    return static_cast<int>(absolute);
}

// Degrees from a header's letter-and-degrees field and its minutes field.
double HeaderDegrees(const std::string& degreesField, const std::string& minutesField,
                     char negative) {
    const double degrees =
        degreesField.empty() ? 0.0 : platform::ParseDouble(degreesField.c_str() + 1);
    double value = degrees + platform::ParseDouble(minutesField.c_str()) * (1.0 / 60);
    if (!degreesField.empty() && degreesField[0] == negative) value = -value;
    return value;
}

// A name that a layout line can hold and a gob record can store.
bool NameFitsLayout(const std::string& name) {
    return !name.empty() && name.size() <= kMaxObjectName &&
           name.find_first_of(std::string_view(", \r\n\0", 5)) == std::string::npos;
}

constexpr std::uint64_t kMaxGobData = 0xFFFFFFFFull - kGobDataOffset;

// Writes a gob file of `name` holding every object of `layouts`, each
// measured from its own layout's reference point. Two passes: the first
// checks every name and sums the data size, the second writes.
int WriteGobFromLayouts(const std::vector<LayoutReader*>& layouts, const std::string& name,
                        std::string_view gobPath) {
    std::uint64_t dataSize = 0;
    LayoutObject o;
    for (LayoutReader* layout : layouts) {
        while (layout->Next(o)) {
            if (!NameFitsLayout(o.name)) return 0;
            dataSize += o.name.size() + 38;
        }
    }
    if (dataSize > kMaxGobData) return 0;

    platform::AtomicWriter out;
    if (!out.Open(platform::ResolvePath(gobPath)) ||
        !WriteGobPrefix(out, name, static_cast<std::uint32_t>(dataSize)))
        return 0;
    std::uint64_t written = 0;
    for (LayoutReader* layout : layouts) {
        if (!layout->Rewind()) return 0;
        const double degLonPerMeter = DegLonPerMeter(layout->RefLat());
        while (layout->Next(o)) {
            ObjectRecord r{o.name, layout->RefLat() + o.north * kDegLatPerMeter,
                           layout->RefLon() + o.east * degLonPerMeter, o.heading};
            if (!WriteObjectRecord(out, r)) return 0;
            written += ObjectRecordSize(r);
        }
    }
    // The files were read twice; both passes must agree.
    if (written != dataSize) return 0;
    return out.Commit() ? 1 : 0;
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
    if (!read && !found) return std::nullopt;
    return found;
}

}  // namespace

std::string LayoutHeaderLine(double lat, double lon) {
    const char latLetter = lat < 0 ? 'S' : 'N';
    const char lonLetter = lon < 0 ? 'W' : 'E';
    lat = std::fabs(lat);
    lon = std::fabs(lon);
    const int latDegrees = WholeDegrees(lat);
    const int lonDegrees = WholeDegrees(lon);
    return platform::FormatC("V1.0,%c%d %0.4f,%c%d %0.4f", latLetter, latDegrees,
                             (lat - latDegrees) * 60, lonLetter, lonDegrees,
                             (lon - lonDegrees) * 60);
}

std::string LayoutObjectLine(const LayoutObject& object) {
    return object.name +
           platform::FormatC(",%0.1f,%0.1f,%0.1f", object.east, object.north, object.heading);
}

// ---------------------------------------------------------- LayoutReader

bool TextLines::Open(std::string_view path) {
    buffer_.resize(1 << 16);
    return in_.Open(platform::ResolvePath(path)) && Seek(0);
}

bool TextLines::Seek(std::uint64_t position) {
    at_ = length_ = 0;
    position_ = position;
    return in_.Seek(position);
}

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
        const std::size_t take =
            lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : length_ - at_;
        line.append(start, take);
        at_ += take;
        position_ += take;
        if (lf) {
            ++at_;
            ++position_;
            hadEnd = true;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            break;
        }
    }
    return any;
}

// ---------------------------------------------------------- LayoutReader

bool LayoutReader::Open(std::string_view path) {
    ended_ = false;
    if (!lines_.Open(path)) return false;
    // The header is the first line; a file without one is no layout.
    std::string header;
    bool hadEnd = false;
    if (!lines_.ReadLine(header, hadEnd)) return false;
    firstObject_ = lines_.Position();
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

int Gob2Lay(std::string_view gobPath, std::string_view layoutPath) {
    ObjectRecordReader reader;
    if (!reader.Open(gobPath)) return 0;

    // First pass: every name must fit a layout line; the reference point is
    // the mean position. A gob without objects gives the header alone, with
    // the reference point 0, 0.
    double sumLat = 0, sumLon = 0;
    std::uint64_t count = 0;
    ObjectRecord r;
    while (reader.Next(r)) {
        if (!NameFitsLayout(r.name)) return 0;
        sumLat += r.lat;
        sumLon += r.lon;
        ++count;
    }
    if (reader.Failed()) return 0;
    const double refLat = count ? sumLat / static_cast<double>(count) : 0.0;
    const double refLon = count ? sumLon / static_cast<double>(count) : 0.0;
    const double metersPerDegLon = MetersPerDegLon(refLat);

    platform::AtomicWriter out;
    if (!out.Open(platform::ResolvePath(layoutPath))) return 0;
    platform::TextWriter text(out);
    if (!text.Line(LayoutHeaderLine(refLat, refLon)) || !reader.Rewind()) return 0;
    std::uint64_t written = 0;
    while (reader.Next(r)) {
        LayoutObject o{r.name, (r.lon - refLon) * metersPerDegLon,
                       (r.lat - refLat) * kMetersPerDegLat, r.heading};
        if (!text.Line(LayoutObjectLine(o))) return 0;
        ++written;
    }
    if (reader.Failed() || written != count) return 0;
    return out.Commit() ? 1 : 0;
}

int Lay2Gob(std::string_view layoutPath, std::string_view gobPath) {
    LayoutReader layout;
    if (!layout.Open(layoutPath)) return 0;
    // The gob is named after the tile of its first object, or of the
    // reference point when there is none.
    std::string name = ObjectTileName(layout.RefLat(), layout.RefLon());
    LayoutObject first;
    if (layout.Next(first)) {
        name = ObjectTileName(layout.RefLat() + first.north * kDegLatPerMeter,
                              layout.RefLon() + first.east * DegLonPerMeter(layout.RefLat()));
    }
    if (!layout.Rewind()) return 0;
    return WriteGobFromLayouts({&layout}, name, gobPath);
}

int Lays2Gob(std::string_view layout1, std::string_view layout2, std::string_view gobPath) {
    LayoutReader first, second;
    if (!first.Open(layout1) || !second.Open(layout2)) return 0;
    // The gob is named after the tile of the first layout's reference point.
    return WriteGobFromLayouts({&first, &second}, ObjectTileName(first.RefLat(), first.RefLon()),
                               gobPath);
}

int ExtractLayout(std::string_view gobName, std::string_view libraryPath,
                  std::string_view layoutPath) {
    SetWorkPaths();
    const std::string work = Work().gob0;
    int result = GetGob(gobName, libraryPath, work);
    if (result) result = Gob2Lay(work, layoutPath);
    ClearWorkFiles();
    return result;
}

int InsertLayout(std::string_view libraryPath, std::string_view layoutPath) {
    SetWorkPaths();
    const std::string work = Work().gob0;
    int result = Lay2Gob(layoutPath, work);
    if (result) {
        // Replace a gob of the same name in one rewrite, or add it as new.
        std::optional<std::string> name = ReadEntryName(0, work);
        std::optional<bool> held = name ? LibraryHolds(libraryPath, *name) : std::nullopt;
        if (!held) {
            result = 0;
        } else {
            result = ReplaceGob(*held ? std::optional<std::string_view>(*name) : std::nullopt,
                                std::string_view(work), libraryPath);
        }
    }
    ClearWorkFiles();
    return result;
}

int MergeGobs(std::string_view outGob, std::string_view gob1, std::string_view gob2) {
    SetWorkPaths();
    const WorkPaths work = Work();
    int result = Gob2Lay(gob1, work.gob0);
    if (result) result = Gob2Lay(gob2, work.gob1);
    if (result) result = Lays2Gob(work.gob0, work.gob1, outGob);
    ClearWorkFiles();
    return result;
}

int MergeLayouts(std::string_view layout1, std::string_view layout2, std::string_view outLayout) {
    SetWorkPaths();
    const std::string work = Work().gob0;
    int result = Lays2Gob(layout1, layout2, work);
    if (result) result = Gob2Lay(work, outLayout);
    ClearWorkFiles();
    return result;
}

}  // namespace layer
