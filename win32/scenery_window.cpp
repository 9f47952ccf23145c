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
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// The client area: the status line, the Find row, the lists' panel, the
// bottom row of buttons.
constexpr int kClientWidth = 636;
constexpr int kClientHeight = 466;

void SetIfChanged(HWND control, const std::wstring& text) {
    if (TextOf(control) != text) SetText(control, text);
}

void Enable(HWND control, bool enabled) {
    if ((IsWindowEnabled(control) != FALSE) != enabled) EnableWindow(control, enabled ? TRUE : FALSE);
}

void SetShown(HWND control, bool shown) {
    if (IsShown(control) != shown) winui::Show(control, shown);
}

void SetCheck(HWND box, bool checked) {
    if (IsChecked(box) != checked) SendMessageW(box, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

}  // namespace

SceneryWindow::SceneryWindow(const std::string& programFolder, const std::string& argument,
                             std::unique_ptr<MessageBoxes> boxes, std::unique_ptr<Shell> shell)
    : boxes_(boxes ? std::move(boxes) : std::make_unique<SystemMessageBoxes>()),
      shell_(shell ? std::move(shell) : std::make_unique<SystemShell>()) {
    InitControls(GetModuleHandleW(nullptr));
    RegisterWindowClass(kWindowClass, Proc, true);

    const SIZE frame = FrameSize(kStyle, kExStyle, kClientWidth, kClientHeight);
    // The caption the window description gives: tools find the window by it;
    // the version is in --version and the help.
    window_ = CreateWindowExW(kExStyle, kWindowClass, L"CFS3 Addon Quarvel", kStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, frame.cx, frame.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    CreateControls();
    CentreOnScreen(window_);
    properties_ = std::make_unique<PropertiesDialog>(*this);
    // The game folder, every path derived from it, and the one-time backups.
    model_ = std::make_unique<quarvel::ManagerWindowModel>(static_cast<quarvel::ManagerWindowView&>(*this), programFolder, argument,
                                                           quarvel::ChooseTempFolder());
    Show(model_->State());
    SetTimer(window_, kStartTimer, 1000, nullptr);
}

SceneryWindow::~SceneryWindow() {
    if (worker_.joinable()) worker_.join();
    map_.reset();
    properties_.reset();
    quitWhenClosed = false;
    if (window_) DestroyWindow(window_);
}

void SceneryWindow::Name(const wchar_t* name, HWND control) {
    named_.emplace_back(name, control);
}

HWND SceneryWindow::Control(const std::wstring& name) const {
    for (const auto& [n, h] : named_)
        if (n == name) return h;
    return nullptr;
}

void SceneryWindow::CreateControls() {
    tips_.Create(window_);
    status_ = MakePanel(window_, kStatusPanel, L"...", {0, 0, 636, 41});
    // The Find row above the lists.
    filterLabel_ = MakeLabel(window_, kFilterLabel, L"Find:", {8, 48, 41, 17}, Align::Right);
    filter_ = CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"",
                              WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 56, 45, 569, 21,
                              window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFilterField)),
                              GetModuleHandleW(nullptr), nullptr);
    SendMessageW(filter_, WM_SETFONT, reinterpret_cast<WPARAM>(WindowFont()), FALSE);
    SendMessageW(filter_, EM_SETCUEBANNER, TRUE,
                 reinterpret_cast<LPARAM>(FromCatalogue(quarvel::kFilterHint).c_str()));
    tips_.Set(filter_, FromCatalogue(quarvel::kFilterToolTip));
    panel2_ = MakePanel(window_, kListsPanel, L"", {0, 69, 636, 360});
    HWND p = panel2_;
    installedLabel_ = MakeLabel(p, kInstalledLabel, L"Currently installed", {8, 8, 241, 17}, Align::Centre, true);
    notInstalledLabel_ = MakeLabel(p, kNotInstalledLabel, L"Currently not installed", {392, 8, 233, 17}, Align::Centre);
    installed_ = MakeList(p, kInstalledList, {8, 23, 241, 298}, true);
    notInstalled_ = MakeList(p, kNotInstalledList, {392, 23, 233, 298}, true);
    installedTips_.Attach(installed_);
    notInstalledTips_.Attach(notInstalled_);
    install_ = MakeButton(p, kInstallButton, L"<<  Install  <<", {272, 31, 97, 25});
    tips_.Add(install_, L"Insert the data into the CFS3 Global Layer");
    EnableWindow(install_, FALSE);
    remove_ = MakeButton(p, kRemoveButton, L">>Remove >>", {272, 63, 97, 25});
    tips_.Add(remove_, L"Remove the data from the CFS3 Global Layer");
    EnableWindow(remove_, FALSE);
    selectAllInstalled_ = MakeButton(p, kSelectAllInstalled, L"Select All", {8, 326, 113, 25});
    selectAllNotInstalled_ = MakeButton(p, kSelectAllNotInstalled, L"Select All", {512, 326, 113, 25});
    defaultTargets_ = MakeCheckBox(p, kDefaultTargetsBox, L"Include default targets", {252, 106, 137, 25}, false);
    tips_.Add(defaultTargets_, L"Include all airbases  found in the GSL");
    defaultAirbases_ = MakeCheckBox(p, kDefaultAirbasesBox, L"Include default airbases", {252, 126, 137, 25}, false);
    tips_.Add(defaultAirbases_, L"Include all airbases  found in the GSL");
    largeCollections_ = MakeCheckBox(p, kLargeCollectionsBox, L"Include large collections", {252, 150, 137, 17}, true);
    tips_.Add(largeCollections_, L"Include or exclude CFG files containing more than 10  bases");
    quickCheck_ = MakeCheckBox(p, kQuickCheckBox, L"Quick GSL Check", {252, 168, 121, 23}, true);
    tips_.Add(quickCheck_, L"Switch between \"Quick\" and \"Full\" checking of the GSL");
    hint_ = MakeLabel(p, kDefaultModeHint,
                      L"To select a default airbase for editing or uninstalling double click on it  "
                      L"and use the \"Export\" option so it will will be available when you return "
                      L"to  normal mode",
                      {256, 216, 129, 89});
    ShowWindow(hint_, SW_HIDE);
    // The signs lie over Install and Remove, the busy sign above the other.
    disabledSign_ = MakeSignPanel(p, kDisabledSign, L"Install/remove disabled", {248, 24, 145, 65});
    processingSign_ = MakeSignPanel(p, kProcessingSign, FromCatalogue(quarvel::kProcessingText).c_str(),
                                    {248, 24, 145, 65});
    refresh_ = MakeButton(window_, kRefreshButton, L"Refresh", {8, 436, 97, 25});
    undo_ = MakeButton(window_, kUndoButton, L"Undo last change", {128, 436, 121, 25});
    EnableWindow(undo_, FALSE);
    help_ = MakeButton(window_, kHelpButton, L"Help", {272, 436, 105, 25});
    mapButton_ = MakeButton(window_, kMapButton, L"Map", {400, 436, 97, 25});
    tips_.Add(mapButton_, L"Show the layer's airbases on a map (Ctrl+M)");
    exit_ = MakeButton(window_, kExitButton, L"Exit", {536, 436, 89, 25});

    Name(L"Panel1", status_);
    Name(L"FilterLabel", filterLabel_);
    Name(L"Filter", filter_);
    Name(L"Panel2", panel2_);
    Name(L"Label1", installedLabel_);
    Name(L"Label2", notInstalledLabel_);
    Name(L"ListBox1", installed_);
    Name(L"ListBox2", notInstalled_);
    Name(L"Button1", install_);
    Name(L"Button2", remove_);
    Name(L"Button5", selectAllInstalled_);
    Name(L"Button6", selectAllNotInstalled_);
    Name(L"CheckBox4", defaultTargets_);
    Name(L"CheckBox1", defaultAirbases_);
    Name(L"CheckBox3", largeCollections_);
    Name(L"CheckBox2", quickCheck_);
    Name(L"Label3", hint_);
    Name(L"Panel4", disabledSign_);
    Name(L"Panel3", processingSign_);
    Name(L"Button7", refresh_);
    Name(L"Undo", undo_);
    Name(L"help", help_);
    Name(L"mapButton", mapButton_);
    Name(L"Button3", exit_);
}

