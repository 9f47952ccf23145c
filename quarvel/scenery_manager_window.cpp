/*
 * Puts the window model's state on Qt widgets and passes what the user does back to the model.
 * Controls call short handlers, which call the model. The model answers through the nested view
 * class, whose calls end in render, a message box, a dialog or the map. Changes that take time
 * come back from the model as a job, which runs on a worker thread while a nested event loop keeps
 * the window alive, and the model finishes it on the interface thread. The handlers use the model
 * unchecked, so it has to exist before the first event reaches the window.
 */
#include "quarvel/scenery_manager_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QThread>
#include <QLineEdit>
#include <QFontDatabase>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include "quarvel/entry_properties_dialog.h"
#include "quarvel/map_view.h"
#include "quarvel/map_window.h"
#include "quarvel/package_dialogs.h"
#include "quarvel/temporary_folder.h"
#include "widgets/layout_widgets.h"
#include "widgets/window_fit.h"

namespace {

// Holds an entry's row in the model's table. The lists sort themselves, so an item's position in a
// list says nothing about which entry it is.
constexpr int kRowRole = Qt::UserRole;

}  // namespace

// The row is stored before the item joins a list, because adding it to a sorted list already
// compares items and may need the row.
EntryListItem::EntryListItem(const QString& title, int row) : QListWidgetItem(title) {
    setData(kRowRole, row);
    setSizeHint(QSize(0, 13));
}

int EntryListItem::Row() const {
    return data(kRowRole).toInt();
}

// Offers the title as a tool tip just when it is cut off, measured at the moment of asking so that
// a change of font or width counts. With a viewport 200 pixels wide, a title of 197 pixels gets
// one and a title of 196 does not. An item outside a list has no width to compare with and falls
// through to the stored data.
QVariant EntryListItem::data(int role) const {
    if (role == Qt::ToolTipRole) {
        const QListWidget* list = listWidget();
        if (list != nullptr &&
            QFontMetrics(list->font()).horizontalAdvance(text()) > list->viewport()->width() - 4)
            return text();
    }
    return QListWidgetItem::data(role);
}

// Sorts without regard to case first, then by exact text, then by row, so that two different
// entries do not compare as equal. "Alpha" comes before "alpha" because the capital has the lower
// code, and two entries titled "Alpha" at rows 4 and 9 stay in that order after every rebuild.
bool EntryListItem::operator<(const QListWidgetItem& other) const {
    const int c = text().compare(other.text(), Qt::CaseInsensitive);
    if (c != 0) return c < 0;
    const int exact = text().compare(other.text(), Qt::CaseSensitive);
    if (exact != 0) return exact < 0;
    return data(kRowRole).toInt() < other.data(kRowRole).toInt();
}

// The window as the model's view: the model's calls land on the window's
// controls, its message boxes and its file opener.
class SceneryManagerWindow::View final : public quarvel::ManagerWindowView {
public:
    explicit View(SceneryManagerWindow& window) : window_(window) {}
    void Show(const quarvel::ManagerWindowState& state) override { window_.render(state); }
    void Tell(const quarvel::WindowMessage& m) override {
        window_.messages_->Show(Owner(m.owner),
                                m.kind == quarvel::WindowMessage::Kind::Error ? MessageBoxes::Icon::Error
                                                                            : MessageBoxes::Icon::Information,
                                FromCatalogue(m.caption), FromCatalogue(m.text));
    }
    bool Ask(const quarvel::WindowMessage& m) override {
        return window_.messages_->Ask(Owner(m.owner), FromCatalogue(m.caption), FromCatalogue(m.text));
    }
    std::optional<std::string> AskText(const quarvel::WindowMessage& m, const std::string& initial) override {
        const auto text = window_.messages_->AskText(Owner(m.owner), FromCatalogue(m.caption),
                                                     FromCatalogue(m.text), FromCatalogue(initial));
        if (!text) return std::nullopt;
        // Set names are plain ASCII; any other character makes the name refused.
        std::string bytes;
        // One byte comes out for each QChar: é (U+00E9) stays E9, while € (U+20AC) becomes 7F.
        for (QChar c : *text) bytes += c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '\x7f';
        return bytes;
    }
    void ShowProperties(const quarvel::PropertiesState& properties) override {
        window_.showPropertiesDialog(properties);
    }
    void OpenDocument(const std::filesystem::path& file) override { window_.opener_->OpenDocument(file); }
    void OpenInTextEditor(const std::filesystem::path& file) override {
        window_.opener_->OpenInTextEditor(file);
    }
    void LayerChanged() override { window_.reloadMap(); }

private:
    // A box has to belong to the dialog the user is working in, or it would open behind that modal
    // dialog. The main window stands in while the dialog concerned does not exist.
    QWidget* Owner(quarvel::WindowOwner owner) const {
        if (owner == quarvel::WindowOwner::PropertiesDialog && window_.propertiesDialog != nullptr)
            return window_.propertiesDialog;
        if (owner == quarvel::WindowOwner::PackagesDialog) return window_.packageOwner();
        return &window_;
    }
    SceneryManagerWindow& window_;
};

