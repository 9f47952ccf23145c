/*
 * Turns a package source, a folder or an archive, into a stream of items with a name, a kind and a
 * size, whose bytes go to a caller's sink. OpenPackage picks the reader: a folder is walked and
 * sorted at once, while an archive goes through libarchive, loaded at run time. The caller
 * alternates Next, which moves to an item, with ReadData, which delivers that item's bytes. The
 * folder reader can also reopen an item by its ordinal; the archive reader runs forward and
 * inherits the base class's refusals. Next returns nothing both at the end and on failure, so
 * `error` must be empty beforehand to tell the two apart.
 */
#include "core/package_source.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/paths.h"

#if defined(LAYER_HAVE_LIBARCHIVE)
#include <dlfcn.h>

#include <archive.h>
#include <archive_entry.h>
#include <mutex>
#endif

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using layer::platform::Path;

// A folder's tree, walked once in name order; links are listed, never followed.
class FolderReader final : public PackageReader {
public:
    // A constructor has no result to fail with, so a walk that breaks off leaves its message in
    // error_, and the first Next reports it.
    explicit FolderReader(const Path& root) : root_(root) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end; !ec && it != end;
             it.increment(ec)) {
            PackageItem item;
            item.name = it->path().lexically_relative(root).generic_string();
            // The status of the entry itself, not of what a link points to: with the target's
            // status, a link to a folder would be listed as a Folder.
            const auto st = it->symlink_status(ec);
            if (ec) break;
            if (fs::is_symlink(st)) {
                item.kind = PackageItem::Kind::Link;
            } else if (fs::is_directory(st)) {
                item.kind = PackageItem::Kind::Folder;
            } else if (fs::is_regular_file(st)) {
                item.kind = PackageItem::Kind::File;
                item.size = static_cast<std::uint64_t>(it->file_size(ec));
            } else {
                item.kind = PackageItem::Kind::Other;
            }
            items_.push_back(std::move(item));
        }
        if (ec) error_ = root.string() + ": cannot be read whole (" + ec.message() + ")";
        // An item's ordinal is its index after this sort, counting folders and links as well as
        // files. With "a", "a/x.cfg" and "b.txt", ordinal 2 is "b.txt". A folder sorts before its
        // contents, since its name is a prefix of theirs.
        std::sort(items_.begin(), items_.end(),
                  [](const PackageItem& a, const PackageItem& b) { return a.name < b.name; });
    }

    std::optional<PackageItem> Next(std::string& error) override {
        // Checked before any item is handed out, so a tree walked in part yields no items at all,
        // and repeated calls give the same error.
        if (!error_.empty()) {
            error = error_;
            return std::nullopt;
        }
        if (at_ >= items_.size()) return std::nullopt;
        // Remembers the item just returned, for ReadData; at_ is already one past it.
        current_ = at_++;
        return items_[current_];
    }

    bool ReadData(layer::platform::ByteSink& sink, std::string& error) override {
        return ReadDataOf(current_, sink, error);
    }

    bool ReadsAgain() const override { return true; }

    // Tries to open the file without reading it, so that an unreadable one can be found before its
    // bytes are needed.
    bool Opens(std::size_t ordinal, std::string& error) override {
        if (ordinal >= items_.size()) return PackageReader::Opens(ordinal, error);
        const Path path = root_ / items_[ordinal].name;
        layer::platform::InFile in(path);
        return Opened(in, path, error);
    }

    bool ReadDataOf(std::size_t ordinal, layer::platform::ByteSink& sink, std::string& error) override {
        if (ordinal >= items_.size()) return PackageReader::ReadDataOf(ordinal, sink, error);
        const Path path = root_ / items_[ordinal].name;
        layer::platform::InFile in(path);
        if (!Opened(in, path, error)) return false;
        // One buffer for every file: a package holds many small ones.
        buffer_.resize(256 * 1024);
        // Size is asked once and counted down. A file of 614400 bytes is read as 262144, 262144
        // and 90112; an empty one succeeds without a call to the sink.
        for (std::uint64_t left = in.Size(); left > 0;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer_.size()));
            // Fewer bytes than the size promised, as when the file shrank meanwhile, is a failure
            // and not an early end. The sink may already hold the earlier blocks by then.
            if (in.Read(buffer_.data(), want) != want) {
                error = path.string() + ": cannot be read whole";
                return false;
            }
            if (!sink.Write(buffer_.data(), want)) {
                error = "the bytes cannot be written";
                return false;
            }
            left -= want;
        }
        return true;
    }

private:
    static bool Opened(const layer::platform::InFile& in, const Path& path, std::string& error) {
        errno = 0;
        if (in.IsOpen()) return true;
        error = path.string() + ": cannot be read: " + std::strerror(errno ? errno : EIO);
        return false;
    }

    Path root_;
    std::vector<char> buffer_;
    std::vector<PackageItem> items_;
    std::size_t at_ = 0, current_ = 0;
    std::string error_;
};

