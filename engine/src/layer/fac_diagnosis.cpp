/*
 * Turns the state of the files on disk into a Status that names the first obstacle to an engine
 * operation. ExplainFacFailure takes the engine lock, reads the record and hands the paths built
 * from it to CheckRewritableFile, after CheckTempFolder has passed; the first failure ends the
 * look. ExplainWriteFailure works from the other end: it runs CheckRewritableFile after a failed
 * write and falls back on the errno value its caller gives. Both checks query and open files but
 * write nothing, so Ok tells only how things stood when they ran.
 */
#include "layer/fac_diagnosis.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "layer/fac_record.h"
#include "layer/tile_library.h"
#include "platform/engine_lock.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/temp_folder.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace layer {

namespace fs = std::filesystem;

namespace {

// True when this user may create and rename files in `folder`.
bool FolderWritable(const fs::path& folder) {
#if defined(_WIN32)
    std::error_code ec;
    return fs::is_directory(folder, ec);
#else
    // Creating or renaming an entry needs search permission on the folder as well as write
    // permission, so both are asked for at once.
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
#endif
}

// Looks at the owner's write bit alone: mode 0444 gives true, 0644 false. When the status cannot
// be read the answer is false, so a failed query is not reported as a read-only file.
bool MarkedReadOnly(const fs::path& path) {
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    return !ec && (st.permissions() & fs::perms::owner_write) == fs::perms::none;
}

bool IsTileLibrary(const fs::path& path) {
    return platform::EqualsNoCase(path.filename().string(), "gsl.lib");
}

}  // namespace

Status CheckTempFolder() {
    const std::string folder = platform::TempFolder();
    if (folder.empty())
        return Status::Error(ErrorCode::TempFolder, "",
                             "no temporary folder can be used (TEMP and TMP unset, and the "
                             "private folder cannot be made)");
    fs::path path(folder);
    // A path ending in a separator has an empty file name, so "/tmp/" becomes "/tmp"; a bare root
    // such as "/" has no relative part and stays as it is.
    if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();  // "dir/"
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found)
        return Status::Error(ErrorCode::TempFolder, folder, "the temporary folder does not exist");
    if (st.type() != fs::file_type::directory)
        return Status::Error(ErrorCode::TempFolder, folder,
                             "the temporary folder is a file, not a folder");
    if (!FolderWritable(path))
        return Status::Error(ErrorCode::TempFolder, folder,
                             "the temporary folder cannot be written");
    return Status::Ok();
}

Status CheckRewritableFile(const std::string& gamePath, bool checkFormat) {
    const fs::path path = platform::ResolvePath(gamePath);
    const std::string shown = path.string();
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (st.type() == fs::file_type::not_found)
        return Status::Error(ErrorCode::NotFound, shown, "is missing");
    if (st.type() != fs::file_type::regular)
        return Status::Error(ErrorCode::Unreadable, shown, "is not a file");
    platform::InFile in(path);
    if (!in.IsOpen())
        return Status::Error(ErrorCode::Unreadable, shown,
                             std::string("cannot be read: ") + std::strerror(errno ? errno : EIO));
    in.Close();
    if (MarkedReadOnly(path)) return Status::Error(ErrorCode::ReadOnly, shown, "is read-only");
    // A bare file name has no parent path; its folder is then the current one.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    if (!FolderWritable(folder))
        return Status::Error(ErrorCode::ReadOnly, shown,
                             "its folder " + folder.string() +
                                 " cannot be written, so the file cannot be replaced");
    if (checkFormat && IsTileLibrary(path)) {
        LibraryFile library;
        if (!library.Open(path))
            return Status::Error(ErrorCode::Malformed, shown,
                                 "the tile library is malformed: its directory or an entry's "
                                 "data lie outside the file");
    }
    return Status::Ok();
}

// The checks make system calls that can change errno, so the caller passes the value it saw and
// the fallback uses that copy.
Status ExplainWriteFailure(const std::string& path, int error) {
    if (Status s = CheckRewritableFile(path, false); !s.ok()) return s;
    const std::string shown = platform::ResolvePath(path).string();
    return Status::Error(ErrorCode::WriteFailed, shown,
                         error != 0 ? std::strerror(error) : "the write failed");
}

Status EngineLockNotObtained() {
    return Status::Error(ErrorCode::LockTimeout, platform::EngineLockFolder() + "engine.lock",
                         "another program held the engine lock for longer than the engine waits");
}

Status ExplainFacFailure(std::string_view gameFolder, std::string_view recordPath) {
    // Held until return, so the record and the game files are looked at under one lock.
    platform::EngineLock lock;
    if (!lock.Held()) return EngineLockNotObtained();
    FacRecord r;
    if (Status s = ReadFacRecord(r, recordPath, gameFolder); !s) return s;
    if (Status temp = CheckTempFolder(); !temp.ok()) return temp;
    if (Status s = CheckRewritableFile(r.tileLibraryPath); !s.ok()) return s;
    // Any non-zero switch counts as set: with quickCombat 1 and globalLayer 0 the list is checked
    // and the index is passed over.
    if (r.quickCombat != 0)
        if (Status s = CheckRewritableFile(r.quickCombatListPath); !s.ok()) return s;
    if (r.globalLayer != 0)
        if (Status s = CheckRewritableFile(r.layerIndexPath); !s.ok()) return s;
    return Status::Ok();
}

}  // namespace layer