// The order matters: controls first, then signals, then the model that the handlers use. No event
// is handled in between, because the event loop gets its turn after the constructor returns.
SceneryManagerWindow::SceneryManagerWindow(const std::string& programDir,
                                           const std::string& argument, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      messages_(std::make_unique<QtMessageBoxes>()),
      opener_(std::make_unique<DesktopFileOpener>()),
      packageQuestions_(std::make_unique<QtPackageQuestions>()) {
    setFont(window_fit::WindowFont());
    setFixedSize(layouts::kManagerWindow.width, layouts::kManagerWindow.height);

    // The controls of the layout table, looked up by their rows.
    layout_widgets::Build(this, layouts::kManagerWindow,
                          [](QWidget* holder) -> QLabel* { return new ClickableLabel(holder); });
    using namespace layouts::manager_window;
    // T is deduced from the member's own pointer type, so each lookup asks for the widget class
    // the member is declared with.
    const auto control = [this]<class T>(T*& member, int id) {
        member = layout_widgets::Control<T>(this, layouts::kManagerWindow, id);
    };
    control(statusPanel, kStatusPanel);
    control(filterLabel, kFilterLabel);
    control(filterField, kFilterField);
    control(listsFrame, kListsPanel);
    control(installedCountLabel, kInstalledLabel);
    control(notInstalledCountLabel, kNotInstalledLabel);
    control(installedList, kInstalledList);
    control(notInstalledList, kNotInstalledList);
    control(installButton, kInstallButton);
    control(removeButton, kRemoveButton);
    control(selectAllInstalledButton, kSelectAllInstalled);
    control(selectAllNotInstalledButton, kSelectAllNotInstalled);
    control(defaultTargetsBox, kDefaultTargetsBox);
    control(defaultAirbasesBox, kDefaultAirbasesBox);
    control(largeCollectionsBox, kLargeCollectionsBox);
    control(quickCheckBox, kQuickCheckBox);
    control(defaultModeHintLabel, kDefaultModeHint);
    control(disabledSign, kDisabledSign);
    control(processingSign, kProcessingSign);
    control(setLabel, kSetLabel);
    control(packagesButton, kPackagesButton);
    control(setsButton, kSetsButton);
    control(refreshButton, kRefreshButton);
    control(undoButton, kUndoButton);
    control(helpButton, kHelpButton);
    control(mapButton, kMapButton);
    control(exitButton, kExitButton);

    filterField->setClearButtonEnabled(true);
    filterField->setPlaceholderText(FromCatalogue(quarvel::kFilterHint));
    filterLabel->setBuddy(filterField);
    for (QListWidget* list : {installedList, notInstalledList}) {
        list->setUniformItemSizes(true);
        list->setSortingEnabled(true);
    }
    undoButton->setShortcut(QKeySequence::Undo);
    mapButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    // Stays empty until renderSets fills it. A button with a menu opens it by itself, so
    // setsButton needs no clicked handler.
    setsMenu = new QMenu(setsButton);
    setsMenu->setObjectName("SetsMenu");
    setsButton->setMenu(setsMenu);
    setAcceptDrops(true);
    propertiesButton = new QPushButton(this);
    propertiesButton->setObjectName("Button8");
    propertiesButton->hide();
    harvestButton = new QPushButton(this);
    harvestButton->setObjectName("Button9");
    harvestButton->hide();

    // Has to exist before the model, whose constructor is given its folder.
    temporaryFolder = new TemporaryFolder(this);
    temporaryFolder->setObjectName("TempFolder1");
    startupTimer = new QTimer(this);
    startupTimer->setObjectName("Timer1");
    startupTimer->setInterval(1000);

    // The layout grows by one factor where the stand-in font needs more room.
    window_fit::FitCaptions(
        this, {{installedCountLabel, QStringLiteral("Currently installed - 2048")},
               {notInstalledCountLabel, QStringLiteral("Currently not installed - 2048")},
               {statusPanel, QStringLiteral("Currently installed - 2048 of 2048")}});
    // Comes after the fitting above, since rect() must already have its final size. On a 1920 by
    // 1080 area the centre is (959, 539); a window of 600 by 400 has its centre at (299, 199) and
    // so moves to (660, 340).
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(installedCountLabel, &ClickableLabel::clicked, this,
            &SceneryManagerWindow::updateCounts);
    // Both signals lead to one handler because clicking the entry that is already the whole
    // selection changes nothing and gives no itemSelectionChanged, yet the model should hear of
    // it. One click can therefore report twice, with the same rows.
    connect(installedList, &QListWidget::itemSelectionChanged, this,
            &SceneryManagerWindow::onInstalledSelectionChanged);
    connect(installedList, &QListWidget::itemClicked, this,
            &SceneryManagerWindow::onInstalledSelectionChanged);
    connect(notInstalledList, &QListWidget::itemSelectionChanged, this,
            &SceneryManagerWindow::onNotInstalledSelectionChanged);
    connect(notInstalledList, &QListWidget::itemClicked, this,
            &SceneryManagerWindow::onNotInstalledSelectionChanged);
    connect(installedList, &QListWidget::itemDoubleClicked, this,
            [this] { showProperties(installedList); });
    connect(notInstalledList, &QListWidget::itemDoubleClicked, this,
            [this] { showProperties(notInstalledList); });
    connect(installButton, &QPushButton::clicked, this, &SceneryManagerWindow::onInstallClicked);
    connect(removeButton, &QPushButton::clicked, this, &SceneryManagerWindow::onRemoveClicked);
    connect(exitButton, &QPushButton::clicked, this, &SceneryManagerWindow::onExitClicked);
    connect(selectAllInstalledButton, &QPushButton::clicked, this,
            &SceneryManagerWindow::onSelectAllInstalledClicked);
    connect(selectAllNotInstalledButton, &QPushButton::clicked, this,
            &SceneryManagerWindow::onSelectAllNotInstalledClicked);
    connect(refreshButton, &QPushButton::clicked, this, &SceneryManagerWindow::refreshCatalogue);
    connect(helpButton, &QPushButton::clicked, this, &SceneryManagerWindow::onHelpClicked);
    connect(mapButton, &QPushButton::clicked, this, &SceneryManagerWindow::openMap);
    connect(packagesButton, &QPushButton::clicked, this, &SceneryManagerWindow::openPackages);
    // After the handlers above, which clear the other list's selection.
    for (QListWidget* list : {installedList, notInstalledList})
        connect(list, &QListWidget::itemSelectionChanged, this,
                &SceneryManagerWindow::showSelectionOnMap);
    // Clicked comes from the user, while toggled also comes when code sets the box. Qt sends
    // toggled first, so the model already has the new value from the toggled handlers below when
    // the clicked handler runs.
    connect(defaultAirbasesBox, &QCheckBox::clicked, this,
            &SceneryManagerWindow::onDefaultsToggled);
    connect(defaultTargetsBox, &QCheckBox::clicked, this, &SceneryManagerWindow::onDefaultsToggled);
    connect(largeCollectionsBox, &QCheckBox::clicked, this,
            &SceneryManagerWindow::onLargeCollectionsToggled);
    connect(undoButton, &QPushButton::clicked, this, &SceneryManagerWindow::onUndoClicked);
    connect(filterField, &QLineEdit::textChanged, this, &SceneryManagerWindow::applyFilter);
    connect(startupTimer, &QTimer::timeout, this, &SceneryManagerWindow::onStartupTimer);
    startupTimer->start();

    connect(quickCheckBox, &QCheckBox::toggled, this, [this](bool on) { model_->SetQuickCheck(on); });
    connect(defaultAirbasesBox, &QCheckBox::toggled, this, [this](bool on) { model_->SetDefaultAirbases(on); });
    connect(defaultTargetsBox, &QCheckBox::toggled, this, [this](bool on) { model_->SetDefaultTargets(on); });
    connect(largeCollectionsBox, &QCheckBox::toggled, this,
            [this](bool on) { model_->SetLargeCollections(on); });

    // The game folder, every path derived from it, and the one-time backups.
    view_ = std::make_unique<View>(*this);
    model_ = std::make_unique<quarvel::ManagerWindowModel>(*view_, programDir, argument,
                                                           temporaryFolder->Folder());
    RecordPath = model_->RecordPath();
    GameFolder = model_->Paths().gameFolder;
    CatalogueFolder = model_->Paths().catalogueFolder;
    TileLibraryPath = model_->Paths().tileLibrary;
}

// Defined here because destroying the view needs its complete type, which this file alone has.
SceneryManagerWindow::~SceneryManagerWindow() = default;

// Draws a whole state and may be called at any time, also with a state that has not changed. Most
// parts compare before they write, so repeated calls cost little and do not flicker.
void SceneryManagerWindow::render(const quarvel::ManagerWindowState& s) {
    const auto setText = [](QLabel* label, const QString& text) {
        if (label->text() == text) return;
        label->setText(text);
        // Paints at once instead of waiting for the event loop, so the text shows even if the
        // interface thread is kept busy right after.
        label->repaint();
    };
    setText(statusPanel, FromCatalogue(s.status));
    setText(installedCountLabel, FromCatalogue(s.installedCount));
    setText(notInstalledCountLabel, FromCatalogue(s.notInstalledCount));
    // While a change runs, the controls that start work wait.
    const bool idle = !s.busy;
    installButton->setEnabled(s.installEnabled && idle);
    removeButton->setEnabled(s.removeEnabled && idle);
    undoButton->setEnabled(s.undoEnabled && idle);
    undoButton->setToolTip(FromCatalogue(s.undoHint));
    // The nested loop in runOffTheInterfaceThread still delivers clicks, so disabling these
    // controls is what keeps a second change from being started through them. Help and the map are
    // left out and stay usable.
    for (QWidget* w : std::initializer_list<QWidget*>{
             installedList, notInstalledList, selectAllInstalledButton, selectAllNotInstalledButton,
             defaultTargetsBox, defaultAirbasesBox, largeCollectionsBox, quickCheckBox, filterField,
             refreshButton, exitButton, setsButton, packagesButton})
        w->setEnabled(idle);
    if (packagesDialog != nullptr) packagesDialog->SetBusy(!idle);
    disabledSign->setVisible(s.defaultModeShown);
    defaultModeHintLabel->setVisible(s.defaultModeShown);
    const QString sign = FromCatalogue(s.processingText);
    // Equal values mean a difference here: hidden but to be shown, or shown but to be hidden.
    // isHidden is asked rather than isVisible because isVisible is also false while the window
    // itself is not on screen.
    if (processingSign->isHidden() == s.processingShown || processingSign->text() != sign) {
        processingSign->setText(sign);
        processingSign->setVisible(s.processingShown);
        processingSign->repaint();
    }
    renderLists(s);
    renderSets(s);
    // model_ is still null while the model's constructor runs, so a Show made from there must not
    // reach through it.
    EntryCount = model_ ? model_->EntryCount() : 0;
    if (model_) {
        IncludeDefaultAirbases = model_->IncludeDefaultAirbases() ? 1 : 0;
        IncludeDefaultTargets = model_->IncludeDefaultTargets() ? 1 : 0;
    }
}

// Works at two levels. A new listsVersion builds all items again; a new selectionVersion alone
// just updates the hidden and selected flags of the items that exist. If neither has moved,
// nothing is touched.
void SceneryManagerWindow::renderLists(const quarvel::ManagerWindowState& s) {
    if (s.listsVersion == listsShown_ && s.selectionVersion == selectionShown_) return;
    // Clearing the lists and setting selections would otherwise send itemSelectionChanged, and the
    // handlers would report half-drawn selections to the model as if the user had made them.
    const QSignalBlocker block1(installedList), block2(notInstalledList);
    if (s.listsVersion != listsShown_) {
        // Items that stay keep the focus mark and the lists their scroll
        // place when the same table is shown again (after an install).
        const bool sameTable = items_.size() == s.shown.size();
        struct Kept {
            int currentRow = -1, scrolled = 0;
        } kept[2];
        QListWidget* lists[2] = {installedList, notInstalledList};
        for (int i = 0; i < 2; ++i) {
            const auto* current = static_cast<const EntryListItem*>(lists[i]->currentItem());
            // Has to be read before clear(), which deletes the items. Rows are carried over just
            // when the old and new tables have the same length, since an index into a table of
            // another length could mean another entry.
            if (sameTable && current != nullptr) kept[i].currentRow = current->Row();
            kept[i].scrolled = lists[i]->verticalScrollBar()->value();
        }
        // Maps a row to its item. A row that is in neither list keeps a null pointer, which the
        // loops below skip.
        items_.assign(s.shown.size(), nullptr);
        for (int i = 0; i < 2; ++i) {
            QListWidget* list = lists[i];
            list->clear();
            for (int row : i == 0 ? s.installed : s.notInstalled) {
                auto* item = new EntryListItem(
                    FromCatalogue(model_->Entries().Row(static_cast<std::size_t>(row)).title), row);
                list->addItem(item);
                items_[static_cast<std::size_t>(row)] = item;
                // NoUpdate moves the focus mark without selecting the item. The mark is kept for
                // each list: if row 12 had it among the entries not installed and is now
                // installed, it is not found in its old list and the mark is not restored.
                if (row == kept[i].currentRow) list->setCurrentItem(item, QItemSelectionModel::NoUpdate);
            }
            if (sameTable) list->verticalScrollBar()->setValue(kept[i].scrolled);
        }
        listsShown_ = s.listsVersion;
    }
    // Runs after a rebuild too, since new items start visible and unselected. The selected flags
    // are read with the same index as the shown flags, so they must be at least as many.
    for (std::size_t row = 0; row < items_.size() && row < s.shown.size(); ++row) {
        EntryListItem* item = items_[row];
        if (item == nullptr) continue;
        if (item->isHidden() == s.shown[row]) item->setHidden(!s.shown[row]);
        if (item->isSelected() != s.selected[row]) item->setSelected(s.selected[row]);
    }
    // A negative row means there is no entry to bring into view. An entry that is in neither list
    // has no item and is passed over as well.
    if (s.currentRow >= 0 && static_cast<std::size_t>(s.currentRow) < items_.size() &&
        items_[static_cast<std::size_t>(s.currentRow)] != nullptr) {
        EntryListItem* item = items_[static_cast<std::size_t>(s.currentRow)];
        item->listWidget()->setCurrentItem(item, QItemSelectionModel::Current);
        item->listWidget()->scrollToItem(item);
    }
    selectionShown_ = s.selectionVersion;
    // The blocked signals did not reach the map, so it is told here.
    showSelectionOnMap();
}

// The label is worked out at every call; the menu is rebuilt just when the set names or the
// permission to apply have changed.
void SceneryManagerWindow::renderSets(const quarvel::ManagerWindowState& s) {
    // A long set name is cut short; the whole text is the tool tip.
    const QString full = FromCatalogue(s.setLabel);
    const QString shown =
        setLabel->fontMetrics().elidedText(full, Qt::ElideRight, setLabel->contentsRect().width());
    if (setLabel->text() != shown) setLabel->setText(shown);
    setLabel->setToolTip(shown == full ? QString() : full);
    if (s.setNames == setNamesShown_ && s.setApplyEnabled == setApplyShown_) return;
    setNamesShown_ = s.setNames;
    setApplyShown_ = s.setApplyEnabled;
    // The submenus go with their actions: the menu is made anew.
    for (QMenu* submenu : setsMenu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) delete submenu;
    // clear() deletes the menu's own actions but not its submenus, which are child widgets.
    // Without the loop above, each rebuild would leave two old menus behind.
    setsMenu->clear();
    QAction* save = setsMenu->addAction(QStringLiteral("Save installed entries as a set..."), this,
                                        &SceneryManagerWindow::onSaveSetClicked);
    save->setObjectName("SaveSet");
    setsMenu->addSeparator();
    QMenu* apply = setsMenu->addMenu(QStringLiteral("Apply set"));
    apply->setObjectName("ApplySetMenu");
    QMenu* remove = setsMenu->addMenu(QStringLiteral("Delete set"));
    remove->setObjectName("DeleteSetMenu");
    for (const std::string& name : s.setNames) {
        const QString n = FromCatalogue(name);
        // The name is captured by value because the action outlives this loop. The object name
        // carries it too, so a set called "Alpha" can be found as "Apply:Alpha".
        apply->addAction(n, this, [this, n] { applySet(n); })->setObjectName("Apply:" + n);
        remove->addAction(n, this, [this, n] { deleteSet(n); })->setObjectName("Delete:" + n);
    }
    // An empty submenu is greyed out. Applying also needs the model's consent, while deleting just
    // needs a set to exist.
    apply->setEnabled(s.setApplyEnabled && !s.setNames.empty());
    remove->setEnabled(!s.setNames.empty());
}

void SceneryManagerWindow::onSaveSetClicked() {
    model_->OnSaveSet();
}

// The name returns as Latin-1, the encoding of catalogue text, so that it matches the stored name
// byte for byte. Applying a set is a job for the worker thread; deleting one, below, is done
// directly in the call.
void SceneryManagerWindow::applySet(const QString& name) {
    runOffTheInterfaceThread(model_->BeginApplySet(name.toLatin1().toStdString()));
}

void SceneryManagerWindow::deleteSet(const QString& name) {
    model_->OnDeleteSet(name.toLatin1().toStdString());
}

void SceneryManagerWindow::updateCounts() {
    model_->UpdateCounts();
}

void SceneryManagerWindow::onStartupTimer() {
    // The timer repeats by default. It is stopped before the model starts its work, because a
    // message box there would run an event loop and let a second timeout in.
    startupTimer->stop();
    model_->OnStartup();
}

void SceneryManagerWindow::refreshCatalogue() {
    model_->Refresh();
}

// Reports the whole selection of one list, not just what changed; with nothing selected the rows
// are empty. The cast holds because renderLists puts no other kind of item into the lists.
void SceneryManagerWindow::selectionChanged(QListWidget* list) {
    std::vector<int> rows;
    for (QListWidgetItem* item : list->selectedItems())
        rows.push_back(static_cast<EntryListItem*>(item)->Row());
    model_->OnSelectionChanged(list == installedList ? quarvel::EntryList::Installed
                                                     : quarvel::EntryList::NotInstalled,
                               rows);
}

void SceneryManagerWindow::onInstalledSelectionChanged() {
    selectionChanged(installedList);
}

void SceneryManagerWindow::onNotInstalledSelectionChanged() {
    selectionChanged(notInstalledList);
}

// Goes through the model instead of the widget's own selectAll, so the model's selection stays the
// one that renderLists draws.
void SceneryManagerWindow::onSelectAllInstalledClicked() {
    model_->OnSelectAll(quarvel::EntryList::Installed);
}

void SceneryManagerWindow::onSelectAllNotInstalledClicked() {
    model_->OnSelectAll(quarvel::EntryList::NotInstalled);
}

void SceneryManagerWindow::applyFilter() {
    // Catalogue text is Latin-1; a character beyond it matches no entry.
    std::string text;
    // "a€" becomes the two bytes 61 00. The foreign character keeps its place as a zero byte;
    // dropping it would leave "a" and match entries the user did not ask for.
    for (QChar c : filterField->text()) text += c.unicode() <= 0xFF ? static_cast<char>(c.unicode()) : '\0';
    model_->OnFilterChanged(text);
}

// BeginInstall runs on the interface thread and gives back the work as a job, or null when there
// is nothing to run. Remove, undo, sets and packages follow the same pattern.
void SceneryManagerWindow::onInstallClicked() {
    runOffTheInterfaceThread(model_->BeginInstall());
}

void SceneryManagerWindow::onRemoveClicked() {
    runOffTheInterfaceThread(model_->BeginRemove());
}

void SceneryManagerWindow::onUndoClicked() {
    runOffTheInterfaceThread(model_->BeginUndo());
}

// Runs a job on a worker thread and returns after the model has finished it, so a caller can use
// the result on its next line. Events are handled meanwhile, so other handlers of this window can
// run inside this call. A null job does nothing.
void SceneryManagerWindow::runOffTheInterfaceThread(std::unique_ptr<quarvel::ChangeJob> job) {
    if (!job) return;
    quarvel::ChangeJob* work = job.get();
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create([this, work] {
        // This callback runs on the worker thread, where widgets must not be touched, so the
        // progress is posted to the interface thread. It is captured by value because the
        // reference is good just for the length of the callback.
        work->Run([this, work](const layer::BatchProgress& progress) {
            QMetaObject::invokeMethod(
                this, [this, work, progress] { model_->ShowProgress(*work, progress); },
                Qt::QueuedConnection);
        });
    }));
    // Connected before the start so that the end cannot be missed. A queued quit waits in the
    // event queue if the work ends before exec() begins; a direct one would be lost, and the loop
    // would run on for good.
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();  // repaints and answers events until the work is done
    // finished is sent shortly before the thread has really ended, and destroying a QThread that
    // still runs aborts the program.
    thread->wait();
    // The loop can end with progress calls still queued. They point at the job, which dies when
    // this method returns, and they have to come before Finish so that an old progress text does
    // not overwrite the final state.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);  // the last progress, while the job lives
    model_->Finish(*job);
}

