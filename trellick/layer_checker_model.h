// The logic of Trellick's window, without a toolkit: the location check at
// the first showing, the scan behind "Check", the Delete and Rename flows with
// their questions, and what the two lists, the status line and the buttons
// show.
//
// A check runs in three steps so that a front end can walk the folder tree on
// a worker thread while its interface thread keeps answering (a tree of a
// hundred thousand files takes a while): BeginCheck on the interface thread
// (the lists empty, Check becomes Cancel), CheckJob::Run on a worker (touches
// nothing of the model; it tells when a new progress waits, and the front end
// posts that to the interface thread, which shows it with ShowProgress), then
// FinishCheck on the interface thread. Cancel, from the Check button turned
// "Cancel" or from closing the window, stops the walk at its next folder (or
// within a few hundred names of a large one); a cancelled check writes nothing.
//
// A front end (the Qt window, the Win32 window) owns the controls and binds
// them to this model: a click calls one of the model's handlers; the model
// tells the front end through a LayerCheckerView what to show, what to ask or
// tell, and when to close. Texts are UTF-8 (file names as the file system
// gives them, turned into UTF-8).
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "trellick/layer_scan.h"

namespace checker {

// The caption of every message box, and the window's texts.
inline constexpr const char* kCaption = "TrellickCFS3";
inline constexpr const char* kLocationMessage =
    "This program needs to be located in the CFS3\nMain Folder in order to work. Please move "
    "it\nthere before running again\n";
inline constexpr const char* kDeleteQuestion =
    "This will DELETE the file(s) in the duplicate list\nso that CFS3 will not read them "
    "instead of the correct files\n\n";
inline constexpr const char* kRenameQuestion =
    "This will Rename the file(s) in the duplicate list\nso that CFS3 will not read them "
    "instead of the correct files\n\n";
inline constexpr const char* kNoProblems = "No Problem files found";
inline constexpr const char* kDuplicated =
    "Duplicated files - use \"Delete\" or \"Rename\" to prevent them interfering with CFS3";

inline constexpr const char* kCheckCaption = "Check";
// The Check button's caption while a check runs: a click stops it.
inline constexpr const char* kCancelCaption = "Cancel";
inline constexpr const char* kCheckCancelled = "Check cancelled";

// The status line while a check runs.
std::string CheckingText(const ScanProgress& progress);

// Everything the window shows that changes.
struct CheckerState {
    std::vector<std::string> found;     // the upper list: every copy found, in result-file order
    std::vector<std::string> problems;  // the lower list: the stray copies
    std::string problemStatus = "...";  // the line between the lists
    bool deleteEnabled = false;
    bool renameEnabled = false;
    // A check runs off the interface thread: the Check button reads "Cancel"
    // and stops it; Delete and Rename wait.
    bool checking = false;
    std::string checkCaption = kCheckCaption;
};

struct CheckerMessage {
    enum class Icon { Error, Warning };
    enum class Buttons { Ok, OkCancel };
    Icon icon = Icon::Error;
    Buttons buttons = Buttons::Ok;
    std::string caption;
    std::string text;
};

// What a front end implements.
class LayerCheckerView {
  public:
    virtual ~LayerCheckerView() = default;
    // Shows the state now.
    virtual void Show(const CheckerState& state) = 0;
    // One message box owned by the window; true when it was answered OK.
    virtual bool Ask(const CheckerMessage& message) = 0;
    // Closes the window once its showing is complete (after the location
    // message); the window's close handling (keeping its place) runs as usual.
    virtual void CloseSoon() = 0;
};

// How file names are lower-cased for the walk's order and matching; by
// default ASCII letters only. The Qt front end hands its own.
using NameLowering = std::function<std::string(const std::filesystem::path&)>;

// A check prepared on the interface thread (see the top of this file).
class CheckJob {
  public:
    // Walks the tree and writes the result file, on the calling thread (a
    // worker); touches nothing of the model. `tell` is called on this thread
    // when a new progress waits to be shown, once until ShowProgress takes it.
    void Run(const std::function<void()>& tell = {});
    // From any thread: the walk stops at its next step and writes nothing.
    void Cancel() { cancel_ = true; }
    bool CancelRequested() const { return cancel_; }
    // The latest progress; the next one is told again.
    ScanProgress TakeProgress();

  private:
    friend class LayerCheckerModel;
    std::filesystem::path folder_;
    NameLowering lowering_;
    std::atomic<bool> cancel_{false};
    std::mutex mutex_;
    ScanProgress latest_;
    bool waiting_ = false;  // a progress was told and not taken yet
    ScanResult result_;
};

class LayerCheckerModel {
  public:
    // `folder` is the folder searched: the program's own folder.
    LayerCheckerModel(LayerCheckerView& view, std::filesystem::path folder,
                      NameLowering lowering = {});

    const CheckerState& State() const { return state_; }
    const std::filesystem::path& Folder() const { return folder_; }
    void SetFolder(const std::filesystem::path& folder) { folder_ = folder; }
    // The files of the lower list, row by row.
    const std::vector<std::filesystem::path>& Problems() const { return problems_; }

    // The window's first showing: true when common.dll is in the folder;
    // otherwise the location message is told and the window asked to close.
    bool OnFirstShow();
    // "Check" in three steps: the lists empty, the check runs, then both
    // lists are filled; when the result file cannot be written, the message
    // says why, the lists are empty and the status line and buttons keep
    // their state. A cancelled check says so and leaves Delete and Rename off.
    std::unique_ptr<CheckJob> BeginCheck();
    // On the interface thread, after the job told a new progress.
    void ShowProgress(CheckJob& job);
    void FinishCheck(CheckJob& job);
    bool Checking() const { return state_.checking; }
    // "Check" with the three steps on the calling thread (tests, scripts).
    void OnCheckClicked();
    // "Delete" and "Rename": asked first (OK or Cancel); then every problem
    // file is deleted or moved aside (failures show up again), and a check
    // follows, returned to be run as BeginCheck's (nothing when Cancel was
    // answered, and while the button is off).
    std::unique_ptr<CheckJob> BeginDelete();
    std::unique_ptr<CheckJob> BeginRename();
    // The same with the check on the calling thread.
    void OnDeleteClicked();
    void OnRenameClicked();

  private:
    bool Confirm(const char* question);
    void RunNow(std::unique_ptr<CheckJob> job);

    LayerCheckerView& view_;
    std::filesystem::path folder_;
    NameLowering lowering_;
    CheckerState state_;
    std::vector<std::filesystem::path> problems_;
    // What a check whose result file cannot be written gives back.
    std::string statusBeforeCheck_;
    bool renameBeforeCheck_ = false;
};

}  // namespace checker
