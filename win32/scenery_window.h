// Quarvel's main window as a native window: the controls at their fixed
// places, bound to the manager's window model (core/manager_window_model.h),
// which decides what every control shows. Installs, removals and undo run on
// a worker thread that posts its progress and its end back to the window.
#pragma once

#include "win32/controls.h"

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/manager_window_model.h"

namespace winui {

class MapWindow;
class PropertiesDialog;

// Command identifiers of the main window's controls: their rows' identifiers
// in the layout table (core/window_layouts.h).
using namespace layouts::manager_window;

// Command identifiers of the Sets menu's items: save, then one per saved set
// to apply and to delete, by the set's place in the state's names.
inline constexpr int kSaveSetCommand = 900;
inline constexpr int kApplySetCommand = 1000;
inline constexpr int kDeleteSetCommand = 3000;
inline constexpr int kMaxSetCommands = 2000;

// Posted by the worker thread: a progress of the change (a heap copy) and its end.
inline constexpr UINT kWorkProgress = WM_APP + 1;
inline constexpr UINT kWorkDone = WM_APP + 2;

class SceneryWindow : private quarvel::ManagerWindowView {
public:
    // `programFolder` ends in a separator; `argument` is the first command-line
    // argument (empty when none), both UTF-8.
    SceneryWindow(const std::string& programFolder, const std::string& argument,
                  std::unique_ptr<MessageBoxes> boxes = nullptr, std::unique_ptr<Shell> shell = nullptr);
    ~SceneryWindow() override;
    SceneryWindow(const SceneryWindow&) = delete;
    SceneryWindow& operator=(const SceneryWindow&) = delete;

    HWND Handle() const { return window_; }
    // A control by its name in the window description ("Button1", "ListBox2").
    HWND Control(const std::wstring& name) const;
    // The tool tips of the window's controls.
    HWND ToolTipsHandle() const { return tips_.Handle(); }
    // The tool tips of the two lists' items (ListBox1, ListBox2).
    const ListItemTips& ItemTips(bool installedList) const {
        return installedList ? installedTips_ : notInstalledTips_;
    }
    // The tool tips of the window's controls.
    HWND ToolTipWindow() const { return tips_.Handle(); }
    // Every named control, in creation order.
    const std::vector<std::pair<std::wstring, HWND>>& Controls() const { return controls_.All(); }
    // The Sets menu as the button shows it: "Save installed entries as a
    // set...", then "Apply set" and "Delete set" with the saved sets' names.
    // The caller destroys it.
    HMENU MakeSetsMenu() const;
    PropertiesDialog& Properties() { return *properties_; }
    // The map window, made by the first click on Map; null before.
    MapWindow* Map() { return map_.get(); }
    // The window's keyboard shortcuts (Ctrl+M: Map) for a message of the
    // program's loop; true when it was one.
    bool TranslateShortcut(const MSG& msg);
    quarvel::ManagerWindowModel& Model() { return *model_; }
    // The properties dialog runs its own message loop unless told not to
    // (tests drive it by messages while it shows).
    void SetModalLoops(bool modal) { modalLoops_ = modal; }
    bool ModalLoops() const { return modalLoops_; }
    // The program ends when the window closes (off in tests, which make many).
    bool quitWhenClosed = true;
    // True while an install, removal or undo runs on its worker thread.
    bool Busy() const { return job_ != nullptr; }

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l);
    LRESULT Handle(HWND h, UINT msg, WPARAM w, LPARAM l);
    void OnCommand(int id, int code);
    void CreateControls();
    // Shows the Sets menu under its button and runs the item chosen.
    void ShowSetsMenu();
    void OnSetsCommand(int id);
    void RenderSets(const quarvel::ManagerWindowState& s);
    void RenderList(HWND list, const std::vector<int>& rows, const quarvel::ManagerWindowState& s,
                    bool rebuild);
    std::vector<int> SelectedRows(HWND list) const;
    void Start(std::unique_ptr<quarvel::ChangeJob> job);
    void OnWorkDone();
    void OpenMap();
    // Rings the selected entries on the map.
    void ShowSelectionOnMap(const quarvel::ManagerWindowState& state);

    // What the model calls.
    void Show(const quarvel::ManagerWindowState& state) override;
    void Tell(const quarvel::WindowMessage& message) override;
    bool Ask(const quarvel::WindowMessage& message) override;
    std::optional<std::string> AskText(const quarvel::WindowMessage& message, const std::string& initial) override;
    void ShowProperties(const quarvel::PropertiesState& properties) override;
    void OpenDocument(const std::filesystem::path& file) override;
    void OpenInTextEditor(const std::filesystem::path& file) override;
    void LayerChanged() override;

    HWND window_ = nullptr;
    LayoutControls controls_;  // the window's layout table
    HWND status_ = nullptr, filterLabel_ = nullptr, filter_ = nullptr, panel2_ = nullptr;
    HWND installedLabel_ = nullptr, notInstalledLabel_ = nullptr;
    HWND installed_ = nullptr, notInstalled_ = nullptr, install_ = nullptr, remove_ = nullptr;
    HWND selectAllInstalled_ = nullptr, selectAllNotInstalled_ = nullptr;
    HWND defaultTargets_ = nullptr, defaultAirbases_ = nullptr, largeCollections_ = nullptr,
         quickCheck_ = nullptr;
    HWND hint_ = nullptr, disabledSign_ = nullptr, processingSign_ = nullptr;
    HWND setLabel_ = nullptr, packages_ = nullptr, sets_ = nullptr;
    HWND refresh_ = nullptr, undo_ = nullptr, help_ = nullptr, mapButton_ = nullptr, exit_ = nullptr;
    ToolTips tips_;
    // A title a list cuts short shows in full as its tool tip.
    ListItemTips installedTips_, notInstalledTips_;
    std::wstring undoHint_;
    std::wstring setHint_;
    std::vector<std::string> setNames_;  // the names the Sets menu offers
    bool setApplyEnabled_ = false;
    std::unique_ptr<MessageBoxes> boxes_;
    std::unique_ptr<Shell> shell_;
    std::unique_ptr<PropertiesDialog> properties_;
    std::unique_ptr<MapWindow> map_;
    std::unique_ptr<quarvel::ManagerWindowModel> model_;
    bool modalLoops_ = true;
    bool rendering_ = false;  // notices of controls set by Show are not the user's
    unsigned listsSeen_ = ~0u;
    unsigned selectionSeen_ = ~0u;

    std::unique_ptr<quarvel::ChangeJob> job_;  // the change running on the worker
    std::thread worker_;

    friend class PropertiesDialog;
};

}  // namespace winui