// The map window is made on first use and kept, so its connections are made once.
void SceneryManagerWindow::openMap() {
    if (!mapWindow) {
        mapWindow = new MapWindow(this);
        // Set before the signal is connected, so the starting value does not come back to the
        // model as a change by the user.
        mapWindow->conflictRadiusBox->setValue(model_->ConflictRadiusKm());
        connect(mapWindow, &MapWindow::siteClicked, this, &SceneryManagerWindow::selectEntryById);
        connect(mapWindow, &MapWindow::conflictRadiusChanged, this,
                [this](double km) { model_->SetConflictRadiusKm(km); });
        mapWindow->Load(model_->Paths(), model_->Entries());
        showSelectionOnMap();
    }
    // show() does nothing for a window that is already open, so raise and activate bring it
    // forward from behind others.
    mapWindow->show();
    mapWindow->raise();
    mapWindow->activateWindow();
}

// Without a map window there is nothing to refresh, as openMap loads the current entries when it
// makes one.
void SceneryManagerWindow::reloadMap() {
    if (!mapWindow) return;
    mapWindow->Load(model_->Paths(), model_->Entries());
    showSelectionOnMap();
}

// Collects the ids from both lists, because the map knows entries by id and not by row. The checks
// let it be called before the map or the model exists.
void SceneryManagerWindow::showSelectionOnMap() {
    if (!mapWindow || !model_) return;
    std::vector<std::string> ids;
    for (QListWidget* list : {installedList, notInstalledList})
        for (QListWidgetItem* item : list->selectedItems())
            ids.push_back(model_->Entries().Row(static_cast<std::size_t>(static_cast<EntryListItem*>(item)->Row())).id);
    mapWindow->mapView->SetHighlighted(ids);
}

