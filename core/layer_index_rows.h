// The layer index read once and cut into rows, for the checks before an
// install or removal: the rows of an ID, the first row of each ID in file
// order, and whether the index holds a row of an ID. The rows are offsets into
// the text, which the object keeps; nothing is copied row by row, and the
// memory of the rows is small (fresh memory costs more than the reading).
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

    // An index without rows (a missing or unreadable file).
    LayerIndexRows();
    explicit LayerIndexRows(std::string text);
    ~LayerIndexRows();
    LayerIndexRows(const LayerIndexRows&) = delete;
    LayerIndexRows& operator=(const LayerIndexRows&) = delete;

    // The game folder's layer index, read in one piece; without rows when it
    // cannot be read.
    static std::shared_ptr<const LayerIndexRows> Read(const GamePaths& paths);

    // The rows that are not the header and whose ID field (field 8) is not
    // empty, lines cut at LF, in file order.
    std::uint32_t Count() const { return static_cast<std::uint32_t>(rows_.size()); }
    // The whole text the rows point into.
    std::string_view Text() const { return text_; }
    // Row `r` without its LF (a CR before it stays).
    std::string_view Line(std::uint32_t r) const;
    // Its ID field: layer::RowField(Line(r), kIndexIdField).
    std::string_view Id(std::uint32_t r) const {
        return text_.substr(rows_[r].id, rows_[r].idSize & kSizeMask);
    }
    // layer::RowBelongsTo(Line(r), Id(r)): the ID field lies before any CR of
    // the line. The installed test and the row checks count these rows only.
    bool Owned(std::uint32_t r) const { return (rows_[r].idSize & kNotOwned) == 0; }
    // True when row `r` is the first with its ID field.
    bool FirstOfId(std::uint32_t r) const { return (rows_[r].idSize & kLaterRow) == 0; }
    // The next row with the same ID field; kNone after the last.
    std::uint32_t NextOfId(std::uint32_t r) const { return rows_[r].next; }
    // The first row whose ID field is `id`; kNone when none.
    std::uint32_t FirstOf(std::string_view id) const;
    // True when a row belongs to `id` as layer::RowBelongsTo decides it (the
    // ID fields that ReadLayerIndexIds gives).
    bool HasOwnedRow(std::string_view id) const;

private:
    static constexpr std::uint32_t kNotOwned = 0x80000000u, kLaterRow = 0x40000000u,
                                   kSizeMask = 0x3FFFFFFFu;
    struct Row {
        std::uint32_t line = 0;    // where the line starts in text_
        std::uint32_t id = 0;      // where its ID field starts
        std::uint32_t idSize = 0;  // its size, with kNotOwned and kLaterRow
        std::uint32_t next = kNone;
    };
    void Index();

    std::string owned_;           // the text when it was read or given
    std::string_view text_;
    std::vector<Row> rows_;
    // An open-addressing table over the distinct ID fields: the first row of
    // each, plus one; 0 for an empty slot. Its size is a power of two.
    std::vector<std::uint32_t> slots_;
};

}  // namespace quarvel
