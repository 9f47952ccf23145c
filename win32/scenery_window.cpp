/*
 * Connects the main window's controls to the manager model. Commands from the controls become
 * model calls, and Show writes the model's state back into the controls, with rendering_ set so
 * that the notices this causes are not taken for user input. An install, removal, undo or set
 * change runs as a job on a worker thread, which reaches the window only through posted messages;
 * the model is told of progress and completion on the window's own thread. List items carry the
 * row of their entry in the model's table, and that row links the lists, the selection and the
 * map. The map window is made when first opened, the properties dialog together with this window.
 */
#include "win32/scenery_window.h"

#include <commctrl.h>

#include <exception>

#include "core/game_paths.h"
#include "packaging/program_info.h"
#include "win32/map_window.h"
#include "win32/properties_dialog.h"

namespace winui {

namespace {

constexpr const wchar_t* kWindowClass = L"QuarvelSceneryWindow";
constexpr UINT_PTR kStartTimer = 1;
// There is no sizing border, so the client area keeps the size of the layout table. FrameSize must
// be given the same styles as CreateWindowExW.
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// Text that is already right is left alone, which saves repaints and keeps the caret where it is
// in an edit field such as the filter.
void SetIfChanged(HWND control, const std::wstring& text) {
    if (TextOf(control) != text) SetText(control, text);
}

void Enable(HWND control, bool enabled) {
    if ((IsWindowEnabled(control) != FALSE) != enabled) EnableWindow(control, enabled ? TRUE : FALSE);
}

void SetShown(HWND control, bool shown) {
    if (IsShown(control) != shown) winui::Show(control, shown);
}

// BM_SETCHECK sends no BN_CLICKED, so bringing a box into line with the model does not look like a
// click.
void SetCheck(HWND box, bool checked) {
    if (IsChecked(box) != checked) SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace

// A null `boxes` or `shell` is replaced by the system one. The order of the steps matters: the
// controls need the window, the properties dialog needs it as owner, and the model is handed this
// object as its view.
SceneryWindow::SceneryWindow(const std::string& programFolder, const std::string& argument,
                             std::unique_ptr<MessageBoxes> boxes, std::unique_ptr<Shell> shell)
    : boxes_(boxes ? std::move(boxes) : std::make_unique<SystemMessageBoxes>()),
      shell_(shell ? std::move(shell) : std::make_unique<SystemShell>()) {
    InitControls(GetModuleHandleW(nullptr));
    RegisterWindowClass(kWindowClass, Proc, true);

    const SIZE frame = FrameSize(kStyle, kExStyle, layouts::kManagerWindow.width, layouts::kManagerWindow.height);
    // The caption the window description gives: tools find the window by it;
    // the version is in --version and the help.
    window_ = CreateWindowExW(kExStyle, kWindowClass, FromUtf8(layouts::kManagerWindow.title).c_str(), kStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, frame.cx, frame.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    CreateControls();
    CentreOnScreen(window_);
    properties_ = std::make_unique<PropertiesDialog>(*this);
    // The game folder, every path derived from it, and the one-time backups.
    model_ = std::make_unique<quarvel::ManagerWindowModel>(static_cast<quarvel::ManagerWindowView&>(*this), programFolder, argument,
                                                           quarvel::ChooseTempFolder());
    Show(model_->State());
    // The model's startup work waits a second and then runs from the message loop, so the window
    // can be shown and painted first.
    SetTimer(window_, kStartTimer, 1000, nullptr);
}

SceneryWindow::~SceneryWindow() {
    // The worker uses the job through a plain pointer, so it has to end before job_ is destroyed.
    if (worker_.joinable()) worker_.join();
    map_.reset();
    properties_.reset();
    // Destroying the window from here must not post a quit message; that is for a window the user
    // closes.
    quitWhenClosed = false;
    if (window_) DestroyWindow(window_);
}

HWND SceneryWindow::Control(const std::wstring& name) const {
    return controls_.Named(name);
}

void SceneryWindow::CreateControls() {
    tips_.Create(window_);
    // The controls of the layout table.
    controls_.Make(window_, layouts::kManagerWindow, &tips_);
    status_ = controls_[kStatusPanel];
    filterLabel_ = controls_[kFilterLabel];
    filter_ = controls_[kFilterField];
    panel2_ = controls_[kListsPanel];
    installedLabel_ = controls_[kInstalledLabel];
    notInstalledLabel_ = controls_[kNotInstalledLabel];
    installed_ = controls_[kInstalledList];
    notInstalled_ = controls_[kNotInstalledList];
    install_ = controls_[kInstallButton];
    remove_ = controls_[kRemoveButton];
    selectAllInstalled_ = controls_[kSelectAllInstalled];
    selectAllNotInstalled_ = controls_[kSelectAllNotInstalled];
    defaultTargets_ = controls_[kDefaultTargetsBox];
    defaultAirbases_ = controls_[kDefaultAirbasesBox];
    largeCollections_ = controls_[kLargeCollectionsBox];
    quickCheck_ = controls_[kQuickCheckBox];
    hint_ = controls_[kDefaultModeHint];
    disabledSign_ = controls_[kDisabledSign];
    processingSign_ = controls_[kProcessingSign];
    setLabel_ = controls_[kSetLabel];
    packages_ = controls_[kPackagesButton];
    // Packages are added and removed with cfs3-layer.exe here: the native
    // window has no packages dialog.
    ShowWindow(packages_, SW_HIDE);
    sets_ = controls_[kSetsButton];
    refresh_ = controls_[kRefreshButton];
    undo_ = controls_[kUndoButton];
    help_ = controls_[kHelpButton];
    mapButton_ = controls_[kMapButton];
    exit_ = controls_[kExitButton];

    // The cue is not the field's text, so an empty filter still reads as empty; TRUE keeps the cue
    // visible while the field has the focus.
    SendMessageW(filter_, EM_SETCUEBANNER, TRUE,
                 reinterpret_cast<LPARAM>(FromCatalogue(quarvel::kFilterHint).c_str()));
    // A long set name is cut short; the whole text is the tool tip.
    SetWindowLongPtrW(setLabel_, GWL_STYLE, GetWindowLongPtrW(setLabel_, GWL_STYLE) | SS_ENDELLIPSIS | SS_NOTIFY);
    installedTips_.Attach(installed_);
    notInstalledTips_.Attach(notInstalled_);
}

LRESULT CALLBACK SceneryWindow::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DispatchToObject(h, msg, w, l, &SceneryWindow::window_, &SceneryWindow::Handle, L"Quarvel");
}

LRESULT SceneryWindow::Handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_COMMAND:
        // Commands are dropped while Show is writing to the controls and until the model exists.
        if (!rendering_ && model_) OnCommand(LOWORD(w), HIWORD(w));
        return 0;
    case WM_TIMER:
        if (w == kStartTimer) {
            // A timer repeats, so it is stopped before OnStartup: a message loop run inside that
            // call would otherwise deliver the next tick and start it again.
            KillTimer(h, kStartTimer);  // the first refresh only
            model_->OnStartup();
        }
        return 0;
    case kWorkProgress: {
        // The worker allocated this copy and gave it up with the message; it is freed here even
        // when no job is left to report on.
        std::unique_ptr<layer::BatchProgress> progress(reinterpret_cast<layer::BatchProgress*>(l));
        if (job_) model_->ShowProgress(*job_, *progress);
        return 0;
    }
    case kWorkDone:
        OnWorkDone();
        return 0;
    case WM_CLOSE:
        if (!model_->CanClose()) return 0;  // a change is being written: the window closes after it
        // The model hears of the closing while the window and its controls still exist.
        model_->OnClose();
        DestroyWindow(h);
        return 0;
    case WM_DESTROY:
        // From here on Show returns at once and the destructor does not destroy the window a
        // second time.
        window_ = nullptr;
        if (quitWhenClosed) PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, msg, w, l);
}

// Returns rows of the entry table, not list positions. If the list holds rows 4, 9 and 12 and its
// first and third items are selected, the result is 4 and 12.
std::vector<int> SceneryWindow::SelectedRows(HWND list) const {
    std::vector<int> rows;
    const int n = ListCount(list);
    for (int i = 0; i < n; ++i)
        if (ListSelected(list, i)) rows.push_back(static_cast<int>(ListData(list, i)));
    return rows;
}

void SceneryWindow::OnCommand(int id, int code) {
    using quarvel::EntryList;
    quarvel::ManagerWindowModel& m = *model_;
    switch (id) {
    case kInstalledLabel:
        if (code == STN_CLICKED) m.UpdateCounts();
        break;
    case kInstalledList:
    case kNotInstalledList: {
        HWND list = id == kInstalledList ? installed_ : notInstalled_;
        const EntryList which = id == kInstalledList ? EntryList::Installed : EntryList::NotInstalled;
        if (code == LBN_SELCHANGE) m.OnSelectionChanged(which, SelectedRows(list));
        if (code == LBN_DBLCLK) {
            // The item with the focus mark; it carries the row of its own entry.
            const auto current = SendMessageW(list, LB_GETCARETINDEX, 0, 0);
            // The caret index is checked against the count because an empty list may still report
            // one; -1 stands for no entry.
            m.OnShowProperties(current == LB_ERR || current >= ListCount(list)
                                   ? -1
                                   : static_cast<int>(ListData(list, static_cast<int>(current))));
        }
        break;
    }
    case kFilterField:
        if (code == EN_CHANGE) m.OnFilterChanged(ToCatalogue(TextOf(filter_)));
        break;
    case kInstallButton:
        // BeginInstall, like the other Begin calls, may return no job, and Start accepts that.
        if (code == BN_CLICKED) Start(m.BeginInstall());
        break;
    case kRemoveButton:
        if (code == BN_CLICKED) Start(m.BeginRemove());
        break;
    case kUndoButton:
        if (code == BN_CLICKED) Start(m.BeginUndo());
        break;
    case kSelectAllInstalled:
        m.OnSelectAll(EntryList::Installed);
        break;
    case kSelectAllNotInstalled:
        m.OnSelectAll(EntryList::NotInstalled);
        break;
    case kDefaultTargetsBox:
    case kDefaultAirbasesBox:
        // Both boxes end up here. Both states are stored before the single OnDefaultsClicked, so
        // the model acts on the pair as it is on screen.
        m.SetDefaultTargets(IsChecked(defaultTargets_));
        m.SetDefaultAirbases(IsChecked(defaultAirbases_));
        m.OnDefaultsClicked();
        break;
    case kLargeCollectionsBox:
        m.SetLargeCollections(IsChecked(largeCollections_));
        m.OnLargeCollectionsClicked();
        break;
    case kQuickCheckBox:
        m.SetQuickCheck(IsChecked(quickCheck_));
        break;
    case kRefreshButton:
        m.Refresh();
        break;
    case kHelpButton:
        m.OnHelp();
        break;
    case kExitButton:
        // Takes the same way as the title bar's close button, with its CanClose test. Being
        // posted, it is handled only after the button's click has been completed.
        PostMessageW(window_, WM_CLOSE, 0, 0);
        break;
    case kSetsButton:
        if (code == BN_CLICKED) ShowSetsMenu();
        break;
    case kMapButton:
        if (code == BN_CLICKED) OpenMap();
        break;
    default:
        // The set commands form one range: save, then apply, then delete, each of the last two
        // with a block of up to kMaxSetCommands identifiers. OnSetsCommand relies on this order.
        if (id >= kSaveSetCommand && id < kDeleteSetCommand + kMaxSetCommands) OnSetsCommand(id);
        break;
    }
}

// Builds the menu from the names the last RenderSets kept. An item's identifier is the base of its
// block plus the index of the name, and names past kMaxSetCommands get no item. The caller
// destroys the menu.
HMENU SceneryWindow::MakeSetsMenu() const {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kSaveSetCommand, L"Save installed entries as a set...");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    HMENU apply = CreatePopupMenu();
    HMENU remove = CreatePopupMenu();
    for (std::size_t i = 0; i < setNames_.size() && i < static_cast<std::size_t>(kMaxSetCommands); ++i) {
        // An ampersand in a name is shown, not taken as a mnemonic.
        std::wstring name;
        for (wchar_t c : FromCatalogue(setNames_[i])) {
            // The name R&D is stored as R&&D, which the menu draws as R&D.
            if (c == L'&') name += L'&';
            name += c;
        }
        AppendMenuW(apply, MF_STRING, static_cast<UINT_PTR>(kApplySetCommand + static_cast<int>(i)), name.c_str());
        AppendMenuW(remove, MF_STRING, static_cast<UINT_PTR>(kDeleteSetCommand + static_cast<int>(i)), name.c_str());
    }
    const UINT applyState = setApplyEnabled_ && !setNames_.empty() ? MF_ENABLED : MF_GRAYED;
    const UINT removeState = !setNames_.empty() ? MF_ENABLED : MF_GRAYED;
    // With MF_POPUP the submenu belongs to the menu it is appended to and is destroyed with it.
    AppendMenuW(menu, MF_POPUP | applyState, reinterpret_cast<UINT_PTR>(apply), L"Apply set");
    AppendMenuW(menu, MF_POPUP | removeState, reinterpret_cast<UINT_PTR>(remove), L"Delete set");
    return menu;
}