void SceneryManagerWindow::selectEntryById(const QString& id) {
    model_->SelectEntryById(id.toLatin1().toStdString());
}

void SceneryManagerWindow::onExitClicked() {
    close();
}

// exitButton is disabled during a change but the title bar's close button is not, so the refusal
// has to be here. close() from onExitClicked comes through here too.
void SceneryManagerWindow::closeEvent(QCloseEvent* event) {
    if (!model_->CanClose()) {  // a change is being written: the window closes after it
        event->ignore();
        return;
    }
    model_->OnClose();
    event->accept();
}

void SceneryManagerWindow::onLargeCollectionsToggled() {
    model_->OnLargeCollectionsClicked();
}

void SceneryManagerWindow::onDefaultsToggled() {
    model_->OnDefaultsClicked();
}

void SceneryManagerWindow::showProperties(QListWidget* list) {
    // The item with the focus mark; it carries the row of its own entry, so
    // entries with equal titles each show their own properties.
    const auto* item = static_cast<const EntryListItem*>(list->currentItem());
    // -1 tells the model that no entry has the focus mark.
    model_->OnShowProperties(item == nullptr ? -1 : item->Row());
}

// The dialog is made once and filled anew each time. It must be filled and placed before exec(),
// which does not return until the user closes it.
void SceneryManagerWindow::showPropertiesDialog(const quarvel::PropertiesState& properties) {
    if (propertiesDialog == nullptr) propertiesDialog = new EntryPropertiesDialog(this, *model_);
    propertiesDialog->ShowProperties(properties);
    // The offset is in layout units and grows with the window: at a factor of 2 it is (200, 152),
    // so a window at (200, 150) puts the dialog at (400, 302).
    propertiesDialog->move(pos() + window_fit::Scaled(QRect(100, 76, 0, 0), window_fit::LayoutScale(this)).topLeft());
    propertiesDialog->exec();
}

