// The layer index read once and cut into rows, for the checks before an
// install or removal: the rows of an ID, the first row of each ID in file
// order, and whether the index holds a row of an ID. The rows are views into
// the text, which the object keeps; nothing is copied row by row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_paths.h"

namespace quarvel {

class LayerIndexRows {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

    // A row of the index that is not the header and whose ID field (field 8)
    // is not empty, lines cut at LF.
    struct Row {
        std::string_view line;  // without its LF (a CR before it stays)
        std::string_view id;    // layer::RowField(line, kIndexIdField)
        // layer::RowBelongsTo(line, id): the ID field lies before any CR of
        // the line. The installed test and the row checks count these rows only.
        bool owned = false;
        std::uint32_t nextOfId = kNone;  // the next row with the same ID field
    };

    // An index without rows (a missing or unreadable file).
    LayerIndexRows() = default;
    explicit LayerIndexRows(std::string text);
    LayerIndexRows(const LayerIndexRows&) = delete;
    LayerIndexRows& operator=(const LayerIndexRows&) = delete;

    // The game folder's layer index, read in one piece; without rows when it
    // cannot be read.
    static std::shared_ptr<const LayerIndexRows> Read(const GamePaths& paths);

    std::string_view Text() const { return text_; }
    const std::vector<Row>& Rows() const { return rows_; }
    // The first row (an index into Rows()) whose ID field is `id`; kNone when none.
    std::uint32_t FirstOf(std::string_view id) const;
    // True when a row belongs to `id` as layer::RowBelongsTo decides it (the
    // ID fields that ReadLayerIndexIds gives).
    bool HasOwnedRow(std::string_view id) const;

private:
    std::string text_;
    std::vector<Row> rows_;
    // An open-addressing table over the distinct ID fields: the first row of
    // each, plus one; 0 for an empty slot. Its size is a power of two.
    std::vector<std::uint32_t> slots_;
};

}  // namespace quarvel
