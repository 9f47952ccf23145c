/*
 * Edits the layer index in two ways. The free functions stream the text through RewriteIndex,
 * where a line is copied, changed or left out and a new row may follow the last one.
 * LayerIndexEdit keeps the text in memory instead, cuts it into lines once, marks lines and added
 * rows live or dead, and joins the live ones when the result is wanted. Both ways check and format
 * new rows with the same functions and pick the rows to touch by the ID field.
 */
#include "layer/layer_index.h"

#include <algorithm>


#include <functional>

#include "layer/qc_locations.h"
#include "layer/text_rewrite.h"
#include "layer/values.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace layer {
namespace {

// Rewrites the index line by line: `edit` gets each line and writes what
// stands in its place; `tail` may write rows after the last. The index is
// replaced only when everything was written and `keep` allows it.
// `refusal` is the reason when `keep` does not allow it.
Status RewriteIndex(const TextTarget& index,
                    const std::function<bool(const std::string&, platform::TextWriter&)>& edit,
                    const std::function<bool(platform::TextWriter&)>& tail,
                    const std::function<bool()>& keep, const std::string& refusal = {}) {
    return index.Rewrite(
        [&](const std::string& line, platform::TextWriter& text) {
            return edit(line, text) ? Outcome::Replace : Outcome::Fail;
        },
        [&](platform::TextWriter& text) {
            // `keep` is asked last, after `edit` has seen the lines, so it can judge by what
            // `edit` recorded on the way.
            return tail(text) && keep() ? Outcome::Replace : Outcome::Fail;
        },
        refusal);
}

Status RefuseValue(std::string reason) { return Status::Error(ErrorCode::Invalid, "", std::move(reason)); }

}  // namespace

bool IsHeaderRow(std::string_view row) {
    return RowField(row, 0) == "Type1" && RowField(row, kIndexIdField) == "ID";
}

bool RowBelongsTo(std::string_view row, std::string_view id) {
    // The header row names the columns; it belongs to no facility, not even
    // to one whose ID is "ID".
    if (id.empty() || IsHeaderRow(row)) return false;
    // Field 8 exists only after eight commas.
    std::size_t commas = 0;
    // Counting stops at the line end, as RowField does, so commas after a CR or LF do not count as
    // fields.
    for (char c : row) {
        if (c == '\r' || c == '\n') break;
        if (c == ',' && ++commas == kIndexIdField) break;
    }
    return commas == kIndexIdField && RowField(row, kIndexIdField) == id;
}

std::string FacilityFields(std::string_view facility) {
    std::string fields(facility);
    int replaced = 0;
    for (char& c : fields) {
        // Underscores past the second stay: a_b_c_d becomes a,b,c_d, which still makes three
        // fields.
        if (replaced == 2) break;
        if (c == '_') {
            c = ',';
            ++replaced;
        }
    }
    if (replaced == 0) fields += ",,";
    if (replaced == 1) fields += ",";
    return fields;
}

std::string LayerIndexRow(std::string_view facility, std::string_view country,
                          std::string_view town, std::string_view name, std::string_view id,
                          double lat, double lon, std::int32_t elevation, double heading) {
    const std::string fields = FacilityFields(facility);
    const std::string latText = DmsLatitude(lat), lonText = DmsLongitude(lon);
    // %s reads up to a NUL, which a string_view need not have, so the views are copied into
    // strings first.
    const std::string nameText(name), idText(id), countryText(country), townText(town);
    // Counted from 0, the facility gives fields 0 to 2, the position 3 and 4, heading 5, elevation
    // 6, name 7, the ID 8, country 11, town 12 and "no" 20; the rest are empty. kIndexIdField
    // relies on the eight commas ahead of the ID. %04f prints six decimals, so a heading of 90
    // becomes 90.000000.
    return platform::FormatC("%s,%s,%s,%04f,%04f,%s,%s,,,%s,%s,,,,,,,,no", fields.c_str(),
                             latText.c_str(), lonText.c_str(), heading,
                             static_cast<double>(elevation), nameText.c_str(), idText.c_str(),
                             countryText.c_str(), townText.c_str());
}

