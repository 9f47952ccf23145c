// The outcome of an engine operation: success, or a failure with a code, the
// file it concerns and a one-line reason a person can act on ("the tile
// library's entries 2a6000.gob and 2a6004.gob share bytes"). Errors gain
// context as they rise (WithContext). Only the exported functions turn a
// Status into their integer results; the programs show Message().
#pragma once

#include <string>
#include <utility>

namespace layer {

enum class ErrorCode {
    None = 0,
    NotFound,      // a file or an entry that should exist does not
    Unreadable,    // a file exists but cannot be opened or read
    ReadOnly,      // a file or folder cannot be written
    Malformed,     // a file's content breaks its format
    Invalid,       // an argument or an entry's value is refused
    TempFolder,    // the temporary folder cannot be used
    LockTimeout,   // the lock was not obtained within its time
    WriteFailed,   // writing, syncing or replacing a file failed
    Conflict,      // the request clashes with what is there
    Drift,         // a game file changed outside our tools
    Internal,      // anything else (an exception caught at a boundary)
};

// A short name for the code ("read-only", "malformed", ...).
inline const char* ErrorCodeName(ErrorCode code) {
    switch (code) {
    case ErrorCode::None: return "ok";
    case ErrorCode::NotFound: return "not found";
    case ErrorCode::Unreadable: return "unreadable";
    case ErrorCode::ReadOnly: return "read-only";
    case ErrorCode::Malformed: return "malformed";
    case ErrorCode::Invalid: return "invalid";
    case ErrorCode::TempFolder: return "temporary folder unusable";
    case ErrorCode::LockTimeout: return "lock not obtained";
    case ErrorCode::WriteFailed: return "write failed";
    case ErrorCode::Conflict: return "conflict";
    case ErrorCode::Drift: return "changed outside our tools";
    case ErrorCode::Internal: return "internal error";
    }
    return "error";
}

class [[nodiscard]] Status {
public:
    Status() = default;
    static Status Ok() { return {}; }
    static Status Error(ErrorCode code, std::string file, std::string reason) {
        Status s;
        s.code_ = code;
        s.file_ = std::move(file);
        s.reason_ = std::move(reason);
        return s;
    }

    bool ok() const { return code_ == ErrorCode::None; }
    explicit operator bool() const { return ok(); }
    ErrorCode code() const { return code_; }
    const std::string& file() const { return file_; }
    const std::string& reason() const { return reason_; }

    // "FILE: REASON", or the reason alone when no file is named.
    std::string Message() const {
        if (ok()) return "ok";
        if (file_.empty()) return reason_;
        return file_ + ": " + reason_;
    }

    // Prefixes the reason with what was being done ("installing QV_X: ").
    Status& WithContext(const std::string& context) {
        if (!ok() && !context.empty()) reason_ = context + ": " + reason_;
        return *this;
    }
    // Names the file when the error does not name one yet.
    Status& WithFile(const std::string& file) {
        if (!ok() && file_.empty()) file_ = file;
        return *this;
    }

private:
    ErrorCode code_ = ErrorCode::None;
    std::string file_;
    std::string reason_;
};

// A number an operation reports (the entries a merge went through, the steps
// an install did) beside the Status that tells why it fell short. The
// exported functions hand on `value`; the programs show `status`.
struct [[nodiscard]] Counted {
    int value = 0;
    Status status;

    // 1 with Ok, 0 with the failure: the result of a done-or-not operation.
    static Counted Of(Status s) { return {s.ok() ? 1 : 0, std::move(s)}; }
};

}  // namespace layer
