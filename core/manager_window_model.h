// The logic of Quarvel's two windows, without a toolkit: what every control
// of the main window shows and whether it is enabled, which list each entry
// is in, the busy sign and the status line, the order of a refresh, an
// install, a removal and an undo, the default mode, Select All, the Find
// filter, the messages the windows tell or ask, the properties dialog
// with its export, and addon packages (read, previewed, added, removed).
//
// A front end (the Qt windows, the Win32 windows) owns the controls and binds
// them to this model: a click calls one of the model's handlers; the model
// tells the front end through a ManagerWindowView what to show (Show), what to
// tell or ask (Tell, Ask), what to open, and when the layer changed.
//
// Texts are catalogue text: bytes of the catalogue's single-byte code page,
// which both front ends show as Latin-1. Paths handed to OpenDocument and
// OpenInTextEditor are file system paths, ready to use.
//
// Long work (an install, a removal, an undo, a package) runs in three steps so that a
// front end can run the middle one on a worker thread while its interface
// thread keeps answering: Begin... on the interface thread (checks, questions;
// the window turns busy), ChangeJob::Run on a worker (touches nothing of the
// model; its progress callback is called on the worker, and the front end
// posts each progress back to the interface thread to ShowProgress), then
// Finish on the interface thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/addon_sets.h"
#include "core/catalogue.h"
#include "core/entry_filter.h"
#include "core/game_paths.h"
#include "core/install_remove.h"
#include "core/package.h"
#include "core/package_window.h"
#include "core/sites.h"

namespace quarvel {

// The caption of every message box of the manager.
inline constexpr const char* kManagerCaption = "Quarvel";
// The busy sign's first line.
inline constexpr const char* kProcessingText = "Processing...........";
// The name of the FAC record file in the temporary folder.
inline constexpr const char* kRecordFileName = "4768345.dat";

// The window a message box belongs to: on top of it, centred on it, modal to it.
enum class WindowOwner { MainWindow, PropertiesDialog, PackagesDialog };

struct WindowMessage {
    enum class Kind {
        Error,        // error icon, OK
        Information,  // information icon, OK
        Question,     // warning icon, Yes and No, No the default
    };
    Kind kind = Kind::Information;
    WindowOwner owner = WindowOwner::MainWindow;
    std::string caption;
    std::string text;
};

// The two lists of the main window.
enum class EntryList { Installed, NotInstalled };

// Everything the main window shows. The front end renders it whole at each
// Show; the two lists' items only when listsVersion changed, their selection
// and hidden marks only when selectionVersion (or listsVersion) changed.
struct ManagerWindowState {
    std::string status = "...";  // the status line; a second line after "\n"
    std::string installedCount = "Currently installed";  // the left list's label
    std::string notInstalledCount = "Currently not installed";
    bool installEnabled = false;
    bool removeEnabled = false;
    // A change runs off the interface thread: the controls that start work
    // (both lists, Install, Remove, both Select All, the four check boxes,
    // Find, Refresh, Undo, Exit) are disabled while it runs, whatever their
    // own state, and the window does not close.
    bool busy = false;
    bool processingShown = false;                  // the "Processing" sign over the buttons
    std::string processingText = kProcessingText;  // its text (lines after the first: progress)
    bool defaultModeShown = false;  // the "Install/remove disabled" sign and the hint beside it
    bool undoEnabled = false;
    std::string undoHint;  // the Undo button's tool tip: what it does, or why it cannot
    // The check boxes.
    bool defaultTargets = false;
    bool defaultAirbases = false;
    bool largeCollections = true;
    bool quickCheck = true;
    std::string filter;  // the Find text as typed
    // The lists: rows of the entry table, each list in its order (titles
    // without regard to case, then exactly, then by row).
    std::vector<int> installed;
    std::vector<int> notInstalled;
    // By row: the Find filter shows the row; the row is selected. A hidden
    // row is never selected.
    std::vector<bool> shown;
    std::vector<bool> selected;
    // The sets row: the installed addon entries in terms of the saved sets
    // ("No saved set", "Set: NAME", "Changed since set NAME"), the saved
    // sets for the Sets menu, and whether one may be applied (not in
    // default mode).
    std::string setLabel = "No saved set";
    std::vector<std::string> setNames;
    bool setApplyEnabled = true;
    // A row to make the current item and scroll to (after SelectEntryById); -1 none.
    int currentRow = -1;
    unsigned listsVersion = 0;
    unsigned selectionVersion = 0;
};

// What the properties dialog shows for one entry.
struct PropertiesState {
    std::string caption;  // "Properties of <title>"
    std::string title, country, town, name, facility, theatre, id;
    // The reals in the general format, with a decimal point; a front end may
    // show the point as the user's decimal separator.
    std::string elevation, heading, latitude, longitude;
    std::string catalogueFile;  // the catalogue file's name
    std::string copyright;
    bool exportEnabled = false;  // only for a default entry
    int quickCombatSwitch = 0;
};

// What a front end implements.
class ManagerWindowView {
  public:
    virtual ~ManagerWindowView() = default;
    // Shows the state now (repaints): the model calls it at every step a user
    // should see, also in the middle of a refresh.
    virtual void Show(const ManagerWindowState& state) = 0;
    // A message box with OK; returns when it was closed.
    virtual void Tell(const WindowMessage& message) = 0;
    // A question with Yes and No; true for Yes. One that cannot ask says No.
    virtual bool Ask(const WindowMessage& message) = 0;
    // Asks for a line of text, offering `initial`; nothing when cancelled.
    // One that cannot ask cancels.
    virtual std::optional<std::string> AskText(const WindowMessage& message, const std::string& initial) {
        (void)message;
        (void)initial;
        return std::nullopt;
    }
    // The properties dialog, filled with `properties`, shown modally (its
    // controls call the model's Properties... handlers); returns when closed.
    virtual void ShowProperties(const PropertiesState& properties) = 0;
    // Hands a file to another program; the result is not reported.
    virtual void OpenDocument(const std::filesystem::path& file) = 0;
    virtual void OpenInTextEditor(const std::filesystem::path& file) = 0;
    // The layer's entries were read afresh or changed (a map shows them anew).
    virtual void LayerChanged() {}
};

class ManagerWindowModel;

// The question before a set is applied: what it installs and removes, what
// it leaves out and the conflicts, each list cut at 15 lines.
std::string SetApplyQuestion(const SetApplyPlan& plan);

// An install, a removal, an undo, a set's apply, or a package's reading,
// adding or removal, prepared on the interface thread.
class ChangeJob {
  public:
    enum class Kind { Install, Remove, Undo, ApplySet, ReadPackage, AddPackage, RemovePackage };
    Kind kind() const { return kind_; }
    // Runs the change on the calling thread (a worker): reads and writes the
    // game files, touches nothing of the model. `progress` is called on this
    // thread; the front end posts it to ManagerWindowModel::ShowProgress.
    void Run(const std::function<void(const layer::BatchProgress&)>& progress = {});