void SceneryManagerWindow::onHelpClicked() {
    model_->OnHelp();
}

// ------------------------------------------------------------- packages

QWidget* SceneryManagerWindow::packageOwner() {
    // Visibility is tested as well because the dialog is kept after closing. A package dropped on
    // the window while it is closed gets the main window as owner.
    if (packagesDialog != nullptr && packagesDialog->isVisible()) return packagesDialog;
    return this;
}

void SceneryManagerWindow::showPackageRows() {
    if (packagesDialog != nullptr) packagesDialog->ShowRows(model_->AddedPackages());
}

void SceneryManagerWindow::openPackages() {
    if (packagesDialog == nullptr) {
        packagesDialog = new PackagesDialog(this);
        connect(packagesDialog, &PackagesDialog::addArchiveRequested, this, [this] { choosePackage(false); });
        connect(packagesDialog, &PackagesDialog::addFolderRequested, this, [this] { choosePackage(true); });
        connect(packagesDialog, &PackagesDialog::removeRequested, this, &SceneryManagerWindow::removePackage);
    }
    // Filled at every opening, since packages can also be added by a drop while the dialog is
    // closed.
    showPackageRows();
    packagesDialog->open();  // modal to the window; returns at once
}

void SceneryManagerWindow::choosePackage(bool folder) {
    if (const auto source = packageQuestions_->ChooseSource(packageOwner(), folder)) addPackage(*source);
}