#if defined(LAYER_HAVE_LIBARCHIVE)
// libarchive is loaded on the first archive a command opens, not with the
// program: with the libraries it needs in turn (libxml2, ICU, the
// compressors) it would make up most of every start, and only the package
// commands read archives. The functions the reader calls, by name.
#define LAYER_ARCHIVE_FUNCTIONS(X)      \
    X(archive_read_new)                 \
    X(archive_read_support_filter_all)  \
    X(archive_read_support_format_zip)  \
    X(archive_read_support_format_7zip) \
    X(archive_read_support_format_tar)  \
    X(archive_read_open_filename)       \
    X(archive_read_next_header)         \
    X(archive_read_data_block)          \
    X(archive_read_free)                \
    X(archive_error_string)             \
    X(archive_entry_pathname)           \
    X(archive_entry_pathname_utf8)      \
    X(archive_entry_filetype)           \
    X(archive_entry_hardlink)           \
    X(archive_entry_symlink)            \
    X(archive_entry_size_is_set)        \
    X(archive_entry_size)

// One pointer per listed function, under the function's own name. decltype takes the type from
// libarchive's header without calling for the symbol at link time, and the `::` keeps it from
// naming the member being declared.
struct ArchiveLibrary {
#define LAYER_ARCHIVE_POINTER(name) decltype(&::name) name = nullptr;
    LAYER_ARCHIVE_FUNCTIONS(LAYER_ARCHIVE_POINTER)
#undef LAYER_ARCHIVE_POINTER
};

constexpr const char* kArchiveLibrary = "libarchive.so.13";

std::string ArchivesNeed(const std::string& library) {
    return "reading .zip/.7z packages needs libarchive (" + library + "), ";
}

// The library's functions, or nothing with `error` saying what is missing.
// The library stays loaded for the rest of the process.
std::shared_ptr<const ArchiveLibrary> LoadArchiveLibrary(const std::string& library,
                                                         std::string& error) {
    // RTLD_NOW resolves the library's symbols here, so one that cannot be resolved shows up as a
    // failed load and not in the middle of reading. RTLD_LOCAL keeps its symbols from libraries
    // loaded later.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        error = ArchivesNeed(library) +
                "which is not installed; a package folder can be added without it";
        return nullptr;
    }
    auto functions = std::make_shared<ArchiveLibrary>();
    const char* missing = nullptr;
// Stops at the first function not found. `missing` points to a string literal of this program, so
// it is still valid for the message after dlclose.
#define LAYER_ARCHIVE_LOAD(name)                                                     \
    if (!missing) {                                                                  \
        functions->name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
        if (!functions->name) missing = #name;                                       \
    }
    LAYER_ARCHIVE_FUNCTIONS(LAYER_ARCHIVE_LOAD)
#undef LAYER_ARCHIVE_LOAD
    if (missing) {
        dlclose(handle);
        error = ArchivesNeed(library) + "and the one installed lacks " + missing +
                "; a package folder can be added without it";
        return nullptr;
    }
    // The handle is not closed on this path: the pointers in the table lead into the library, and
    // freeing the table does not unload it.
    return functions;
}

// libarchive.so.13, loaded once by whichever thread asks first.
std::shared_ptr<const ArchiveLibrary> InstalledArchiveLibrary(std::string& error) {
    static std::once_flag once;
    static std::shared_ptr<const ArchiveLibrary> functions;
    static std::string why;
    // Both statics are written inside call_once alone, so threads may read them afterwards without
    // a lock.
    std::call_once(once, [] { functions = LoadArchiveLibrary(kArchiveLibrary, why); });
    if (!functions) error = why;
    return functions;
}

// Reads an archive as a stream from front to back. ReadData delivers the entry the last Next
// stopped at, so it has to be called before the next Next.
class ArchiveReader final : public PackageReader {
public:
    ArchiveReader(std::shared_ptr<const ArchiveLibrary> library, const Path& path,
                  std::string& error)
        : la_(std::move(library)), path_(path) {
        a_ = la_->archive_read_new();
        la_->archive_read_support_filter_all(a_);
        la_->archive_read_support_format_zip(a_);
        la_->archive_read_support_format_7zip(a_);
        la_->archive_read_support_format_tar(a_);
        if (la_->archive_read_open_filename(a_, path.string().c_str(), 1 << 16) != ARCHIVE_OK) {
            // Why() reads its text from the archive handle, so the message is built before the
            // handle is freed. The null a_ then tells Open that opening failed and keeps the
            // destructor from freeing it twice.
            error = path_.string() + ": cannot be read as an archive (" + Why() + ")";
            la_->archive_read_free(a_);
            a_ = nullptr;
        }
    }
    ~ArchiveReader() override {
        if (a_) la_->archive_read_free(a_);
    }
    bool Open() const { return a_ != nullptr; }

