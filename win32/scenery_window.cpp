#include "win32/scenery_window.h"

#include <algorithm>
#include <cwctype>
#include <functional>

#include "core/default_harvest.h"
#include "core/sites.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "program_info.h"
#include "transaction.h"
#include "win32/properties_dialog.h"

namespace winui {

namespace {

constexpr const wchar_t* kWindowClass = L"QuarvelSceneryWindow";
constexpr const wchar_t* kCaption = L"Quarvel";
constexpr const wchar_t* kProcessingText = L"Processing...........";
constexpr UINT_PTR kStartTimer = 1;
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD kExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
// The client area: the status line, the lists' panel, the bottom row.
constexpr int kClientWidth = 636;
constexpr int kClientHeight = 438;

// The lists' order: titles without regard to case, then with case, then by
// row, so equal titles keep a fixed order.
bool Before(const std::wstring& a, int rowA, const std::wstring& b, int rowB) {
    const int c = _wcsicmp(a.c_str(), b.c_str());
    if (c != 0) return c < 0;
    const int exact = a.compare(b);
    if (exact != 0) return exact < 0;
    return rowA < rowB;
}

std::wstring Number(std::size_t n) {
    return std::to_wstring(n);
}

// The engine's messages and the core's texts are single-byte catalogue text
// with UTF-8 paths in them; shown as UTF-8 where they are valid UTF-8.
std::wstring FromCore(const std::string& text) {
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                      static_cast<int>(text.size()), nullptr, 0);
    return n > 0 || text.empty() ? FromUtf8(text) : FromCatalogue(text);
}

}  // namespace

SceneryWindow::SceneryWindow(const std::string& programFolder, const std::string& argument,
                             std::unique_ptr<MessageBoxes> boxes, std::unique_ptr<Shell> shell)
    : boxes_(boxes ? std::move(boxes) : std::make_unique<SystemMessageBoxes>()),
      shell_(shell ? std::move(shell) : std::make_unique<SystemShell>()) {
    InitControls(GetModuleHandleW(nullptr));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = LoadIconW(wc.hInstance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);

    const SIZE frame = FrameSize(kStyle, kExStyle, kClientWidth, kClientHeight);
    const std::wstring caption = L"CFS3 Addon Quarvel " + FromUtf8(LAYER_VERSION);
    window_ = CreateWindowExW(kExStyle, kWindowClass, caption.c_str(), kStyle, CW_USEDEFAULT,
                              CW_USEDEFAULT, frame.cx, frame.cy, nullptr, nullptr,
                              GetModuleHandleW(nullptr), this);
    CreateControls();
    CentreOnScreen(window_);
    properties_ = std::make_unique<PropertiesDialog>(*this);

    // The game folder, every path derived from it, and the one-time backups.
    paths_ = quarvel::GamePaths::From(programFolder, argument);
    const std::string temp = quarvel::ChooseTempFolder();
    recordPath_ = temp.empty() ? std::string() : temp + "4768345.dat";
    quarvel::MakeBackups(paths_);
    SetTimer(window_, kStartTimer, 1000, nullptr);
}

SceneryWindow::~SceneryWindow() {
    if (worker_.joinable()) worker_.join();
    properties_.reset();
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
    panel2_ = MakePanel(window_, kListsPanel, L"", {0, 41, 636, 360});
    HWND p = panel2_;
    installedLabel_ = MakeLabel(p, kInstalledLabel, L"Currently installed", {8, 8, 241, 17}, Align::Centre, true);
    notInstalledLabel_ = MakeLabel(p, kNotInstalledLabel, L"Currently not installed", {392, 8, 233, 17}, Align::Centre);
    installed_ = MakeList(p, kInstalledList, {8, 23, 241, 298}, true);
    notInstalled_ = MakeList(p, kNotInstalledList, {392, 23, 233, 298}, true);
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
    processingSign_ = MakeSignPanel(p, kProcessingSign, kProcessingText, {248, 24, 145, 65});
    refresh_ = MakeButton(window_, kRefreshButton, L"Refresh", {8, 408, 97, 25});
    undo_ = MakeButton(window_, kUndoButton, L"Undo last change", {128, 408, 121, 25});
    EnableWindow(undo_, FALSE);
    help_ = MakeButton(window_, kHelpButton, L"Help", {272, 408, 105, 25});
    exit_ = MakeButton(window_, kExitButton, L"Exit", {536, 408, 89, 25});

    Name(L"Panel1", status_);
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
    Name(L"Button3", exit_);
}

LRESULT CALLBACK SceneryWindow::Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
        SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        static_cast<SceneryWindow*>(cs->lpCreateParams)->window_ = h;
    }
    auto* self = reinterpret_cast<SceneryWindow*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (self) return self->Handle(h, msg, w, l);
    return DefWindowProcW(h, msg, w, l);
}