void SceneryWindow::ShowSetsMenu() {
    HMENU menu = MakeSetsMenu();
    RECT button;
    GetWindowRect(sets_, &button);
    // Under the button, as a button's menu opens; the chosen item arrives as a command.
    SetForegroundWindow(window_);  // else a click elsewhere may leave the menu open
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, button.left, button.bottom, 0, window_,
                   nullptr);
    // The choice is posted as a WM_COMMAND holding only the identifier, so the menu may be gone
    // before the command is handled.
    DestroyMenu(menu);
}

void SceneryWindow::OnSetsCommand(int id) {
    quarvel::ManagerWindowModel& m = *model_;
    if (id == kSaveSetCommand) {
        m.OnSaveSet();
        return;
    }
    const bool apply = id < kDeleteSetCommand;
    // The identifier kApplySetCommand + 2 gives index 2, the third name. An identifier below the
    // apply block would wrap round to a huge index, but the next line refuses it as well.
    const auto index = static_cast<std::size_t>(id - (apply ? kApplySetCommand : kDeleteSetCommand));
    if (id < kApplySetCommand || index >= setNames_.size()) return;
    // A copy, because the model may answer with a new state, and RenderSets would then replace
    // setNames_ while the name is in use.
    const std::string name = setNames_[index];
    if (apply) {
        if (setApplyEnabled_) Start(m.BeginApplySet(name));
    } else {
        m.OnDeleteSet(name);
    }
}

