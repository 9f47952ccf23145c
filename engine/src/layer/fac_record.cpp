#include "layer/fac_record.h"

#include <cmath>
#include <vector>

#include "layer/facility.h"
#include "layer/game_files.h"
#include "layer/layer_index.h"
#include "layer/qc_locations.h"
#include "layer/text_fields.h"
#include "layer/transaction.h"
#include "layer/values.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace layer {
namespace {

constexpr std::size_t kFacLines = kFacLineCount;
// Thirteen values of 30 characters with CR LF line ends fit many times over:
// a record whose lines do not end within this many bytes holds a longer value.
constexpr std::size_t kFacReadLimit = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The record's lines, cut at their line ends; at most 13. Nothing when the
// file cannot be opened (`why` then says whether it is there at all).
std::optional<std::vector<std::string>> ReadFacLines(std::string_view recordPath, Status& why) {
    const platform::Path path = platform::ResolvePath(recordPath);
    platform::InFile in(path);
    if (!in.IsOpen()) {
        why = platform::KindAt(path) == platform::EntryKind::Missing
                  ? Status::Error(ErrorCode::NotFound, std::string(recordPath), "the FAC record is missing")
                  : Status::Error(ErrorCode::Unreadable, std::string(recordPath), "the FAC record cannot be read");
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(std::min<std::uint64_t>(in.Size(), kFacReadLimit)),
                     '\0');
    text.resize(in.Read(text.data(), text.size()));
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size() && lines.size() < kFacLines) {
        std::size_t lf = text.find('\n', pos);
        std::string line = text.substr(pos, lf == std::string::npos ? std::string::npos : lf - pos);
        StripEol(line);
        lines.push_back(std::move(line));
        if (lf == std::string::npos) break;
        pos = lf + 1;
    }
    return lines;
}

}  // namespace

bool IsFiniteDecimal(std::string_view text) {
    std::size_t i = 0, n = text.size();
    while (i < n && IsBlank(text[i])) ++i;
    const std::size_t start = i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < n && IsDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && IsDigit(text[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        std::size_t exponent = 0;
        while (i < n && IsDigit(text[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    const std::size_t end = i;
    while (i < n && IsBlank(text[i])) ++i;
    if (i != n) return false;
    const std::string number(text.substr(start, end - start));
    return std::isfinite(platform::ParseDouble(number.c_str()));
}

std::int32_t FeetToMetres(int feet) { return static_cast<std::int32_t>(feet * 0.3048); }

std::array<std::string, kFacLineCount> FacRecordValueLines(const Airbase& v) {
    return {v.country, v.town, v.name, v.id, std::string(kFacGobName), v.facility,
            platform::FormatC("%d", v.quickCombat), platform::FormatC("%d", v.globalLayer),
            platform::FormatC("%f", v.latitude), platform::FormatC("%f", v.longitude),
            platform::FormatC("%f", v.elevationFeet), platform::FormatC("%f", v.heading),
            v.theatre};
}

std::optional<std::string> FormatFacRecord(const Airbase& v) {
    std::string text;
    for (const std::string& value : FacRecordValueLines(v)) {
        if (value.size() > kMaxFacValue || value.find_first_of(std::string_view("\r\n\0", 3)) !=
                                               std::string::npos)
            return std::nullopt;
        text += value;
        text += '\n';
    }
    return text;
}

Status ReadFacRecord(FacRecord& r, std::string_view recordPath, std::string_view gameFolder) {
    const std::string folder = platform::WithTrailingSeparator(std::string(gameFolder));
    auto malformed = [&](const std::string& why) {
        return Status::Error(ErrorCode::Malformed, std::string(recordPath), "the FAC record is malformed: " + why);
    };
    Status unread;
    auto lines = ReadFacLines(recordPath, unread);
    if (!lines) return unread;
    if (lines->size() < 12)
        return malformed(platform::FormatC("it holds %d lines, fewer than 12", static_cast<int>(lines->size())));
    for (std::size_t i = 0; i < lines->size(); ++i) {
        if ((*lines)[i].size() > kMaxFacValue)
            return malformed(platform::FormatC("line %d holds a value over %d characters", static_cast<int>(i + 1),
                                               static_cast<int>(kMaxFacValue)));
    }
    for (std::size_t i = 6; i < 12; ++i) {
        if (!IsFiniteDecimal((*lines)[i]))
            return malformed(platform::FormatC("line %d (\"%s\") is not a finite number", static_cast<int>(i + 1),
                                               (*lines)[i].c_str()));
    }
    // An elevation in feet whose whole number an int cannot hold would wrap.
    if (std::fabs(platform::ParseDouble((*lines)[10].c_str())) > 2147483647.0)
        return malformed("the elevation on line 11 is beyond a whole number of feet");
    const auto& l = *lines;
    r.country = l[0];
    r.town = l[1];
    r.name = l[2];
    r.id = l[3];
    r.gobName = l[4];
    r.facility = l[5];
    r.quickCombat = platform::ParseInt(l[6].c_str());
    r.globalLayer = platform::ParseInt(l[7].c_str());
    r.latitude = platform::ParseDouble(l[8].c_str());
    r.longitude = platform::ParseDouble(l[9].c_str());
    r.elevationFeet = platform::ParseDouble(l[10].c_str());
    r.elevationMetres = FeetToMetres(platform::ParseInt(l[10].c_str()));
    r.heading = platform::ParseDouble(l[11].c_str());
    // Out of range, a position would be written as a wrong tile and wrong
    // degrees; an elevation beyond an int, as a clipped one.
    if (Status s = CheckPlacement(r.latitude, r.longitude, r.elevationFeet, r.heading); !s)
        return malformed(s.reason());
    if (!IsSafeFacilityName(r.facility))
        return malformed("the facility name \"" + r.facility + "\" on line 6 cannot name a file");
    r.theatre = l.size() > 12 ? l[12] : std::string();
    if (r.theatre.empty()) r.theatre = kDefaultTheatre;
    r.tileLibraryPath = GameFilePath(folder, kTileLibraryFile);
    r.quickCombatListPath = GameFilePath(folder, kQuickCombatListFile);
    r.layerIndexPath = GameFilePath(folder, kLayerIndexFile);
    return Status::Ok();
}

namespace {

// A FAC record's entry as a one-entry transaction; the steps a caller counts
// (install 1, +1 quick-combat, +1 layer index; removal 1, +2, +1) when the
// transaction was made or found nothing to do, 0 when it was refused or failed
// (with the reason the transaction gave: the refused entry's own where there
// is one).
Counted RunFac(std::string_view gameFolder, std::string_view recordPath, LayerChange::Kind kind) {
    FacRecord r;
    if (Status s = ReadFacRecord(r, recordPath, gameFolder); !s) return {0, s};
    LayerChange c{r, kind, r.elevationMetres};
    BatchResult result = RunBatch(gameFolder, {c});
    if (!result.status.ok())
        return {0, result.refusals.empty() ? result.status : result.refusals.front()};
    const int qc = r.quickCombat != 0 ? 1 : 0, index = r.globalLayer != 0 ? 1 : 0;
    return {kind == LayerChange::Kind::Install ? 1 + qc + index : 1 + 2 * qc + index, Status::Ok()};
}

}  // namespace

Counted AddFac(std::string_view gameFolder, std::string_view recordPath) {
    return RunFac(gameFolder, recordPath, LayerChange::Kind::Install);
}

Counted RemoveFac(std::string_view gameFolder, std::string_view recordPath) {
    return RunFac(gameFolder, recordPath, LayerChange::Kind::Remove);
}

}  // namespace layer