LRESULT SceneryWindow::Handle(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_COMMAND:
        OnCommand(LOWORD(w), HIWORD(w));
        return 0;
    case WM_TIMER:
        if (w == kStartTimer) {
            KillTimer(window_, kStartTimer);  // the first refresh only
            StartUp();
        }
        return 0;
    case kWorkProgress: {
        std::unique_ptr<std::pair<std::wstring, std::wstring>> texts(
            reinterpret_cast<std::pair<std::wstring, std::wstring>*>(l));
        if (Busy()) {
            SetStatus(texts->first);
            SetText(processingSign_, texts->second);
        }
        return 0;
    }
    case kWorkDone:
        if (worker_.joinable()) worker_.join();
        if (running_.undo) {
            FinishUndo();
        } else {
            FinishInstallOrRemove();
        }
        return 0;
    case WM_CLOSE:
        if (Busy()) return 0;  // a change is being written: the window closes after it
        layer::platform::RemoveFileQuietly(recordPath_);
        DestroyWindow(window_);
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

void SceneryWindow::OnCommand(int id, int code) {
    switch (id) {
    case kInstalledLabel:
        if (code == STN_CLICKED) UpdateCounts();
        break;
    case kInstalledList:
    case kNotInstalledList:
        if (code == LBN_SELCHANGE) OnListClicked(id == kInstalledList);
        if (code == LBN_DBLCLK) ShowProperties(id == kInstalledList);
        break;
    case kInstallButton:
        StartInstallOrRemove(true);
        break;
    case kRemoveButton:
        StartInstallOrRemove(false);
        break;
    case kSelectAllInstalled:
        OnSelectAll(true);
        break;
    case kSelectAllNotInstalled:
        OnSelectAll(false);
        break;
    case kDefaultTargetsBox:
    case kDefaultAirbasesBox:
        OnDefaultsToggled();
        break;
    case kLargeCollectionsBox:
        OnLargeCollectionsToggled();
        break;
    case kRefreshButton:
        Refresh();
        break;
    case kUndoButton:
        StartUndo();
        break;
    case kHelpButton:
        shell_->OpenDocument(window_, layer::platform::ResolvePath(paths_.gameFolder + "CFS3Quarvel.pdf").wstring());
        break;
    case kExitButton:
        PostMessageW(window_, WM_CLOSE, 0, 0);
        break;
    default:
        break;
    }
}

int SceneryWindow::Tell(const std::wstring& text, UINT type) {
    return boxes_->Show(window_, kCaption, text, type);
}

quarvel::CatalogueOptions SceneryWindow::Options() const {
    return {IsChecked(largeCollections_), DefaultMode()};
}

bool SceneryWindow::DefaultMode() const {
    return IsChecked(defaultAirbases_) || IsChecked(defaultTargets_);
}

void SceneryWindow::SetStatus(const std::wstring& text) {
    SetText(status_, text);
}

void SceneryWindow::StartUp() {
    // A change another program of ours left unfinished is finished first; a
    // change made outside our tools since our last one is told.
    const layer::Status recovered = layer::Recover(paths_.gameFolder);
    if (!recovered.ok()) Tell(FromCore(recovered.Message()), MB_OK | MB_ICONERROR);
    if (auto drift = quarvel::DriftMessage(paths_)) Tell(FromCore(*drift), MB_OK | MB_ICONINFORMATION);
    Refresh();
}

void SceneryWindow::Refresh() {
    Show(processingSign_, true);
    installedTests_.reset();
    report_ = quarvel::ReadCatalogue(paths_, Options(), entries_, [this](const std::string& name) {
        SetStatus(L"Checking " + FromCatalogue(name));
    });
    drift_ = layer::CheckDrift(paths_.gameFolder).changed;
    Classify();
    UpdateUndo();
    Show(processingSign_, false);
}

void SceneryWindow::Classify() {
    SetStatus(L"Checking installed GSL data");
    EnableWindow(remove_, FALSE);
    EnableWindow(install_, FALSE);
    installedTests_.emplace(paths_, entries_);  // each refresh reads the game files afresh
    const bool quick = IsChecked(quickCheck_);
    std::vector<std::pair<std::wstring, int>> in, out;
    for (std::size_t row = 0; row < entries_.Count(); ++row) {
        auto& to = installedTests_->IsInstalled(row, quick) ? in : out;
        to.emplace_back(FromCatalogue(entries_.Row(row).title), static_cast<int>(row));
    }
    for (auto* side : {&in, &out}) {
        std::sort(side->begin(), side->end(), [](const auto& a, const auto& b) {
            return Before(a.first, a.second, b.first, b.second);
        });
        std::vector<ListItem> items;
        items.reserve(side->size());
        for (auto& [title, row] : *side) items.push_back({std::move(title), row});
        FillList(side == &in ? installed_ : notInstalled_, items);
    }
    UpdateCounts();
    ShowInstalledCount();
}

void SceneryWindow::UpdateCounts() {
    SetText(installedLabel_, L"Currently installed - " + Number(ListCount(installed_)));
    SetText(notInstalledLabel_, L"Currently not installed - " + Number(ListCount(notInstalled_)));
}

void SceneryWindow::ShowInstalledCount() {
    // What the catalogue could not take in is said, never dropped in silence.
    std::string notes = report_.Summary();
    if (!drift_.empty()) {
        notes += notes.empty() ? "Changed outside our tools: " : "; changed outside our tools: ";
        for (std::size_t i = 0; i < drift_.size(); ++i) notes += (i ? ", " : "") + drift_[i];
    }
    SetStatus(L"Currently installed - " + Number(ListCount(installed_)) + L" of " +
              Number(entries_.Count()) + (notes.empty() ? L"" : L"\n" + FromCore(notes)));
}

void SceneryWindow::OnListClicked(bool installedList) {
    if (!DefaultMode()) {
        EnableWindow(install_, installedList ? FALSE : TRUE);
        EnableWindow(remove_, installedList ? TRUE : FALSE);
    }
    SelectAll(installedList ? notInstalled_ : installed_, false);
}

void SceneryWindow::OnSelectAll(bool installedList) {
    SelectAll(installedList ? installed_ : notInstalled_, true);
    OnListClicked(installedList);
}

void SceneryWindow::ShowDisabledSignIfDefaultMode() {
    Show(disabledSign_, DefaultMode());
    Show(hint_, DefaultMode());
}

void SceneryWindow::OnLargeCollectionsToggled() {
    Show(disabledSign_, false);
    Refresh();
    ShowDisabledSignIfDefaultMode();
}

void SceneryWindow::OnDefaultsToggled() {
    Show(disabledSign_, false);
    const quarvel::HarvestChoice choice{IsChecked(defaultAirbases_), IsChecked(defaultTargets_)};
    layer::platform::RemoveFileQuietly(layer::platform::ResolvePath(quarvel::AutoCataloguePath(paths_)));
    Refresh();
    quarvel::HarvestDefaults(paths_, entries_, choice);
    if (choice.airbases || choice.targets) Refresh();
    ShowDisabledSignIfDefaultMode();
}

void SceneryWindow::InsertSorted(HWND list, int row) {
    const std::wstring title = FromCatalogue(entries_.Row(static_cast<std::size_t>(row)).title);
    int at = 0;
    const int n = ListCount(list);
    while (at < n && Before(ListText(list, at), static_cast<int>(ListData(list, at)), title, row)) ++at;
    InsertItem(list, at, {title, row});
}

bool SceneryWindow::ConfirmConflicts(const std::vector<quarvel::Site>& sites,
                                     const quarvel::SceneryEntry& entry,
                                     const std::vector<quarvel::SceneryEntry>& alongWith) {
    const auto lines = quarvel::InstallConflictLines(sites, entry, quarvel::kDefaultConflictRadiusKm, alongWith);
    if (lines.empty()) return true;
    std::wstring text = FromCatalogue(entry.title) + L" would be a conflict:\n\n";
    for (const std::string& line : lines) text += FromCatalogue(line) + L"\n";
    text += L"\nInstall it all the same?";
    return Tell(text, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void SceneryWindow::StartInstallOrRemove(bool install) {
    if (Busy()) return;
    HWND from = install ? notInstalled_ : installed_;
    EnableWindow(install ? install_ : remove_, FALSE);
    Show(processingSign_, true);
    running_ = Running{};
    running_.install = install;
    std::optional<std::vector<quarvel::Site>> sites;  // read at the first install
    // The selection goes to the engine as one transaction: the entries it
    // refuses beforehand are named and stay; the others all move, or none.
    for (int i = ListCount(from) - 1; i >= 0; --i) {
        if (!ListSelected(from, i)) continue;
        const int row = static_cast<int>(ListData(from, i));
        const quarvel::SceneryEntry& entry = entries_.Row(static_cast<std::size_t>(row));
        if (auto refusal = quarvel::RefusalMessage(paths_, entry, install)) {
            Tell(FromCatalogue(*refusal), MB_OK | MB_ICONERROR);
            continue;
        }
        if (install) {
            if (!sites) sites = quarvel::CollectSites(paths_, entries_);
            if (!ConfirmConflicts(*sites, entry, running_.entries)) continue;
        }
        running_.rows.push_back(row);
        running_.entries.push_back(entry);
    }
    if (running_.entries.empty()) {
        FinishInstallOrRemove();
        return;
    }
    const auto& first = running_.entries.front();
    SetStatus((install ? L"Installing " : L"Removing GSL data for ") +
              (running_.entries.size() == 1 ? FromCatalogue(first.title)
                                            : Number(running_.entries.size()) + L" entries") +
              L".....");
    RunOnWorker([this, install] {
        HWND window = window_;
        running_.result = quarvel::ApplySelection(
            paths_, running_.entries, install, false, [window, install](const layer::BatchProgress& p) {
                auto* texts = new std::pair<std::wstring, std::wstring>(
                    FromCore(quarvel::ProgressStatus(install, p)),
                    std::wstring(kProcessingText) + L"\n" + FromCore(quarvel::ProgressSign(p)));
                if (!PostMessageW(window, kWorkProgress, 0, reinterpret_cast<LPARAM>(texts))) delete texts;
            });
    });
}

void SceneryWindow::FinishInstallOrRemove() {
    const bool install = running_.install;
    HWND from = install ? notInstalled_ : installed_;
    HWND to = install ? installed_ : notInstalled_;
    SetStartersEnabled(true);
    SetText(processingSign_, kProcessingText);
    bool moved = false;
    if (!running_.entries.empty()) {
        if (!running_.result.status.ok()) {
            Tell(FromCore(quarvel::SelectionFailureMessage(running_.entries, running_.result, install)),
                 MB_OK | MB_ICONERROR);
        } else {
            for (int row : running_.rows) {
                for (int i = ListCount(from) - 1; i >= 0; --i) {
                    if (static_cast<int>(ListData(from, i)) != row) continue;
                    DeleteItem(from, i);
                    break;
                }
                InsertSorted(to, row);
                moved = true;
            }
            UpdateCounts();
        }
    }
    layer::platform::RemoveFileQuietly(recordPath_);
    ShowInstalledCount();
    if (moved) quarvel::ClearReadOnly(paths_);
    UpdateUndo();
    Show(processingSign_, false);
}

void SceneryWindow::RunOnWorker(std::function<void()> work) {
    SetStartersEnabled(false);
    HWND window = window_;
    worker_ = std::thread([window, work = std::move(work)] {
        work();
        PostMessageW(window, kWorkDone, 0, 0);
    });
}

void SceneryWindow::SetStartersEnabled(bool enabled) {
    if (!enabled) {
        running_.disabled.clear();
        for (HWND h : {installed_, notInstalled_, install_, remove_, selectAllInstalled_,
                       selectAllNotInstalled_, defaultTargets_, defaultAirbases_, largeCollections_,
                       quickCheck_, refresh_, undo_, exit_}) {
            if (!IsWindowEnabled(h)) continue;
            EnableWindow(h, FALSE);
            running_.disabled.push_back(h);
        }
        return;
    }
    for (HWND h : running_.disabled) EnableWindow(h, TRUE);
    running_.disabled.clear();
}

void SceneryWindow::UpdateUndo() {
    const quarvel::UndoOffer offer = quarvel::LastUndoable(paths_);
    EnableWindow(undo_, offer.possible ? TRUE : FALSE);
    tips_.Set(undo_, offer.possible ? L"Undo the last install or removal (Ctrl+Z)" : FromCore(offer.why));
}

void SceneryWindow::StartUndo() {
    if (Busy()) return;
    running_ = Running{};
    running_.undo = true;
    running_.offer = quarvel::LastUndoable(paths_);
    if (!running_.offer.possible) {
        Tell(FromCore(running_.offer.why), MB_OK | MB_ICONINFORMATION);
        UpdateUndo();
        return;
    }
    Show(processingSign_, true);
    RunOnWorker([this] { running_.undone = layer::Undo(paths_.gameFolder, false); });
}

void SceneryWindow::FinishUndo() {
    SetStartersEnabled(true);
    Show(processingSign_, false);
    if (!running_.undone.status.ok()) {
        Tell(FromCore(running_.undone.status.Message()), MB_OK | MB_ICONERROR);
    } else {
        Tell(FromCore(quarvel::UndoneMessage(running_.offer.last, entries_)), MB_OK | MB_ICONINFORMATION);
    }
    Refresh();
}

void SceneryWindow::ShowProperties(bool installedList) {
    HWND list = installedList ? installed_ : notInstalled_;
    // The item with the focus mark; it carries the row of its own entry, so
    // entries with equal titles each show their own properties.
    const auto current = SendMessageW(list, LB_GETCARETINDEX, 0, 0);
    if (current == LB_ERR || current >= ListCount(list)) return;
    const auto row = static_cast<std::size_t>(ListData(list, static_cast<int>(current)));
    if (row >= entries_.Count()) return;
    properties_->ShowEntry(entries_.Row(row));
}

}  // namespace winui