void SceneryWindow::RenderSets(const quarvel::ManagerWindowState& s) {
    // A long set name is cut short (the label's ellipsis); the whole text is the tool tip.
    const std::wstring full = FromCatalogue(s.setLabel);
    SetIfChanged(setLabel_, full);
    RECT room;
    GetClientRect(setLabel_, &room);
    // A text 240 pixels wide in a label of 200 gives the whole text as hint; one of 200 or less
    // fits and gives an empty hint.
    const std::wstring hint = LineSize(setLabel_, full).cx > room.right - room.left ? full : std::wstring();
    if (hint != setHint_) {
        setHint_ = hint;
        tips_.Set(setLabel_, hint);
    }
    setNames_ = s.setNames;
    setApplyEnabled_ = s.setApplyEnabled;
}

// Takes ownership of the job and runs it on the worker. job_ must stay untouched until OnWorkDone
// has joined the thread, which holds only a plain pointer to the job.
void SceneryWindow::Start(std::unique_ptr<quarvel::ChangeJob> job) {
    if (!job) return;  // nothing to do; the model has said so
    job_ = std::move(job);
    HWND window = window_;
    quarvel::ChangeJob* running = job_.get();
    // Assigning to a thread that is still joinable ends the program, so no second change may start
    // before the first is joined; Show keeps the starting controls disabled while the state is
    // busy.
    worker_ = std::thread([window, running] {
        running->Run([window](const layer::BatchProgress& p) {
            // The message is handled after this call has returned, so it needs its own copy. The
            // window's handler frees it; if the post fails nobody will receive it, and it is freed
            // here.
            auto* copy = new layer::BatchProgress(p);
            if (!PostMessageW(window, kWorkProgress, 0, reinterpret_cast<LPARAM>(copy))) delete copy;
        });
        // After every progress: the job is still alive when they arrive.
        PostMessageW(window, kWorkDone, 0, 0);
    });
}

