// The layer index (global_layer\global_layer.csv): one comma-separated row of
// 21 fields per facility of the layer, after a header row. Field 8 (counted
// from 0) is the ID; a row belongs to an ID only when that field equals it.
// Every line written ends in CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "layer/text_rewrite.h"
#include "platform/file.h"

namespace layer {

inline constexpr int kIndexIdField = 8;

// Field `n` (from 0) of a row, fields separated by commas only; a field ends
// at a comma, CR, LF or the end of the row. Empty when the row has fewer
// fields. Inline, so that the manager reads rows with the same rule.
inline std::string_view RowField(std::string_view row, int n) {
    std::size_t start = 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t comma = row.find(',', start);
        if (comma == std::string_view::npos) return {};
        start = comma + 1;
    }
    std::size_t end = row.find_first_of(",\r\n", start);
    if (end == std::string_view::npos) end = row.size();
    return row.substr(start, end - start);
}

// True for the header row (Type1,...,ID,...), which names the columns.
bool IsHeaderRow(std::string_view row);

// True when the row's ID field equals `id` exactly (never for the header row).
bool RowBelongsTo(std::string_view row, std::string_view id);

// The first three fields of a row from a facility name: the first two
// underscores become commas, and missing fields are added empty
// (airbase_single_1 -> airbase,single,1; bridge -> bridge,,).
std::string FacilityFields(std::string_view facility);

// The row (without its line end) that GSL_Add_CSV writes.
std::string LayerIndexRow(std::string_view facility, std::string_view country,
                          std::string_view town, std::string_view name, std::string_view id,
                          double lat, double lon, std::int32_t elevation, double heading);

// Replaces every row of the ID by one new row at the end. Ok when the index
// was rewritten; else the refused value, or the file that cannot be read or
// replaced.
Status AddCSV(std::string_view index, std::string_view facility, std::string_view country,
              std::string_view town, std::string_view name, std::string_view id, double lat,
              double lon, std::int32_t elevation, double heading);
// Removes every row of the ID. Ok when the index was rewritten.
Status RemoveCSV(std::string_view index, std::string_view id);

// The same two edits on an index file or on index text held in memory.
Status AddCSV(const TextTarget& index, std::string_view facility, std::string_view country,
              std::string_view town, std::string_view name, std::string_view id, double lat,
              double lon, std::int32_t elevation, double heading);
Status RemoveCSV(const TextTarget& index, std::string_view id);

// The first value AddCSV refuses, and why; Ok when it takes them all.
Status CheckLayerIndexValues(std::string_view facility, std::string_view country, std::string_view town,
                             std::string_view name, std::string_view id, double lat, double lon,
                             double heading);

// The row AddCSV writes for these values; nothing for a value AddCSV refuses.
std::optional<std::string> CheckedLayerIndexRow(std::string_view facility, std::string_view country,
                                                std::string_view town, std::string_view name,
                                                std::string_view id, double lat, double lon,
                                                std::int32_t elevation, double heading);

// The index text of a transaction, cut into lines once, so that a batch of
// edits costs one pass over the text and one write of it: Add and Remove
// leave Text() byte for byte as AddCSV and RemoveCSV on the text in memory,
// one after another, would have left it.
class LayerIndexEdit {
public:
    explicit LayerIndexEdit(std::string text);
    // The rows of the ID (as RowBelongsTo counts them).
    int Rows(const std::string& id) const;
    // AddCSV: every row of the ID gives way to one new row at the end; false
    // (and nothing changed) for a refused value.
    bool Add(std::string_view facility, std::string_view country, std::string_view town,
             std::string_view name, const std::string& id, double lat, double lon,
             std::int32_t elevation, double heading);
    // RemoveCSV: every row of the ID is taken out; false for an unusable ID.
    bool Remove(const std::string& id);
    // The text as the edits left it.
    std::string Text() const;
    // Writes Text() without making it.
    bool WriteTo(platform::ByteSink& out) const;
    // Whether Text() differs from the text read.
    bool Changed() const;
    const std::string& Before() const { return before_; }

private:
    struct Line {
        std::size_t begin = 0, size = 0;  // in before_
        bool live = true;
    };
    struct Added {
        std::string row;
        bool live = true;
    };
    // The lines of the ID among the lines read: a range of owners_.
    std::pair<std::size_t, std::size_t> OwnedBy(std::string_view id) const;
    void Drop(const std::string& id);
    std::string before_;
    bool edited_ = false;
    std::vector<Line> lines_;  // the lines read, without their line ends
    std::vector<std::pair<std::string_view, std::size_t>> owners_;  // (ID, line), sorted
    std::vector<Added> added_;  // the rows added, in order, after the lines read
    // The one live added row of an ID (an Add drops the ID's rows first).
    std::unordered_map<std::string, std::size_t> liveAdded_;
};

// Replaces the first three fields of every row of the ID by `fields`. Ok when
// at least one row was rewritten and the index replaced; else the reason
// (then the index is unchanged).
Status ReplaceFacilityFields(std::string_view index, std::string_view id, std::string_view fields);

}  // namespace layer
