/*
 * Plans edits to a tile library in memory: the file to come is a header, a directory and a list of
 * pieces, which are ranges of the opened file, data of added gobs, or zeros. Open comes first;
 * Replace then takes a gob out, appends one or does both, Directory and GobImage show the result
 * so far, and WriteTo puts it into a sink. With names in strict order and no shared offset, a
 * Fenwick tree over the data order tells where a gob lies now; otherwise a Replace rebuilds the
 * directory. Both ways cut the data through Repiece and use the same offset arithmetic.
 */
#include "layer/library_plan.h"

#include <algorithm>

namespace layer {
namespace {

// Bytes to one sink and, where there is a second, to it too.
class TeeSink final : public platform::ByteSink {
public:
    // Holds the sinks without owning them; `b` may be null, and then only `a` is written.
    TeeSink(platform::ByteSink& a, platform::ByteSink* b) : a_(a), b_(b) {}
    using ByteSink::Write;
    // A failure of the first sink keeps the bytes from the second, so the two can differ after
    // false.
    bool Write(const void* data, std::size_t size) override {
        return a_.Write(data, size) && (!b_ || b_->Write(data, size));
    }

private:
    platform::ByteSink& a_;
    platform::ByteSink* b_;
};

// The largest value a 32-bit offset or end can hold; sums are made in 64 bits and compared with it
// before they are narrowed.
constexpr std::uint64_t kMaxLibrarySize = 0xFFFFFFFFull;

// The next multiple of 32, or the value itself when it is one: 50 gives 64, 64 stays 64.
std::uint32_t AlignUp32(std::uint64_t v) { return static_cast<std::uint32_t>((v + 31) & ~31ull); }

}  // namespace

// After false the plan may be partly filled, so it is usable only after true. A directory that
// cannot be indexed is no failure: it just selects the slower way.
bool LibraryPlan::Open(const platform::Path& path) {
    if (!file_.Open(path)) return false;
    header_ = file_.Header();
    dir_.clear();
    dir_.reserve(header_.entryCount);
    platform::PopulateMemory(dir_.data(), dir_.capacity() * sizeof(DirectoryEntry));
    if (!file_.ForEachEntry([&](std::uint32_t, const DirectoryEntry& e) {
            dir_.push_back(e);
            return true;
        }))
        return false;
    // The real file size, not the header's dataEnd: bytes past dataEnd are still part of the first
    // piece.
    end_ = file_.File().Size();
    pieces_.clear();
    if (end_ > DirectoryEnd())
        pieces_.push_back({Source::Original, DirectoryEnd(), end_ - DirectoryEnd()});
    indexed_ = IndexDirectory();
    return true;
}

// Builds the index, or returns false when the directory does not allow one. The old index is
// cleared before the checks, so a refusal leaves none of it behind. A gob's number is its place in
// dir_, or for an added gob the next number from opened_ up; its rank is its place in data order.
bool LibraryPlan::IndexDirectory() {
    gobs_.clear();
    gone_.clear();
    addedByName_.clear();
    opened_ = 0;
    gobOfRank_.clear();
    shift_ = 0;
    plannedStale_ = true;
    addedEntries_.clear();
    // Equal names count as disorder too: the binary search in Lookup needs strictly rising names.
    for (std::size_t i = 1; i < dir_.size(); ++i)
        if (CompareNames(dir_[i - 1].Name(), dir_[i].Name()) >= 0) return false;
    std::vector<std::uint32_t> byOffset(dir_.size());
    for (std::size_t i = 0; i < byOffset.size(); ++i) byOffset[i] = static_cast<std::uint32_t>(i);
    std::sort(byOffset.begin(), byOffset.end(),
              [&](std::uint32_t a, std::uint32_t b) { return dir_[a].dataOffset < dir_[b].dataOffset; });
    // Gobs at one offset have no order among themselves. A removal moves only gobs at a greater
    // offset, while the ranks would put one of the two behind the other and move it as well.
    for (std::size_t r = 1; r < byOffset.size(); ++r)
        if (dir_[byOffset[r - 1]].dataOffset == dir_[byOffset[r]].dataOffset) return false;
    // The opened gobs' entries stay in dir_; a gob holds only where it lies.
    // Room for the gobs a large batch adds, so that adding them moves
    // nothing; only what is held now is made present.
    const std::size_t room = dir_.size() + dir_.size() / 16 + 64;
    gobs_.reserve(room);
    platform::PopulateMemory(gobs_.data(), dir_.size() * sizeof(Gob));
    gobs_.resize(dir_.size());
    for (std::size_t r = 0; r < byOffset.size(); ++r)
        gobs_[byOffset[r]] = {dir_[byOffset[r]].dataOffset, static_cast<std::uint32_t>(r)};
    gobOfRank_ = std::move(byOffset);
    gobOfRank_.reserve(room);
    opened_ = gobs_.size();
    gone_.reserve(room);
    gone_.assign(gobs_.size(), false);
    tree_.reserve(room);
    tree_.assign(gobs_.size(), 0);
    return true;
}

// Bytes taken out by removals at ranks below `rank`. Each step adds a node and clears the lowest
// set bit: for rank 6, tree_[5] covers ranks 4 and 5, then tree_[3] covers ranks 0 to 3.
std::int64_t LibraryPlan::DroppedBefore(std::size_t rank) const {
    std::int64_t sum = 0;
    for (std::size_t n = rank; n > 0; n -= n & (~n + 1)) sum += tree_[n - 1];
    return sum;
}

// Records bytes removed at a rank in each node that covers it: in a tree of 8, rank 2 updates
// nodes 3, 4 and 8 (counted from 1). Gobs of higher rank then move down without being visited.
void LibraryPlan::Drop(std::size_t rank, std::int64_t bytes) {
    for (std::size_t n = rank + 1; n <= tree_.size(); n += n & (~n + 1)) tree_[n - 1] += bytes;
}

// The base never changes; shift_ carries the growth or shrinking of the directory, which moves all
// data alike, and the tree the data removed in front of this gob.
std::uint32_t LibraryPlan::OffsetOf(const Gob& g) const {
    return static_cast<std::uint32_t>(g.base + shift_ - DroppedBefore(g.rank));
}

// The added gobs are asked first: after a replacement the opened gob of that name is still in
// dir_, only marked gone, and would hide the new one.
std::optional<std::size_t> LibraryPlan::Lookup(std::string_view name) const {
    if (const auto it = addedByName_.find(std::string(name)); it != addedByName_.end()) return it->second;
    const auto first = dir_.begin(), last = dir_.begin() + static_cast<std::ptrdiff_t>(opened_);
    const auto it = std::lower_bound(first, last, name,
                                     [](const DirectoryEntry& e, std::string_view n) { return e.Name() < n; });
    if (it == last || it->Name() != name) return std::nullopt;
    const auto number = static_cast<std::size_t>(it - first);
    if (gone_[number]) return std::nullopt;
    return number;
}

// Gives `f` the entries in directory order with their planned offsets. Without the index dir_
// holds these already; with it dir_ keeps the entries as opened, and offsets are worked out here.
template <class F>
void LibraryPlan::ForEachPlanned(F&& f) const {
    if (!indexed_) {
        for (const DirectoryEntry& e : dir_) f(e);
        return;
    }
    // The opened gobs still in and the added ones, both in name order.
    auto put = [&](std::size_t number) {
        DirectoryEntry e = EntryOf(number);
        e.dataOffset = OffsetOf(gobs_[number]);
        f(e);
    };
    auto added = addedByName_.begin();
    for (std::size_t i = 0; i < opened_; ++i) {
        if (gone_[i]) continue;
        for (; added != addedByName_.end() && std::string_view(added->first) < dir_[i].Name(); ++added)
            put(added->second);
        put(i);
    }
    for (; added != addedByName_.end(); ++added) put(added->second);
}

// The merged list is made only when asked for and kept until the next Replace; a reference taken
// earlier then shows old entries, and its elements are overwritten by the next call.
const std::vector<DirectoryEntry>& LibraryPlan::Directory() const {
    if (!indexed_ || !changed_) return dir_;
    if (plannedStale_) {
        planned_.clear();
        planned_.reserve(header_.entryCount);
        ForEachPlanned([&](const DirectoryEntry& e) { planned_.push_back(e); });
        plannedStale_ = false;
    }
    return planned_;
}

// The planned file's bytes [from, to) as pieces; bytes past its end are zeros,
// as a copy of a range beyond a file's end writes them.
std::vector<LibraryPlan::Piece> LibraryPlan::Slice(std::uint64_t from, std::uint64_t to) const {
    // With DirectoryEnd() at 200 and pieces of 100 and 50 bytes, the range 250 to 370 gives the
    // last 50 bytes of the first piece, all 50 of the second and 20 zeros. `from` must not lie
    // before DirectoryEnd(), since nothing stands in for bytes there.
    std::vector<Piece> out;
    std::uint64_t pos = DirectoryEnd();
    for (const Piece& p : pieces_) {
        const std::uint64_t a = std::max(from, pos), b = std::min(to, pos + p.length);
        if (a < b) out.push_back({p.source, p.from + (a - pos), b - a, p.index});
        pos += p.length;
        if (pos >= to) break;
    }
    const std::uint64_t covered = std::max(from, std::min(to, pos));
    if (to > covered) out.push_back({Source::Zeros, 0, to - covered});
    return out;
}

// Builds a gob file for one gob as the plan holds it, added or opened. Nothing comes back for an
// unknown or overlong name, data reaching past the planned end, a size too large for 32 bits, or a
// failed read.
std::optional<std::string> LibraryPlan::GobImage(std::string_view name) const {
    if (name.size() >= kNameSize) return std::nullopt;
    std::optional<DirectoryEntry> found;
    if (indexed_) {
        if (const auto number = Lookup(name)) {
            found = EntryOf(*number);
            found->dataOffset = OffsetOf(gobs_[*number]);
        }
    } else {
        for (const DirectoryEntry& e : dir_) {
            if (e.Name() == name) {
                found = e;
                break;
            }
        }
    }
    if (!found) return std::nullopt;
    const std::uint64_t size = found->dataSize2;
    if (found->dataOffset + size > end_ || kGobDataOffset + size > kMaxLibrarySize)
        return std::nullopt;
    LibraryHeader h;
    h.entryCount = 1;
    h.dataEnd = static_cast<std::uint32_t>(kGobDataOffset + size);
    DirectoryEntry e = *found;
    // In a gob file the data starts at a fixed place, so the library offset must not be carried
    // over.
    e.dataOffset = kGobDataOffset;
    platform::MemorySink image;
    unsigned char b[kHeaderSize + kEntrySize];
    EncodeHeader(h, b);
    EncodeEntry(e, b + kHeaderSize);
    image.Write(b, sizeof b);
    image.WriteZeros(8);
    for (const Piece& p : Slice(found->dataOffset, found->dataOffset + size)) {
        if (p.source == Source::Zeros) {
            image.WriteZeros(p.length);
        } else if (p.source == Source::Added) {
            image.Write(std::string_view(added_[p.index]).substr(p.from, p.length));
        } else {
            // Reading needs a non-const file; the plan's own layout is not changed by it.
            platform::InFile& in = const_cast<LibraryFile&>(file_).File();
            if (!in.CopyRangeTo(image, p.from, p.from + p.length)) return std::nullopt;
        }
    }
    // A member of a local is not moved by a plain return, so without the move the whole image
    // would be copied.
    return std::move(image.bytes);
}

// The image must be a gob file with exactly one entry. Both ways make their refusals before the
// first change, so false leaves the plan as it was.
bool LibraryPlan::Replace(std::optional<std::string_view> removeName,
                          std::optional<std::string_view> gobImage) {
    DirectoryEntry gob;
    if (gobImage) {
        const std::optional<GobHead> head = ReadGobHead(*gobImage);
        if (!head || head->header.entryCount != 1) return false;
        gob = head->entry;
        // Guarantees that the later substr yields all dataSize bytes; a short image would
        // otherwise give a piece shorter than its entry says.
        if (kGobDataOffset + std::uint64_t{gob.dataSize} > gobImage->size()) return false;
    }
    if (removeName && removeName->size() >= kNameSize) return false;
    return indexed_ ? ReplaceIndexed(removeName, gobImage ? &gob : nullptr, gobImage)
                    : ReplaceInDirectory(removeName, gobImage ? &gob : nullptr, gobImage);
}

// Rebuilds the piece list from the old one. It must run before header_ is replaced, because Slice
// and the old dataEnd belong to the layout before the edit.
void LibraryPlan::Repiece(bool removed, std::uint64_t removeOffset, std::uint64_t dropped, bool added,
                          std::uint64_t endAfterRemove, std::uint64_t newOffset, std::string_view gobData) {
    const std::uint64_t dirEnd = DirectoryEnd();
    std::vector<Piece> pieces;
    auto append = [&](std::vector<Piece> more) {
        pieces.insert(pieces.end(), more.begin(), more.end());
    };
    if (removed) {
        append(Slice(dirEnd, removeOffset));
        append(Slice(removeOffset + dropped, header_.dataEnd));
        // The new directory entry pushes the remaining data kEntrySize further, so the gap to fill
        // starts there and not at endAfterRemove.
        if (added && newOffset > endAfterRemove + kEntrySize)
            pieces.push_back({Source::Zeros, 0, newOffset - (endAfterRemove + kEntrySize)});
    } else if (added) {
        // The old layout is cut kEntrySize short of newOffset, since the larger directory moves it
        // up by that much. Where the old data ends sooner, Slice adds zeros.
        append(Slice(dirEnd, newOffset - kEntrySize));
    }
    if (added) {
        // Pieces refer to added data by index, so earlier data stays in added_ even when its gob
        // is removed again.
        added_.emplace_back(gobData);
        pieces.push_back({Source::Added, 0, gobData.size(), added_.size() - 1});
    }
    pieces_ = std::move(pieces);
}

bool LibraryPlan::ReplaceIndexed(std::optional<std::string_view> removeName, const DirectoryEntry* gob,
                                 std::optional<std::string_view> gobImage) {
    const LibraryHeader h = header_;
    std::optional<std::size_t> removed;  // the gob's number
    std::uint32_t removeOffset = 0, removeSize = 0;
    if (removeName) {
        removed = Lookup(*removeName);
        if (!removed) return false;
        removeOffset = OffsetOf(gobs_[*removed]);
        removeSize = EntryOf(*removed).dataSize;
    }
    std::uint64_t dropped = 0;
    if (removed) {
        std::uint64_t next = h.dataEnd;
        // The next gob in data order still in (the ones taken out are few).
        std::size_t after = gobs_[*removed].rank + 1;
        while (after < gobOfRank_.size() && gone_[gobOfRank_[after]]) ++after;
        if (after < gobOfRank_.size()) next = std::min<std::uint64_t>(next, OffsetOf(gobs_[gobOfRank_[after]]));
        // The removed data goes with its padding to 32 bytes, but never into the next gob: 50
        // bytes take 64 away, or only 56 when the next gob starts 56 bytes on.
        dropped = std::min<std::uint64_t>(AlignUp32(removeSize), next - removeOffset);
    }
    if (gob) {
        const auto taken = Lookup(gob->Name());
        // A gob may take the name of the one removed in the same call; any other holder of the
        // name refuses the edit.
        if (taken && !(removed && *taken == *removed)) return false;
    }
    const std::uint64_t endAfterRemove = removed ? h.dataEnd - kEntrySize - dropped : h.dataEnd;
    std::uint64_t newOffset = 0;
    LibraryHeader out = h;
    out.dataEnd = static_cast<std::uint32_t>(endAfterRemove);
    out.entryCount = h.entryCount - (removed ? 1u : 0u) + (gob ? 1u : 0u);
    if (gob) {
        // A multiple of 32 that lies 32 to 63 bytes past the end: 1000 gives 1056. This leaves
        // room for the data's move by the new entry.
        newOffset = (endAfterRemove + 63) & ~31ull;
        if (newOffset + gob->dataSize > kMaxLibrarySize) return false;
        out.dataEnd = static_cast<std::uint32_t>(newOffset + gob->dataSize);
    }

    Repiece(removed.has_value(), removeOffset, dropped, gob != nullptr, endAfterRemove, newOffset,
            gob ? gobImage->substr(kGobDataOffset, gob->dataSize) : std::string_view());
    if (removed) {
        if (*removed >= opened_) addedByName_.erase(std::string(EntryOf(*removed).Name()));
        // Only marked: numbers and ranks stay as they are, since gobOfRank_ and the tree are
        // addressed by them.
        gone_[*removed] = true;
        Drop(gobs_[*removed].rank, static_cast<std::int64_t>(dropped));
    }
    shift_ += (gob ? std::int64_t{kEntrySize} : 0) - (removed ? std::int64_t{kEntrySize} : 0);
    if (gob) {
        // A new rank, after all others: its Fenwick node sums the ranks it covers.
        const std::size_t rank = gobOfRank_.size();
        const std::size_t n = rank + 1;
        // The node covers the ranks from n minus its lowest bit up to the new one, which has
        // dropped nothing yet. For rank 5, n is 6, and the value is what rank 4 has dropped.
        tree_.push_back(DroppedBefore(rank) - DroppedBefore(n - (n & (~n + 1))));
        DirectoryEntry entry = *gob;
        entry.dataOffset = static_cast<std::uint32_t>(newOffset);
        addedEntries_.push_back(entry);
        Gob g;
        g.rank = static_cast<std::uint32_t>(rank);
        // Solves OffsetOf for the base, so that it gives newOffset now. This needs shift_ and the
        // tree as they are after the removal above.
        g.base = static_cast<std::int64_t>(newOffset) - shift_ + DroppedBefore(rank);
        gobs_.push_back(g);
        gone_.push_back(false);
        gobOfRank_.push_back(static_cast<std::uint32_t>(gobs_.size() - 1));
        addedByName_.emplace(std::string(gob->Name()), gobs_.size() - 1);
    }
    header_ = out;
    plannedStale_ = true;
    std::uint64_t length = 0;
    for (const Piece& p : pieces_) length += p.length;
    // DirectoryEnd() must be asked after header_ has the new entry count.
    end_ = DirectoryEnd() + length;
    changed_ = true;
    return true;
}

// The same edit without an index: the first entry of the name in directory order is removed, and
// later ones of that name stay.
bool LibraryPlan::ReplaceInDirectory(std::optional<std::string_view> removeName, const DirectoryEntry* gobEntry,
                                     std::optional<std::string_view> gobImage) {
    const LibraryHeader& h = header_;
    std::optional<std::size_t> removeIndex;
    std::uint32_t removeOffset = 0, removeSize = 0;
    if (removeName) {
        for (std::size_t i = 0; i < dir_.size(); ++i) {
            if (dir_[i].Name() != *removeName) continue;
            removeIndex = i;
            removeOffset = dir_[i].dataOffset;
            removeSize = dir_[i].dataSize;
            break;
        }
        if (!removeIndex) return false;
    }
    std::uint64_t dropped = 0;
    if (removeIndex) {
        std::uint64_t next = h.dataEnd;
        for (const DirectoryEntry& e : dir_)
            if (e.dataOffset > removeOffset) next = std::min<std::uint64_t>(next, e.dataOffset);
        dropped = std::min<std::uint64_t>(AlignUp32(removeSize), next - removeOffset);
    }
    if (gobEntry) {
        for (std::size_t i = 0; i < dir_.size(); ++i)
            if (!(removeIndex && i == *removeIndex) && CompareNames(dir_[i].Name(), gobEntry->Name()) == 0)
                return false;
    }

    const std::uint64_t endAfterRemove = removeIndex ? h.dataEnd - kEntrySize - dropped : h.dataEnd;
    std::uint64_t newOffset = 0;
    LibraryHeader out = h;
    out.dataEnd = static_cast<std::uint32_t>(endAfterRemove);
    out.entryCount = h.entryCount - (removeIndex ? 1u : 0u) + (gobEntry ? 1u : 0u);
    if (gobEntry) {
        newOffset = (endAfterRemove + 63) & ~31ull;
        if (newOffset + gobEntry->dataSize > kMaxLibrarySize) return false;
        out.dataEnd = static_cast<std::uint32_t>(newOffset + gobEntry->dataSize);
    }
    Repiece(removeIndex.has_value(), removeOffset, dropped, gobEntry != nullptr, endAfterRemove, newOffset,
            gobEntry ? gobImage->substr(kGobDataOffset, gobEntry->dataSize) : std::string_view());

    // The directory: every other entry in its old order, moved by the change
    // of directory size and by the removed data; the new entry at its place.
    DirectoryEntry addedEntry = gobEntry ? *gobEntry : DirectoryEntry{};
    addedEntry.dataOffset = static_cast<std::uint32_t>(newOffset);
    const std::int64_t shift =
        (gobEntry ? std::int64_t{kEntrySize} : 0) - (removeIndex ? std::int64_t{kEntrySize} : 0);
    std::vector<DirectoryEntry> dir;
    dir.reserve(out.entryCount);
    bool placed = !gobEntry;
    for (std::size_t i = 0; i < dir_.size(); ++i) {
        if (removeIndex && i == *removeIndex) continue;
        DirectoryEntry e = dir_[i];
        // Placed before the first entry with a greater name, so a sorted directory stays sorted;
        // in an unsorted one the others keep their order.
        if (!placed && CompareNames(addedEntry.Name(), e.Name()) < 0) {
            dir.push_back(addedEntry);
            placed = true;
        }
        std::int64_t offset = std::int64_t{e.dataOffset} + shift;
        // Compared by the old offset, as removeOffset is one too; gobs in front of the removed
        // data move only with the directory.
        if (removeIndex && e.dataOffset > removeOffset) offset -= static_cast<std::int64_t>(dropped);
        e.dataOffset = static_cast<std::uint32_t>(offset);
        dir.push_back(e);
    }
    if (!placed) dir.push_back(addedEntry);

    header_ = out;
    dir_ = std::move(dir);
    std::uint64_t length = 0;
    for (const Piece& p : pieces_) length += p.length;
    end_ = DirectoryEnd() + length;
    changed_ = true;
    return true;
}

// Writes the planned file to `sink` and, when `opened` is given, the opened file's bytes unchanged
// to it. False at the first failure, with either sink possibly partly written.
bool LibraryPlan::WriteTo(platform::ByteSink& sink, platform::ByteSink* opened) {
    unsigned char b[kHeaderSize];
    EncodeHeader(header_, b);
    if (!sink.Write(b, sizeof b)) return false;
    // The directory in blocks, as the library is read, each entry encoded
    // as the plan places it.
    constexpr std::size_t kBlockEntries = 2048;
    unsigned char block[kBlockEntries * kEntrySize];
    std::size_t filled = 0;
    bool written = true;
    ForEachPlanned([&](const DirectoryEntry& e) {
        EncodeEntry(e, block + filled * kEntrySize);
        if (++filled == kBlockEntries) {
            // The callback cannot stop the walk, so a failure is remembered and later blocks are
            // not written.
            written = written && sink.Write(block, sizeof block);
            filled = 0;
        }
    });
    if (!written || (filled > 0 && !sink.Write(block, filled * kEntrySize))) return false;
    platform::InFile& in = file_.File();
    const std::uint64_t size = in.Size();
    // The opened file is read once, front to back, when the pieces copied
    // from it follow its order; else it is read again on its own.
    bool inOrder = true;
    std::uint64_t last = 0;
    for (const Piece& p : pieces_) {
        if (p.source != Source::Original) continue;
        inOrder = inOrder && p.from >= last && p.from + p.length <= size;
        last = p.from + p.length;
    }
    TeeSink both(sink, opened);
    std::uint64_t read = 0;  // the opened file's bytes passed to `opened` so far
    for (const Piece& p : pieces_) {
        bool ok = true;
        if (p.source == Source::Zeros) {
            ok = sink.WriteZeros(p.length);
        } else if (p.source == Source::Added) {
            ok = sink.Write(std::string_view(added_[p.index]).substr(p.from, p.length));
        } else if (opened && inOrder) {
            // First the bytes the plan skips, such as the old directory, go to `opened` alone,
            // then the piece goes to both. With 1000 bytes and one piece from 200 to 500, `opened`
            // gets 0 to 200, 200 to 500 and, after the loop, 500 to 1000.
            ok = in.CopyRangeTo(*opened, read, p.from) && in.CopyRangeTo(both, p.from, p.from + p.length);
            read = p.from + p.length;
        } else {
            ok = in.CopyRangeTo(sink, p.from, p.from + p.length);
        }
        if (!ok) return false;
    }
    if (opened) return in.CopyRangeTo(*opened, inOrder ? read : 0, size);
    return true;
}

}  // namespace layer