void SceneryWindow::OnWorkDone() {
    // The done message is the last thing the thread does, so the join hardly waits.
    if (worker_.joinable()) worker_.join();
    if (!job_) return;
    // job_ is emptied before Finish, so a message loop run inside it finds no job in progress. The
    // job itself lives until this function returns.
    std::unique_ptr<quarvel::ChangeJob> job = std::move(job_);
    model_->Finish(*job);
}

// Brings one list into line with the state: first the items, then the selection, then the caret.
// With `rebuild` false the items are still compared, since a filter can change which rows are
// shown.
void SceneryWindow::RenderList(HWND list, const std::vector<int>& rows,
                               const quarvel::ManagerWindowState& s, bool rebuild) {
    std::vector<int> shown;
    shown.reserve(rows.size());
    // The shown flags are indexed by table row: for rows 2, 5 and 8 with row 5 hidden, the list
    // gets 2 and 8 in that order. A row beyond the flags is left out.
    for (int row : rows)
        if (static_cast<std::size_t>(row) < s.shown.size() && s.shown[static_cast<std::size_t>(row)])
            shown.push_back(row);
    // The items are made anew only when they differ from what the list holds.
    if (!rebuild && ListCount(list) == static_cast<int>(shown.size())) {
        for (std::size_t i = 0; i < shown.size() && !rebuild; ++i)
            rebuild = static_cast<int>(ListData(list, static_cast<int>(i))) != shown[i];
    } else {
        rebuild = true;
    }
    const quarvel::EntryTable& entries = model_->Entries();
    if (rebuild) {
        std::vector<ListItem> items;
        items.reserve(shown.size());
        // The row goes along as the item's data; SelectedRows and the double-click read it back
        // from there.
        for (int row : shown) items.push_back({FromCatalogue(entries.Row(static_cast<std::size_t>(row)).title), row});
        FillList(list, items);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool selected = s.selected[static_cast<std::size_t>(shown[i])];
        if (ListSelected(list, static_cast<int>(i)) != selected)
            SendMessageW(list, LB_SETSEL, selected ? TRUE : FALSE, static_cast<LPARAM>(i));
        // The current row gets the focus mark and is scrolled to the top. If this list does not
        // show it, the scroll position is left as it is.
        if (shown[i] == s.currentRow) {
            SendMessageW(list, LB_SETCARETINDEX, i, FALSE);
            SendMessageW(list, LB_SETTOPINDEX, i, 0);
        }
    }
}