    std::optional<PackageItem> Next(std::string& error) override {
        archive_entry* e = nullptr;
        const int r = la_->archive_read_next_header(a_, &e);
        if (r == ARCHIVE_EOF) return std::nullopt;
        // ARCHIVE_WARN still comes with a usable entry, so it is let through; other results end
        // the listing with an error.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
            error = path_.string() + ": cannot be read whole, it is damaged or cut short (" + Why() + ")";
            return std::nullopt;
        }
        PackageItem item;
        const char* name = la_->archive_entry_pathname(e);
        // The first call can give null when the name does not convert to the current locale; the
        // UTF-8 form is tried next, and the name stays empty if both fail.
        if (!name) name = la_->archive_entry_pathname_utf8(e);
        item.name = name ? name : "";
        const auto type = la_->archive_entry_filetype(e);
        // Links are tested before the file type, because a hard link can carry the type of a
        // regular file and would pass for one with its own bytes.
        if (la_->archive_entry_hardlink(e) || la_->archive_entry_symlink(e) || type == AE_IFLNK) {
            item.kind = PackageItem::Kind::Link;
        } else if (type == AE_IFDIR) {
            // An entry without a recorded type (0) counts as a file.
            item.kind = PackageItem::Kind::Folder;
        } else if (type == AE_IFREG || type == 0) {
            item.kind = PackageItem::Kind::File;
            // A size of 0 can also mean that the archive does not state it; the real length is
            // then known from the bytes ReadData delivers.
            item.size = la_->archive_entry_size_is_set(e)
                            ? static_cast<std::uint64_t>(la_->archive_entry_size(e))
                            : 0;
        } else {
            item.kind = PackageItem::Kind::Other;
        }
        return item;
    }

    bool ReadData(layer::platform::ByteSink& sink, std::string& error) override {
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int r = la_->archive_read_data_block(a_, &block, &size, &offset);
            // The end of this entry's data, not of the archive.
            if (r == ARCHIVE_EOF) return true;
            if (r != ARCHIVE_OK) {
                error = path_.string() + ": cannot be read whole, it is damaged or cut short (" + Why() + ")";
                return false;
            }
            if (size > 0 && !sink.Write(block, size)) {
                error = "the bytes cannot be written";
                return false;
            }
        }
    }

private:
    // With no handle, or no text from libarchive, a fixed phrase stands in, so that the messages
    // built from it never get a null pointer.
    std::string Why() const {
        const char* text = a_ ? la_->archive_error_string(a_) : nullptr;
        return text ? text : "unknown format";
    }

    std::shared_ptr<const ArchiveLibrary> la_;
    Path path_;
    archive* a_ = nullptr;
};
#endif

}  // namespace

// The default for readers that go through their source once; FolderReader also falls back on it
// for an ordinal out of range.
bool PackageReader::Opens(std::size_t, std::string& error) {
    error = "the entry cannot be read again";
    return false;
}

bool PackageReader::ReadDataOf(std::size_t, layer::platform::ByteSink&, std::string& error) {
    error = "the entry cannot be read again";
    return false;
}

// Answers for how the program was built, not for the machine: true even where libarchive turns out
// not to be installed when an archive is opened.
bool ReadsArchives() {
#if defined(LAYER_HAVE_LIBARCHIVE)
    return true;
#else
    return false;
#endif
}

std::unique_ptr<PackageReader> OpenPackage(const std::string& source, std::string& error) {
    return OpenPackage(source, {}, error);
}

std::optional<Path> PackageFolder(const std::string& source) {
    const Path path = layer::platform::ResolvePath(source);
    const auto kind = layer::platform::KindAt(path);
    std::error_code ec;
    // A link given as the source is followed if it leads to a folder, unlike the links inside a
    // package. The non-throwing is_directory makes a dangling link simply not a folder.
    if (kind == layer::platform::EntryKind::Folder ||
        (kind == layer::platform::EntryKind::Link && fs::is_directory(path, ec)))
        return path;
    return std::nullopt;
}

std::unique_ptr<PackageReader> OpenPackage(const std::string& source,
                                           const std::string& archiveLibrary, std::string& error) {
    // A reader is returned even if the walk failed; the caller learns of that from its first Next.
    if (std::optional<Path> folder = PackageFolder(source)) return std::make_unique<FolderReader>(*folder);
    const Path path = layer::platform::ResolvePath(source);
    const auto kind = layer::platform::KindAt(path);
    if (kind == layer::platform::EntryKind::Missing) {
        error = source + ": no such file or folder";
        return nullptr;
    }
#if defined(LAYER_HAVE_LIBARCHIVE)
    // A named library is loaded afresh on each call, while the default one goes through the result
    // kept for the process.
    auto library = archiveLibrary.empty() ? InstalledArchiveLibrary(error)
                                          : LoadArchiveLibrary(archiveLibrary, error);
    if (!library) {
        error = source + ": " + error;
        return nullptr;
    }
    auto reader = std::make_unique<ArchiveReader>(std::move(library), path, error);
    // The reader's message already begins with the path, so the source is not put before it as it
    // is above.
    if (!reader->Open()) return nullptr;
    return reader;
#else
    (void)archiveLibrary;
    error = source + ": this build adds packages from folders; unpack the archive first";
    return nullptr;
#endif
}

}  // namespace quarvel