Status AddCSV(std::string_view index, std::string_view facility, std::string_view country,
           std::string_view town, std::string_view name, std::string_view id, double lat,
           double lon, std::int32_t elevation, double heading) {
    return AddCSV(TextTarget::File(index), facility, country, town, name, id, lat, lon, elevation,
                  heading);
}

Status RemoveCSV(std::string_view index, std::string_view id) {
    return RemoveCSV(TextTarget::File(index), id);
}

Status CheckLayerIndexValues(std::string_view facility, std::string_view country, std::string_view town,
                             std::string_view name, std::string_view id, double lat, double lon,
                             double heading) {
    if (!IsUsableId(id)) return RefuseValue("the ID \"" + std::string(id) + "\" is empty or unusable");
    if (facility.size() > kMaxFacilityFieldsName || !IsSafeFacilityName(facility))
        return RefuseValue("the facility name \"" + std::string(facility) + "\" is too long or unusable");
    if (Status s = CheckPosition(lat, lon); !s) return s;
    if (Status s = CheckHeading(heading); !s) return s;
    const std::pair<const char*, std::string_view> fields[] = {
        {"facility", facility}, {"country", country}, {"town", town}, {"name", name}, {"ID", id}};
    // Rows have no quoting, so a comma would shift the later fields and a line break would start a
    // new row. A NUL would cut the value short when LayerIndexRow formats it through c_str().
    for (const auto& [field, v] : fields) {
        if (HasComma(v) || HasLineBreak(v) || v.find('\0') != std::string_view::npos)
            return RefuseValue(std::string("the ") + field + " \"" + std::string(v) +
                               "\" holds a comma or a line break, which an index row cannot");
    }
    return Status::Ok();
}

std::optional<std::string> CheckedLayerIndexRow(std::string_view facility, std::string_view country,
                                                std::string_view town, std::string_view name,
                                                std::string_view id, double lat, double lon,
                                                std::int32_t elevation, double heading) {
    if (!CheckLayerIndexValues(facility, country, town, name, id, lat, lon, heading)) return std::nullopt;
    return LayerIndexRow(facility, country, town, name, id, lat, lon, elevation, heading);
}

// The values are checked before the rewrite starts, so a refused one leaves the index alone. The
// new row goes after the last line whether or not the ID had a row before, which makes this both
// the adding and the replacing edit.
Status AddCSV(const TextTarget& index, std::string_view facility, std::string_view country,
              std::string_view town, std::string_view name, std::string_view id, double lat,
              double lon, std::int32_t elevation, double heading) {
    if (Status s = CheckLayerIndexValues(facility, country, town, name, id, lat, lon, heading); !s)
        return s;
    const std::string row = LayerIndexRow(facility, country, town, name, id, lat, lon, elevation, heading);
    return RewriteIndex(
        index,
        [&](const std::string& line, platform::TextWriter& out) {
            // For a row of the ID the left side is already true, so the line is dropped without
            // being written; other lines are copied, and a failed write gives false.
            return RowBelongsTo(line, id) || out.Line(line);
        },
        [&](platform::TextWriter& out) { return out.Line(row); }, [] { return true; });
}

Status RemoveCSV(const TextTarget& index, std::string_view id) {
    if (!IsUsableId(id)) return RefuseValue("the ID \"" + std::string(id) + "\" is empty or unusable");
    // `keep` is true whether or not a line matched, so removing an ID without rows still rewrites
    // the index and is no error.
    return RewriteIndex(
        index,
        [&](const std::string& line, platform::TextWriter& out) {
            return RowBelongsTo(line, id) || out.Line(line);
        },
        [](platform::TextWriter&) { return true; }, [] { return true; });
}

namespace {

// The ID a line belongs to as RowBelongsTo decides it: nothing for the header
// row and for a line of fewer than nine fields.
std::optional<std::string_view> RowOwner(std::string_view row) {
    if (IsHeaderRow(row)) return std::nullopt;
    std::size_t commas = 0;
    for (char c : row) {
        if (c == '\r' || c == '\n') break;
        if (c == ',' && ++commas == kIndexIdField) break;
    }
    // Nothing means the line cannot have an owner; a row whose ninth field is blank gives an empty
    // view instead, and the constructor leaves out both.
    if (commas != kIndexIdField) return std::nullopt;
    return RowField(row, kIndexIdField);
}

}  // namespace