LRESULT CALLBACK SceneryWindow::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return DispatchToObject(h, msg, w, l, &SceneryWindow::window_, &SceneryWindow::Handle, L"Quarvel");
}

LRESULT SceneryWindow::Handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_COMMAND:
        if (!rendering_ && model_) OnCommand(LOWORD(w), HIWORD(w));
        return 0;
    case WM_TIMER:
        if (w == kStartTimer) {
            KillTimer(h, kStartTimer);  // the first refresh only
            model_->OnStartup();
        }
        return 0;
    case kWorkProgress: {
        std::unique_ptr<layer::BatchProgress> progress(reinterpret_cast<layer::BatchProgress*>(l));
        if (job_) model_->ShowProgress(*job_, *progress);
        return 0;
    }
    case kWorkDone:
        OnWorkDone();
        return 0;
    case WM_CLOSE:
        if (!model_->CanClose()) return 0;  // a change is being written: the window closes after it
        model_->OnClose();
        DestroyWindow(h);
        return 0;
    case WM_DESTROY:
        window_ = nullptr;
        if (quitWhenClosed) PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(h, msg, w, l);
}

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
        PostMessageW(window_, WM_CLOSE, 0, 0);
        break;
    case kMapButton:
        if (code == BN_CLICKED) OpenMap();
        break;
    default:
        break;
    }
}

