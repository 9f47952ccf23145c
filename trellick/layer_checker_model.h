// The logic of Trellick's window, without a toolkit: the location check at
// the first showing, the scan behind "Check", the Delete and Rename flows with
// their questions, and what the two lists, the status line and the buttons
// show.
//
// A front end (the Qt window, the Win32 window) owns the controls and binds
// them to this model: a click calls one of the model's handlers; the model
// tells the front end through a LayerCheckerView what to show, what to ask or
// tell, and when to close. Texts are UTF-8 (file names as the file system
// gives them, turned into UTF-8).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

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

// Everything the window shows that changes.
struct CheckerState {
    std::vector<std::string> found;     // the upper list: every copy found, in result-file order
    std::vector<std::string> problems;  // the lower list: the stray copies
    std::string problemStatus = "...";  // the line between the lists
    bool deleteEnabled = false;
    bool renameEnabled = false;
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
    // "Check": scans and fills both lists; when the result file cannot be
    // written, the message says why, the lists are empty and the status line
    // and buttons keep their state.
    void OnCheckClicked();
    // "Delete" and "Rename": asked first (OK or Cancel); then every problem
    // file is deleted or moved aside (failures show up again), and a scan follows.
    void OnDeleteClicked();
    void OnRenameClicked();

  private:
    bool Confirm(const char* question);

    LayerCheckerView& view_;
    std::filesystem::path folder_;
    NameLowering lowering_;
    CheckerState state_;
    std::vector<std::filesystem::path> problems_;
};

}  // namespace checker