// Builds two lists over one text: lines_ in text order for writing, owners_ sorted by ID for
// lookup. The IDs in owners_ are views into before_, so before_ must not change while they are in
// use.
LayerIndexEdit::LayerIndexEdit(std::string text) : before_(std::move(text)) {
    // Lines are cut as RewriteText cuts them: at LF, one CR before it dropped.
    const std::size_t lines = static_cast<std::size_t>(std::count(before_.begin(), before_.end(), '\n')) + 1;
    lines_.reserve(lines);
    owners_.reserve(lines);
    // Both calls take the reserved capacity, because no element exists yet and size() would be 0.
    platform::PopulateMemory(lines_.data(), lines_.capacity() * sizeof(Line));
    platform::PopulateMemory(owners_.data(), owners_.capacity() * sizeof(owners_[0]));
    std::size_t pos = 0;
    while (pos < before_.size()) {
        const std::size_t lf = before_.find('\n', pos);
        const std::size_t end = lf == std::string::npos ? before_.size() : lf;
        Line line{pos, end - pos, true};
        // For the text a, CR, LF, b the first line has begin 0 and size 2, cut to 1 for the CR,
        // and the second has begin 3 and size 1.
        if (line.size > 0 && before_[end - 1] == '\r') --line.size;
        pos = lf == std::string::npos ? before_.size() : lf + 1;
        const std::string_view view(before_.data() + line.begin, line.size);
        // lines_.size() is the index this line is about to get. Rows with an empty ID are left
        // out, as RowBelongsTo does not match an empty ID either.
        if (const auto owner = RowOwner(view); owner && !owner->empty())
            owners_.emplace_back(*owner, lines_.size());
        lines_.push_back(line);
    }
    // Pairs sort by ID and then by line, which puts the rows of one ID side by side for the binary
    // search in OwnedBy.
    std::sort(owners_.begin(), owners_.end());
}

// The range is half open and includes dead lines; both ends are equal when the text read had no
// row of the ID.
std::pair<std::size_t, std::size_t> LayerIndexEdit::OwnedBy(std::string_view id) const {
    const auto first = std::lower_bound(owners_.begin(), owners_.end(), id,
                                        [](const auto& o, std::string_view v) { return o.first < v; });
    auto last = first;
    while (last != owners_.end() && last->first == id) ++last;
    return {static_cast<std::size_t>(first - owners_.begin()), static_cast<std::size_t>(last - owners_.begin())};
}

// Dead lines and rows stay in their vectors, so the indexes held in owners_ and liveAdded_ remain
// valid.
void LayerIndexEdit::Drop(const std::string& id) {
    const auto [first, last] = OwnedBy(id);
    for (std::size_t i = first; i < last; ++i) lines_[owners_[i].second].live = false;
    if (const auto it = liveAdded_.find(id); it != liveAdded_.end()) {
        added_[it->second].live = false;
        liveAdded_.erase(it);
    }
}

// liveAdded_ adds 0 or 1, so right after a successful Add the result is 1, however many rows the
// ID had before.
int LayerIndexEdit::Rows(const std::string& id) const {
    int rows = 0;
    const auto [first, last] = OwnedBy(id);
    for (std::size_t i = first; i < last; ++i) rows += lines_[owners_[i].second].live ? 1 : 0;
    return rows + static_cast<int>(liveAdded_.count(id));
}

bool LayerIndexEdit::Add(std::string_view facility, std::string_view country, std::string_view town,
                         std::string_view name, const std::string& id, double lat, double lon,
                         std::int32_t elevation, double heading) {
    // The row is checked and built before Drop, so a refused value leaves the old rows in place.
    std::optional<std::string> row =
        CheckedLayerIndexRow(facility, country, town, name, id, lat, lon, elevation, heading);
    if (!row) return false;
    Drop(id);
    // The new row's ID field is the ID: the values hold no commas.
    liveAdded_[id] = added_.size();
    // The row lands at the index just stored in liveAdded_, so the size must be taken before this
    // push_back.
    added_.push_back({std::move(*row), true});
    edited_ = true;
    return true;
}