// May be called as often as the model likes: each control is compared with the state and only
// differences are written. After the window's destruction it does nothing.
void SceneryWindow::Show(const quarvel::ManagerWindowState& s) {
    if (!window_) return;
    rendering_ = true;
    SetIfChanged(status_, FromCatalogue(s.status));
    SetIfChanged(installedLabel_, FromCatalogue(s.installedCount));
    SetIfChanged(notInstalledLabel_, FromCatalogue(s.notInstalledCount));
    // While a change runs the controls that start work wait, whatever their own state.
    const bool idle = !s.busy;
    Enable(install_, s.installEnabled && idle);
    Enable(remove_, s.removeEnabled && idle);
    // Help and Map are left out of this list, so they remain usable during a change.
    for (HWND h : {installed_, notInstalled_, selectAllInstalled_, selectAllNotInstalled_, defaultTargets_,
                   defaultAirbases_, largeCollections_, quickCheck_, filter_, refresh_, exit_, sets_})
        Enable(h, idle);
    Enable(undo_, s.undoEnabled && idle);
    const std::wstring hint = FromCatalogue(s.undoHint);
    if (hint != undoHint_) {
        undoHint_ = hint;
        tips_.Set(undo_, hint);
    }
    SetCheck(defaultTargets_, s.defaultTargets);
    SetCheck(defaultAirbases_, s.defaultAirbases);
    SetCheck(largeCollections_, s.largeCollections);
    SetCheck(quickCheck_, s.quickCheck);
    SetIfChanged(filter_, FromCatalogue(s.filter));
    SetIfChanged(processingSign_, FromCatalogue(s.processingText));
    SetShown(disabledSign_, s.defaultModeShown);
    SetShown(hint_, s.defaultModeShown);
    SetShown(processingSign_, s.processingShown);
    if (s.listsVersion != listsSeen_ || s.selectionVersion != selectionSeen_) {
        // A new lists version refills both lists. If only the selection version moved, say from 7
        // to 8, matching items stay and RenderList just corrects the selection.
        const bool rebuild = s.listsVersion != listsSeen_;
        RenderList(installed_, s.installed, s, rebuild);
        RenderList(notInstalled_, s.notInstalled, s, rebuild);
        listsSeen_ = s.listsVersion;
        selectionSeen_ = s.selectionVersion;
        ShowSelectionOnMap(s);
    }
    RenderSets(s);
    // Cleared only after the last control is written; an earlier reset would let the filter's
    // EN_CHANGE, for one, reach the model as typing.
    rendering_ = false;
    // Paints what is pending now instead of when the message queue runs empty, so a new status can
    // be seen even if the model goes on working.
    UpdateWindow(window_);
}