  private:
    friend class ManagerWindowModel;
    Kind kind_ = Kind::Install;
    GamePaths paths_;
    std::vector<SceneryEntry> selection_;
    std::vector<int> rows_;  // the rows of selection_, in order
    layer::BatchResult batch_;
    layer::UndoResult undo_;
    layer::HistoryRecord undone_;
    SetApplyPlan plan_;  // ApplySet
    // ReadPackage: the source, then its preview (the plan, refused or not);
    // AddPackage: the preview shown, installing selection_ with it.
    std::string source_;
    double radiusKm_ = kDefaultConflictRadiusKm;
    std::shared_ptr<PackagePreview> preview_;
    // RemovePackage.
    std::string packageName_;
    bool force_ = false;
    PackageRemoval removal_;
};

class ManagerWindowModel {
  public:
    // `programDir` is the running program's folder, `argument` the first
    // command-line argument (empty when none); `recordFolder` the temporary
    // folder, ending in a separator (empty: none usable). Fixes the paths and
    // makes the one-time backups.
    ManagerWindowModel(ManagerWindowView& view, const std::string& programDir,
                       const std::string& argument, const std::string& recordFolder);

    const ManagerWindowState& State() const { return state_; }
    const GamePaths& Paths() const { return paths_; }
    const EntryTable& Entries() const { return entries_; }
    const std::string& RecordPath() const { return recordPath_; }
    int EntryCount() const { return static_cast<int>(entries_.Count()); }
    bool IncludeDefaultAirbases() const { return includeDefaultAirbases_; }
    bool IncludeDefaultTargets() const { return includeDefaultTargets_; }
    double ConflictRadiusKm() const { return conflictRadiusKm_; }
    void SetConflictRadiusKm(double km) { conflictRadiusKm_ = km; }

    // --- Handlers: one per control event. ---

    // The start-up timer: finishes a change of ours left unfinished, tells a
    // change made outside our tools, then refreshes.
    void OnStartup();
    // "Refresh": reads the catalogue and sorts every entry into its list.
    void Refresh();
    // A check box changed its mark (no handler of its own runs).
    void SetDefaultTargets(bool checked);
    void SetDefaultAirbases(bool checked);
    void SetLargeCollections(bool checked);
    void SetQuickCheck(bool checked);
    // A click on either "Include default ..." box (after its mark was set).
    void OnDefaultsClicked();
    // A click on "Include large collections" (after its mark was set).
    void OnLargeCollectionsClicked();
    // The user changed the selection of one list (a click, Shift or Ctrl
    // click, keys): `rows` are its selected rows. Clears the other list's
    // selection and sets Install and Remove.
    void OnSelectionChanged(EntryList list, const std::vector<int>& rows);
    // "Select All" under a list: selects what the filter shows of it.
    void OnSelectAll(EntryList list);
    // The Find text changed.
    void OnFilterChanged(const std::string& text);
    // A click on the installed count label: the counts anew.
    void UpdateCounts();
    // Selects the entry with this ID alone, in its list (a click on the map);
    // false, with a note on the status line, when no list holds it.
    bool SelectEntryById(const std::string& id);

