#include "layer/library_plan.h"

#include <algorithm>

namespace layer {
namespace {

// Bytes to one sink and, where there is a second, to it too.
class TeeSink final : public platform::ByteSink {
public:
    TeeSink(platform::ByteSink& a, platform::ByteSink* b) : a_(a), b_(b) {}
    using ByteSink::Write;
    bool Write(const void* data, std::size_t size) override {
        return a_.Write(data, size) && (!b_ || b_->Write(data, size));
    }

private:
    platform::ByteSink& a_;
    platform::ByteSink* b_;
};

constexpr std::uint64_t kMaxLibrarySize = 0xFFFFFFFFull;

std::uint32_t AlignUp32(std::uint64_t v) { return static_cast<std::uint32_t>((v + 31) & ~31ull); }

}  // namespace

bool LibraryPlan::Open(const platform::Path& path) {
    if (!file_.Open(path)) return false;
    header_ = file_.Header();
    dir_.clear();
    dir_.reserve(header_.entryCount);
    if (!file_.ForEachEntry([&](std::uint32_t, const DirectoryEntry& e) {
            dir_.push_back(e);
            return true;
        }))
        return false;
    end_ = file_.File().Size();
    pieces_.clear();
    if (end_ > DirectoryEnd())
        pieces_.push_back({Source::Original, DirectoryEnd(), end_ - DirectoryEnd()});
    return true;
}

// The planned file's bytes [from, to) as pieces; bytes past its end are zeros,
// as a copy of a range beyond a file's end writes them.
std::vector<LibraryPlan::Piece> LibraryPlan::Slice(std::uint64_t from, std::uint64_t to) const {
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

std::optional<std::string> LibraryPlan::GobImage(std::string_view name) const {
    if (name.size() >= kNameSize) return std::nullopt;
    const DirectoryEntry* found = nullptr;
    for (const DirectoryEntry& e : dir_) {
        if (e.Name() == name) {
            found = &e;
            break;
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
            platform::InFile& in = const_cast<LibraryFile&>(file_).File();
            if (!in.CopyRangeTo(image, p.from, p.from + p.length)) return std::nullopt;
        }
    }
    return std::move(image.bytes);
}

bool LibraryPlan::Replace(std::optional<std::string_view> removeName,
                          std::optional<std::string_view> gobImage) {
    DirectoryEntry gob;
    if (gobImage) {
        if (gobImage->size() < kHeaderSize + kEntrySize) return false;
        const auto* bytes = reinterpret_cast<const unsigned char*>(gobImage->data());
        if (DecodeHeader(bytes).entryCount != 1) return false;
        gob = DecodeEntry(bytes + kHeaderSize);
        if (kGobDataOffset + std::uint64_t{gob.dataSize} > gobImage->size()) return false;
    }
    const LibraryHeader& h = header_;
    std::optional<std::size_t> removeIndex;
    std::uint32_t removeOffset = 0, removeSize = 0;
    if (removeName) {
        if (removeName->size() >= kNameSize) return false;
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
    if (gobImage) {
        for (std::size_t i = 0; i < dir_.size(); ++i)
            if (!(removeIndex && i == *removeIndex) && CompareNames(dir_[i].Name(), gob.Name()) == 0)
                return false;
    }

    const std::uint64_t dirEnd = DirectoryEnd();
    const std::uint64_t endAfterRemove = removeIndex ? h.dataEnd - kEntrySize - dropped : h.dataEnd;
    std::uint64_t newOffset = 0;
    LibraryHeader out = h;
    out.dataEnd = static_cast<std::uint32_t>(endAfterRemove);
    out.entryCount = h.entryCount - (removeIndex ? 1u : 0u) + (gobImage ? 1u : 0u);
    if (gobImage) {
        newOffset = (endAfterRemove + 63) & ~31ull;
        if (newOffset + gob.dataSize > kMaxLibrarySize) return false;
        out.dataEnd = static_cast<std::uint32_t>(newOffset + gob.dataSize);
    }

    // The data area, from the planned file's bytes.
    std::vector<Piece> pieces;
    auto append = [&](std::vector<Piece> more) {
        pieces.insert(pieces.end(), more.begin(), more.end());
    };
    if (removeIndex) {
        append(Slice(dirEnd, removeOffset));
        append(Slice(removeOffset + dropped, h.dataEnd));
        if (gobImage && newOffset > endAfterRemove + kEntrySize)
            pieces.push_back({Source::Zeros, 0, newOffset - (endAfterRemove + kEntrySize)});
    } else if (gobImage) {
        append(Slice(dirEnd, newOffset - kEntrySize));
    }
    if (gobImage) {
        added_.emplace_back(gobImage->substr(kGobDataOffset, gob.dataSize));
        pieces.push_back({Source::Added, 0, gob.dataSize, added_.size() - 1});
    }

    // The directory: every other entry in its old order, moved by the change
    // of directory size and by the removed data; the new entry at its place.
    DirectoryEntry addedEntry = gob;
    addedEntry.dataOffset = static_cast<std::uint32_t>(newOffset);
    const std::int64_t shift =
        (gobImage ? std::int64_t{kEntrySize} : 0) - (removeIndex ? std::int64_t{kEntrySize} : 0);
    std::vector<DirectoryEntry> dir;
    dir.reserve(out.entryCount);
    bool placed = !gobImage;
    for (std::size_t i = 0; i < dir_.size(); ++i) {
        if (removeIndex && i == *removeIndex) continue;
        DirectoryEntry e = dir_[i];
        if (!placed && CompareNames(addedEntry.Name(), e.Name()) < 0) {
            dir.push_back(addedEntry);
            placed = true;
        }
        std::int64_t offset = std::int64_t{e.dataOffset} + shift;
        if (removeIndex && e.dataOffset > removeOffset) offset -= static_cast<std::int64_t>(dropped);
        e.dataOffset = static_cast<std::uint32_t>(offset);
        dir.push_back(e);
    }
    if (!placed) dir.push_back(addedEntry);

    header_ = out;
    dir_ = std::move(dir);
    pieces_ = std::move(pieces);
    std::uint64_t length = 0;
    for (const Piece& p : pieces_) length += p.length;
    end_ = DirectoryEnd() + length;
    changed_ = true;
    return true;
}

bool LibraryPlan::WriteTo(platform::ByteSink& sink, platform::ByteSink* opened) {
    unsigned char b[kHeaderSize];
    EncodeHeader(header_, b);
    if (!sink.Write(b, sizeof b)) return false;
    // The directory in blocks, as the library is read.
    std::vector<unsigned char> block;
    block.reserve(std::size_t{2048} * kEntrySize);
    for (std::size_t i = 0; i < dir_.size(); ++i) {
        block.resize(block.size() + kEntrySize);
        EncodeEntry(dir_[i], block.data() + block.size() - kEntrySize);
        if (block.size() == block.capacity() || i + 1 == dir_.size()) {
            if (!sink.Write(block.data(), block.size())) return false;
            block.clear();
        }
    }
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