bool LayerIndexEdit::Remove(const std::string& id) {
    if (!IsUsableId(id)) return false;
    Drop(id);
    // Set even when no row matched, because RemoveCSV would rewrite the text then too and turn
    // bare LFs into CR LF.
    edited_ = true;
    return true;
}

bool LayerIndexEdit::Changed() const {
    if (!edited_) return false;
    // An Add undone by a Remove leaves a dead row behind, so the flags decide and not the size of
    // added_.
    for (const Added& a : added_)
        if (a.live) return true;
    // Without rows added, the text stays as read when every line read is
    // still there and ends in CR LF already.
    for (const Line& line : lines_)
        if (!line.live || before_.compare(line.begin + line.size, 2, "\r\n") != 0) return true;
    return false;
}

bool LayerIndexEdit::WriteTo(platform::ByteSink& out) const {
    // Without an edit the text goes out as read, bare LFs included.
    if (!edited_) return out.Write(before_);
    // Live lines that follow each other and end in CR LF already go out as
    // one run of the text read.
    std::size_t runBegin = 0, runEnd = 0;
    bool open = false;
    auto run = [&](std::size_t end) {
        open = false;
        return out.Write(std::string_view(before_).substr(runBegin, end - runBegin));
    };
    for (const Line& line : lines_) {
        if (!line.live) continue;
        const std::size_t end = line.begin + line.size;
        // A dead line leaves a gap between runEnd and this line, so the open run is written first.
        // run() clears `open`, which makes this line start a new run.
        if (open && runEnd != line.begin && !run(runEnd)) return false;
        if (!open) runBegin = line.begin;
        open = true;
        // For a, CR, LF, b, LF, c, CR, LF the second line ends at 4 without CR LF: run(4) writes
        // offsets 0 to 3, a CR LF follows, and c starts a new run at 5. At the end of the text
        // compare sees fewer than two characters and reports a difference.
        if (before_.compare(end, 2, "\r\n") == 0) {
            runEnd = end + 2;
        } else if (!run(end) || !out.Write("\r\n", 2)) {
            return false;
        }
    }
    // The last run is still unwritten when the final live line ended in CR LF.
    if (open && !run(runEnd)) return false;
    for (const Added& a : added_)
        if (a.live && !(out.Write(a.row) && out.Write("\r\n", 2))) return false;
    return true;
}

std::string LayerIndexEdit::Text() const {
    if (!edited_) return before_;
    platform::MemorySink text;
    text.bytes.reserve(before_.size() + before_.size() / 32 + 64);
    WriteTo(text);
    return std::move(text.bytes);
}

// `fields` takes the place of what stands before the third comma, so it must hold exactly two
// commas, as FacilityFields returns it, or the ID would leave field 8.
Status ReplaceFacilityFields(std::string_view index, std::string_view id, std::string_view fields) {
    if (!IsUsableId(id)) return RefuseValue("the ID \"" + std::string(id) + "\" is empty or unusable");
    if (HasLineBreak(fields)) return RefuseValue("the facility fields hold a line break");
    bool changed = false;
    return RewriteIndex(
        TextTarget::File(index),
        [&](const std::string& line, platform::TextWriter& out) {
            if (!RowBelongsTo(line, id)) return out.Line(line);
            // The row from its fourth field on keeps its place after the new fields.
            std::size_t third = 0;
            // RowBelongsTo has found eight commas, so the three searches succeed. In
            // airbase,single,1,N40 they stop at 7, 14 and 16, and substr(16) keeps the comma
            // before N40.
            for (int i = 0; i < 3; ++i) third = line.find(',', i == 0 ? 0 : third + 1);
            changed = true;
            return out.Line(std::string(fields) + line.substr(third));
        },
        [](platform::TextWriter&) { return true; }, [&] { return changed; },
        "holds no row of the ID " + std::string(id));
}

}  // namespace layer