    // Install, Remove and Undo in three steps (see the top of this file).
    // Nothing when there is nothing to do (no selection left after the
    // checks, nothing to undo); Finish is then not called.
    std::unique_ptr<ChangeJob> BeginInstall();
    std::unique_ptr<ChangeJob> BeginRemove();
    std::unique_ptr<ChangeJob> BeginUndo();
    // On the interface thread, for a progress the job's Run reported.
    void ShowProgress(const ChangeJob& job, const layer::BatchProgress& progress);
    void Finish(ChangeJob& job);
    // Begin, Run and Finish on the calling thread, for a front end without threads and for tests.
    void InstallNow();
    void RemoveNow();
    void UndoNow();

    // The Sets menu. "Save as set...": asks a name and keeps the installed
    // addon entries under it (asking before it replaces a saved set).
    void OnSaveSet();
    // "Apply" of a saved set, in three steps as Install: Begin shows what it
    // would install and remove (and leave out, and the conflicts) and asks;
    // nothing when refused or not confirmed. One transaction, one undo.
    std::unique_ptr<ChangeJob> BeginApplySet(const std::string& name);
    void ApplySetNow(const std::string& name);
    // "Delete" of a saved set, after a question; the installed entries stay.
    void OnDeleteSet(const std::string& name);

    // Addon packages, each change in three steps as Install. "Add package..."
    // or a drop reads the package off the interface thread; its Finish keeps
    // the preview (PendingPackage), or tells why the package is refused (and
    // keeps none). "Install" or "Add only" of the preview adds it as one
    // transaction, installing its entries with it; "Cancel" forgets it.
    std::unique_ptr<ChangeJob> BeginReadPackage(const std::string& source);
    const PackagePreview* PendingPackage() const { return pendingPackage_.get(); }
    std::unique_ptr<ChangeJob> BeginAddPackage(bool install);
    void CancelPackage() { pendingPackage_.reset(); }
    // The Packages dialog's rows, read afresh.
    std::vector<PackageRow> AddedPackages() const { return PackageRows(paths_); }
    // "Remove" of the Packages dialog: asks first, and whether the files
    // changed since the package copied them go too; nothing when not confirmed.
    std::unique_ptr<ChangeJob> BeginRemovePackage(const std::string& name);
    void ReadPackageNow(const std::string& source);
    void AddPackageNow(bool install);
    void RemovePackageNow(const std::string& name);

    // Double-click on a list item: `currentRow` is the row of the list's
    // current item (-1 none). Shows the properties dialog.
    void OnShowProperties(int currentRow);
    // "Help": the help document from the game folder.
    void OnHelp();
    // The window may close now (false while a change runs).
    bool CanClose() const { return !state_.busy; }
    // The window closes: a record file left over in the temporary folder goes.
    void OnClose();

    // --- The properties dialog. ---
    const PropertiesState& Properties() const { return properties_; }
    // Fills the dialog's state from `entry` (ShowProperties calls it).
    void FillProperties(const SceneryEntry& entry);
    // "Export as single CFG"; false when nothing was written (no message then).
    bool OnPropertiesExport();
    // Double-click on the catalogue file's name: it opens in the text editor.
    void OnPropertiesFileDoubleClicked();

  private:
    CatalogueOptions Options() const;
    void Show() { view_.Show(state_); }
    void SetStatus(const std::string& text);
    void ShowInstalledCount();
    void ClassifyEntries();
    void SortLists();
    void ApplyFilter();
    void UpdateUndo();
    void ListClicked(EntryList list);
    void SetDefaultModeShown();
    // The sets row anew from the saved sets and the installed addon entries.
    void UpdateSets();
    std::unique_ptr<ChangeJob> BeginSelection(bool install);
    bool ConfirmConflicts(const SceneryEntry& entry, const LayerConflictCheck& sites,
                          const std::vector<SceneryEntry>& alongWith);
    void SetBusy(bool busy);
    void Tell(WindowMessage::Kind kind, const std::string& text,
              WindowOwner owner = WindowOwner::MainWindow);
    void RunNow(std::unique_ptr<ChangeJob> job);
    void FinishPackage(ChangeJob& job);

    ManagerWindowView& view_;
    GamePaths paths_;
    std::string recordPath_;
    EntryTable entries_;
    ManagerWindowState state_;
    PropertiesState properties_;
    SceneryEntry shownEntry_;
    CatalogueReport catalogueReport_;
    std::vector<std::string> drift_;
    bool includeDefaultAirbases_ = false;
    bool includeDefaultTargets_ = false;
    double conflictRadiusKm_ = kDefaultConflictRadiusKm;
    EntryFilter filter_;
    std::shared_ptr<PackagePreview> pendingPackage_;  // read, shown, not added yet
};

}  // namespace quarvel