// Reads the package first, then asks and adds until the model holds no pending package. If reading
// leaves none, the loop is skipped. If "Install" is refused, the package is still pending and the
// preview returns; once "Add only" succeeds, nothing is pending and the loop ends.
void SceneryManagerWindow::addPackage(const QString& source) {
    // encodeName gives the encoding the system uses for file names. Latin-1, as used for catalogue
    // text, would lose characters in a path.
    runOffTheInterfaceThread(model_->BeginReadPackage(QFile::encodeName(source).toStdString()));
    // The preview again after a refusal of "Install" (or a conflict not
    // confirmed), until the package is added or the user cancels.
    while (const quarvel::PackagePreview* preview = model_->PendingPackage()) {
        const PackagePreviewDialog::Choice choice = packageQuestions_->Preview(packageOwner(), *preview);
        if (choice == PackagePreviewDialog::Cancel) {
            // Without this the package would stay pending in the model after the loop is left.
            model_->CancelPackage();
            break;
        }
        // True installs the entries as well, false just adds the files. The preview must not be
        // used after this call, so the loop asks the model for it again.
        runOffTheInterfaceThread(model_->BeginAddPackage(choice == PackagePreviewDialog::Install));
    }
    showPackageRows();
}

void SceneryManagerWindow::removePackage(const QString& name) {
    runOffTheInterfaceThread(model_->BeginRemovePackage(name.toLatin1().toStdString()));
    showPackageRows();
}

// An event that is not accepted shows the user that the drop is refused. Two files at once are
// refused, as is any drag while a change runs, for which CanClose is the test.
void SceneryManagerWindow::dragEnterEvent(QDragEnterEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    if (model_->CanClose() && urls.size() == 1 && urls.front().isLocalFile() &&
        LooksLikePackage(urls.front().toLocalFile()))
        event->acceptProposedAction();
}

void SceneryManagerWindow::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Asked again because a change may have started, or ended, while the drag was over the window.
    if (!model_->CanClose() || urls.size() != 1 || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    // Taken as a string of its own, because the mime data belongs to the drag and may be gone when
    // the timer fires.
    const QString source = urls.front().toLocalFile();
    // The drag's source waits for the drop to return: the package is read after it.
    QTimer::singleShot(0, this, [this, source] { addPackage(source); });
}