// Returns true when the message is used up; the main loop then passes it to nobody else. Alt must
// be up because AltGr is reported as Ctrl and Alt together.
bool SceneryWindow::TranslateShortcut(const MSG& msg) {
    // Ctrl+M: Map, from any window of the program.
    if (msg.message == WM_KEYDOWN && msg.wParam == 'M' && GetKeyState(VK_CONTROL) < 0 &&
        GetKeyState(VK_MENU) >= 0 && IsWindowEnabled(mapButton_)) {
        SendMessageW(mapButton_, BM_CLICK, 0, 0);
        return true;
    }
    return false;
}

void SceneryWindow::OpenMap() {
    if (!map_) {
        map_ = std::make_unique<MapWindow>(window_);
        // The distance is set before Load, so the conflicts are found at the model's value, and
        // before the callback is attached, so that setting it is not reported back as a change.
        map_->SetConflictRadiusKm(model_->ConflictRadiusKm());
        map_->onSiteClicked = [this](const std::string& id) { model_->SelectEntryById(id); };
        map_->onConflictRadiusChanged = [this](double km) { model_->SetConflictRadiusKm(km); };
        map_->Load(model_->Paths(), model_->Entries());
        ShowSelectionOnMap(model_->State());
    }
    map_->Show();
}

// A map that was never opened needs nothing, as OpenMap loads it fresh. Otherwise the sites are
// read again and the selection is handed over once more.
void SceneryWindow::LayerChanged() {
    if (!map_) return;
    map_->Load(model_->Paths(), model_->Entries());
    ShowSelectionOnMap(model_->State());
}

// The map knows its sites by ID, not by table row, so each selected row is translated first.
void SceneryWindow::ShowSelectionOnMap(const quarvel::ManagerWindowState& s) {
    if (!map_ || !model_) return;
    std::vector<std::string> ids;
    for (std::size_t row = 0; row < s.selected.size(); ++row)
        if (s.selected[row]) ids.push_back(model_->Entries().Row(row).id);
    map_->SetHighlighted(ids);
}

void SceneryWindow::Tell(const quarvel::WindowMessage& m) {
    // The box disables the window that owns it, so it must belong to the one the user is working
    // in.
    HWND owner = m.owner == quarvel::WindowOwner::PropertiesDialog ? properties_->Handle() : window_;
    const UINT icon = m.kind == quarvel::WindowMessage::Kind::Error ? MB_ICONERROR : MB_ICONINFORMATION;
    boxes_->Show(owner, FromCatalogue(m.caption), FromCatalogue(m.text), MB_OK | icon);
}

bool SceneryWindow::Ask(const quarvel::WindowMessage& m) {
    HWND owner = m.owner == quarvel::WindowOwner::PropertiesDialog ? properties_->Handle() : window_;
    // No is the default button, so a hasty Enter changes nothing; only an explicit Yes returns
    // true.
    return boxes_->Show(owner, FromCatalogue(m.caption), FromCatalogue(m.text),
                        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

std::optional<std::string> SceneryWindow::AskText(const quarvel::WindowMessage& m, const std::string& initial) {
    const auto text = boxes_->AskText(window_, FromCatalogue(m.caption), FromCatalogue(m.text), FromCatalogue(initial));
    // A cancelled box is told apart from an empty name, which is passed on as an empty string.
    if (!text) return std::nullopt;
    // Set names are plain ASCII; any other character makes the name refused.
    std::string bytes;
    // Up to 0xFF the character's code becomes the byte, so U+00E9 gives 0xE9; anything above, such
    // as U+0142, becomes 0x7F.
    for (wchar_t c : *text) bytes += c <= 0xFF ? static_cast<char>(c) : '\x7f';
    return bytes;
}

void SceneryWindow::ShowProperties(const quarvel::PropertiesState& properties) {
    properties_->ShowEntry(properties);
}

void SceneryWindow::OpenDocument(const std::filesystem::path& file) {
    shell_->OpenDocument(window_, file.wstring());
}

void SceneryWindow::OpenInTextEditor(const std::filesystem::path& file) {
    // The properties dialog is the owner here, since the file name that is double-clicked is in
    // it.
    shell_->EditText(properties_->Handle(), file.wstring());
}

}  // namespace winui