void SceneryWindow::Start(std::unique_ptr<quarvel::ChangeJob> job) {
    if (!job) return;  // nothing to do; the model has said so
    job_ = std::move(job);
    HWND window = window_;
    quarvel::ChangeJob* running = job_.get();
    worker_ = std::thread([window, running] {
        running->Run([window](const layer::BatchProgress& p) {
            auto* copy = new layer::BatchProgress(p);
            if (!PostMessageW(window, kWorkProgress, 0, reinterpret_cast<LPARAM>(copy))) delete copy;
        });
        // After every progress: the job is still alive when they arrive.
        PostMessageW(window, kWorkDone, 0, 0);
    });
}

void SceneryWindow::OnWorkDone() {
    if (worker_.joinable()) worker_.join();
    if (!job_) return;
    std::unique_ptr<quarvel::ChangeJob> job = std::move(job_);
    model_->Finish(*job);
}

void SceneryWindow::RenderList(HWND list, const std::vector<int>& rows,
                               const quarvel::ManagerWindowState& s, bool rebuild) {
    std::vector<int> shown;
    shown.reserve(rows.size());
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
        for (int row : shown) items.push_back({FromCatalogue(entries.Row(static_cast<std::size_t>(row)).title), row});
        FillList(list, items);
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const bool selected = s.selected[static_cast<std::size_t>(shown[i])];
        if (ListSelected(list, static_cast<int>(i)) != selected)
            SendMessageW(list, LB_SETSEL, selected ? TRUE : FALSE, static_cast<LPARAM>(i));
        if (shown[i] == s.currentRow) {
            SendMessageW(list, LB_SETCARETINDEX, i, FALSE);
            SendMessageW(list, LB_SETTOPINDEX, i, 0);
        }
    }
}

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
    for (HWND h : {installed_, notInstalled_, selectAllInstalled_, selectAllNotInstalled_, defaultTargets_,
                   defaultAirbases_, largeCollections_, quickCheck_, filter_, refresh_, exit_})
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
        const bool rebuild = s.listsVersion != listsSeen_;
        RenderList(installed_, s.installed, s, rebuild);
        RenderList(notInstalled_, s.notInstalled, s, rebuild);
        listsSeen_ = s.listsVersion;
        selectionSeen_ = s.selectionVersion;
        ShowSelectionOnMap(s);
    }
    rendering_ = false;
    UpdateWindow(window_);
}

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
        map_->SetConflictRadiusKm(model_->ConflictRadiusKm());
        map_->onSiteClicked = [this](const std::string& id) { model_->SelectEntryById(id); };
        map_->onConflictRadiusChanged = [this](double km) { model_->SetConflictRadiusKm(km); };
        map_->Load(model_->Paths(), model_->Entries());
        ShowSelectionOnMap(model_->State());
    }
    map_->Show();
}

void SceneryWindow::LayerChanged() {
    if (!map_) return;
    map_->Load(model_->Paths(), model_->Entries());
    ShowSelectionOnMap(model_->State());
}

void SceneryWindow::ShowSelectionOnMap(const quarvel::ManagerWindowState& s) {
    if (!map_ || !model_) return;
    std::vector<std::string> ids;
    for (std::size_t row = 0; row < s.selected.size(); ++row)
        if (s.selected[row]) ids.push_back(model_->Entries().Row(row).id);
    map_->SetHighlighted(ids);
}

void SceneryWindow::Tell(const quarvel::WindowMessage& m) {
    HWND owner = m.owner == quarvel::WindowOwner::PropertiesDialog ? properties_->Handle() : window_;
    const UINT icon = m.kind == quarvel::WindowMessage::Kind::Error ? MB_ICONERROR : MB_ICONINFORMATION;
    boxes_->Show(owner, FromCatalogue(m.caption), FromCatalogue(m.text), MB_OK | icon);
}

bool SceneryWindow::Ask(const quarvel::WindowMessage& m) {
    HWND owner = m.owner == quarvel::WindowOwner::PropertiesDialog ? properties_->Handle() : window_;
    return boxes_->Show(owner, FromCatalogue(m.caption), FromCatalogue(m.text),
                        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

void SceneryWindow::ShowProperties(const quarvel::PropertiesState& properties) {
    properties_->ShowEntry(properties);
}

void SceneryWindow::OpenDocument(const std::filesystem::path& file) {
    shell_->OpenDocument(window_, file.wstring());
}

void SceneryWindow::OpenInTextEditor(const std::filesystem::path& file) {
    shell_->EditText(properties_->Handle(), file.wstring());
}

}  // namespace winui
