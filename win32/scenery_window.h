// Quarvel's main window as a native window: the controls at their fixed
// places, bound to the manager core. Installs, removals and undo run on a
// worker thread that posts its progress and its end back to the window.
#pragma once

#include "win32/controls.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/catalogue.h"
#include "core/game_paths.h"
#include "core/install_remove.h"
#include "core/refresh.h"
#include "core/sites.h"

namespace winui {

class PropertiesDialog;

// Command identifiers of the main window's controls.
enum SceneryControl : int {
    kStatusPanel = 100,  // Panel1
    kListsPanel,         // Panel2
    kInstalledLabel,     // Label1
    kNotInstalledLabel,  // Label2
    kInstalledList,      // ListBox1
    kNotInstalledList,   // ListBox2
    kInstallButton,      // Button1
    kRemoveButton,       // Button2
    kSelectAllInstalled,     // Button5
    kSelectAllNotInstalled,  // Button6
    kDefaultTargetsBox,      // CheckBox4
    kDefaultAirbasesBox,     // CheckBox1
    kLargeCollectionsBox,    // CheckBox3
    kQuickCheckBox,          // CheckBox2
    kDefaultModeHint,        // Label3
    kDisabledSign,           // Panel4
    kProcessingSign,         // Panel3
    kRefreshButton,          // Button7
    kUndoButton,             // Undo
    kHelpButton,             // help
    kExitButton,             // Button3
};

// Posted by the worker thread: its progress (a heap string pair) and its end.
inline constexpr UINT kWorkProgress = WM_APP + 1;
inline constexpr UINT kWorkDone = WM_APP + 2;

class SceneryWindow {
public:
    // `programFolder` ends in a separator; `argument` is the first command-line
    // argument (empty when none), both UTF-8.
    SceneryWindow(const std::string& programFolder, const std::string& argument,
                  std::unique_ptr<MessageBoxes> boxes = nullptr, std::unique_ptr<Shell> shell = nullptr);
    ~SceneryWindow();
    SceneryWindow(const SceneryWindow&) = delete;
    SceneryWindow& operator=(const SceneryWindow&) = delete;

    HWND Handle() const { return window_; }
    // A control by its name in the window description ("Button1", "ListBox2").
    HWND Control(const std::wstring& name) const;
    // Every named control, in creation order.
    const std::vector<std::pair<std::wstring, HWND>>& Controls() const { return named_; }
    PropertiesDialog& Properties() { return *properties_; }
    MessageBoxes& Boxes() { return *boxes_; }
    Shell& OpenWith() { return *shell_; }
    // The properties dialog runs its own message loop unless told not to (tests
    // drive it by messages while it shows).
    void SetModalLoops(bool modal) { modalLoops_ = modal; }
    bool ModalLoops() const { return modalLoops_; }
    // The program ends when the window closes (off in tests, which make many).
    bool quitWhenClosed = true;

    const quarvel::GamePaths& Paths() const { return paths_; }
    const quarvel::EntryTable& Entries() const { return entries_; }
    const std::string& RecordPath() const { return recordPath_; }
    // True while an install, removal or undo runs on its worker thread.
    bool Busy() const { return worker_.joinable(); }

    // What the start-up timer runs: an unfinished change of ours is finished,
    // a change outside our tools is told, then the first refresh.
    void StartUp();
    void Refresh();

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND h, UINT msg, WPARAM w, LPARAM l);
    void OnCommand(int id, int code);
    void Name(const wchar_t* name, HWND control);
    void CreateControls();

    quarvel::CatalogueOptions Options() const;
    bool DefaultMode() const;
    void SetStatus(const std::wstring& text);
    void ShowInstalledCount();
    void UpdateCounts();
    void Classify();
    void OnListClicked(bool installedList);
    void OnSelectAll(bool installedList);
    void OnDefaultsToggled();
    void OnLargeCollectionsToggled();
    void ShowDisabledSignIfDefaultMode();
    void StartInstallOrRemove(bool install);
    void FinishInstallOrRemove();
    void StartUndo();
    void FinishUndo();
    void UpdateUndo();
    void RunOnWorker(std::function<void()> work);
    void SetStartersEnabled(bool enabled);
    void ShowProperties(bool installedList);
    void InsertSorted(HWND list, int row);
    bool ConfirmConflicts(const std::vector<quarvel::Site>& sites, const quarvel::SceneryEntry& entry,
                          const std::vector<quarvel::SceneryEntry>& alongWith);
    int Tell(const std::wstring& text, UINT type);

    HWND window_ = nullptr;
    HWND panel2_ = nullptr;
    std::vector<std::pair<std::wstring, HWND>> named_;
    HWND status_ = nullptr, installedLabel_ = nullptr, notInstalledLabel_ = nullptr;
    HWND installed_ = nullptr, notInstalled_ = nullptr, install_ = nullptr, remove_ = nullptr;
    HWND selectAllInstalled_ = nullptr, selectAllNotInstalled_ = nullptr;
    HWND defaultTargets_ = nullptr, defaultAirbases_ = nullptr, largeCollections_ = nullptr,
         quickCheck_ = nullptr;
    HWND hint_ = nullptr, disabledSign_ = nullptr, processingSign_ = nullptr;
    HWND refresh_ = nullptr, undo_ = nullptr, help_ = nullptr, exit_ = nullptr;
    ToolTips tips_;
    std::unique_ptr<MessageBoxes> boxes_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<PropertiesDialog> properties_;
    bool modalLoops_ = true;

    quarvel::GamePaths paths_;
    std::string recordPath_;
    quarvel::EntryTable entries_;
    quarvel::CatalogueReport report_;
    std::vector<std::string> drift_;
    std::optional<quarvel::InstalledTests> installedTests_;

    // The change running on the worker thread.
    struct Running {
        bool install = false;
        bool undo = false;
        std::vector<int> rows;  // the entries handed on
        std::vector<quarvel::SceneryEntry> entries;
        layer::BatchResult result;
        quarvel::UndoOffer offer;
        layer::UndoResult undone;
        std::vector<HWND> disabled;  // controls to enable again
    } running_;
    std::thread worker_;
};

}  // namespace winui
