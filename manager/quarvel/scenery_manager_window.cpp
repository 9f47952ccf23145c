/*
 * Runs the main window, which splits the catalogue's entries into an installed and a not installed
 * list and moves them between the two. The startup timer triggers the first refreshCatalogue,
 * which reads entries_ and lets ClassifyEntries fill the lists; list items carry a row number into
 * entries_, so the lists must be rebuilt whenever that table is. Installs, removals and undo run
 * on a worker thread while the interface thread keeps answering events. The status line, the undo
 * button and the map are brought up to date after each of them.
 */
#include "quarvel/scenery_manager_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QLineEdit>
#include <QFontDatabase>
#include <QKeySequence>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

#include "core/default_harvest.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "quarvel/entry_properties_dialog.h"
#include "quarvel/map_view.h"
#include "quarvel/map_window.h"
#include "quarvel/temporary_folder.h"
#include "widgets/window_fit.h"

namespace {

// Kept as a constant because showProgress adds lines to the sign's text and runInstallOrRemove has
// to put the plain text back.
const QString kProcessingText = QStringLiteral("Processing...........");

// The item data role that holds an item's row in entries_, the link from a list item back to its
// entry.
constexpr int kRowRole = Qt::UserRole;

QLabel* MakePanel(QWidget* parent, const QString& caption, QRect place) {
    auto* panel = new QLabel(caption, parent);
    panel->setGeometry(place);
    panel->setAlignment(Qt::AlignCenter);
    return panel;
}

// A panel with a lowered inner bevel of width 2.
void LowerBevel(QFrame* frame) {
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setLineWidth(2);
}

// The black busy panels with lime-green bold text.
QLabel* MakeSignPanel(QWidget* parent, const QString& caption) {
    // Both signs get the same place and start hidden; the code that needs one shows it.
    QLabel* panel = MakePanel(parent, caption, QRect(248, 24, 145, 65));
    panel->setAutoFillBackground(true);
    QPalette pal = panel->palette();
    pal.setColor(QPalette::Window, Qt::black);
    pal.setColor(QPalette::WindowText, QColor(0, 255, 0));
    panel->setPalette(pal);
    QFont bold = panel->font();
    bold.setBold(true);
    panel->setFont(bold);
    panel->hide();
    return panel;
}

QPushButton* MakeButton(QWidget* parent, const QString& caption, QRect place) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(place);
    return button;
}

QCheckBox* MakeCheckBox(QWidget* parent, const QString& caption, const QString& hint, QRect place,
                        bool checked) {
    auto* box = new QCheckBox(caption, parent);
    box->setGeometry(place);
    box->setToolTip(hint);
    box->setChecked(checked);
    return box;
}

QListWidget* MakeList(QWidget* parent, QRect place) {
    auto* list = new QListWidget(parent);
    list->setGeometry(place);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setUniformItemSizes(true);
    // The list places items by EntryListItem's operator<, so an item's position says nothing about
    // its row in entries_.
    list->setSortingEnabled(true);
    return list;
}

}  // namespace

// Latin-1 maps each byte to the character of the same number, so no byte is lost, and
// selectEntryById can turn an ID back with toLatin1. The length is passed, so a zero byte does not
// cut the text.
QString FromCatalogue(const std::string& text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// A click counts when the left button is let go inside the label; dragging off it first cancels
// the click.
void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

// Qt also delivers the releases around a double click, so clicked is emitted along with this
// signal.
void ClickableLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}

EntryListItem::EntryListItem(const QString& title, int row) : QListWidgetItem(title) {
    setData(kRowRole, row);
    setSizeHint(QSize(0, 13));
}

int EntryListItem::Row() const {
    return data(kRowRole).toInt();
}

// Gives the full title as a tooltip only when the list cuts it off. With a viewport 200 pixels
// wide, a title of 197 gets one and a title of 196 does not. Other roles go to the base class.
QVariant EntryListItem::data(int role) const {
    if (role == Qt::ToolTipRole) {
        const QListWidget* list = listWidget();
        if (list != nullptr &&
            QFontMetrics(list->font()).horizontalAdvance(text()) > list->viewport()->width() - 4)
            return text();
    }
    return QListWidgetItem::data(role);
}

// Orders by title without regard to case, then by case, then by row. The last two steps make the
// order definite: "Alpha" and "alpha" have fixed places, and entries with the same title stay in
// catalogue order.
bool EntryListItem::operator<(const QListWidgetItem& other) const {
    const int c = text().compare(other.text(), Qt::CaseInsensitive);
    if (c != 0) return c < 0;
    const int exact = text().compare(other.text(), Qt::CaseSensitive);
    if (exact != 0) return exact < 0;
    return data(kRowRole).toInt() < other.data(kRowRole).toInt();
}

// Builds the widgets at fixed coordinates for a window of 636 by 466, lets FitCaptions enlarge the
// layout as a whole, and then connects the signals and works out the paths. A new widget has to be
// placed before FitCaptions runs, or it misses the scaling. The lists stay empty here; they are
// filled when the startup timer fires.
SceneryManagerWindow::SceneryManagerWindow(const std::string& programDir,
                                           const std::string& argument, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      messages_(std::make_unique<QtMessageBoxes>()),
      opener_(std::make_unique<DesktopFileOpener>()) {
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("CFS3 Addon Quarvel"));
    setFont(window_fit::WindowFont());
    setFixedSize(636, 466);

    statusPanel = MakePanel(this, QStringLiteral("..."), QRect(0, 0, 636, 41));
    LowerBevel(statusPanel);
    // The filter row above the lists.
    filterLabel = new QLabel(QStringLiteral("Find:"), this);
    filterLabel->setGeometry(8, 45, 41, 21);
    filterLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    filterField = new QLineEdit(this);
    filterField->setGeometry(56, 45, 569, 21);
    filterField->setClearButtonEnabled(true);
    filterField->setPlaceholderText(QStringLiteral("Title or ID"));
    filterField->setToolTip(
        QStringLiteral("Show only the entries whose title or ID holds this text (letter case aside)"));
    filterLabel->setBuddy(filterField);
    listsFrame = new QFrame(this);
    listsFrame->setGeometry(0, 69, 636, 360);
    LowerBevel(listsFrame);

    installedCountLabel = new ClickableLabel(QStringLiteral("Currently installed"), listsFrame);
    installedCountLabel->setGeometry(8, 8, 241, 17);
    installedCountLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    notInstalledCountLabel = new QLabel(QStringLiteral("Currently not installed"), listsFrame);
    notInstalledCountLabel->setGeometry(392, 8, 233, 17);
    notInstalledCountLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    installedList = MakeList(listsFrame, QRect(8, 23, 241, 298));
    notInstalledList = MakeList(listsFrame, QRect(392, 23, 233, 298));
    installButton =
        MakeButton(listsFrame, QStringLiteral("<<  Install  <<"), QRect(272, 31, 97, 25));
    installButton->setToolTip(QStringLiteral("Insert the data into the CFS3 Global Layer"));
    installButton->setEnabled(false);
    removeButton = MakeButton(listsFrame, QStringLiteral(">>Remove >>"), QRect(272, 63, 97, 25));
    removeButton->setToolTip(QStringLiteral("Remove the data from the CFS3 Global Layer"));
    removeButton->setEnabled(false);
    selectAllInstalledButton =
        MakeButton(listsFrame, QStringLiteral("Select All"), QRect(8, 326, 113, 25));
    selectAllNotInstalledButton =
        MakeButton(listsFrame, QStringLiteral("Select All"), QRect(512, 326, 113, 25));
    defaultTargetsBox = MakeCheckBox(listsFrame, QStringLiteral("Include default targets"),
                                     QStringLiteral("Include all airbases  found in the GSL"),
                                     QRect(252, 106, 137, 25), false);
    defaultAirbasesBox = MakeCheckBox(listsFrame, QStringLiteral("Include default airbases"),
                                      QStringLiteral("Include all airbases  found in the GSL"),
                                      QRect(252, 126, 137, 25), false);
    largeCollectionsBox =
        MakeCheckBox(listsFrame, QStringLiteral("Include large collections"),
                     QStringLiteral("Include or exclude CFG files containing more than 10  bases"),
                     QRect(252, 150, 137, 17), true);
    quickCheckBox =
        MakeCheckBox(listsFrame, QStringLiteral("Quick GSL Check"),
                     QStringLiteral("Switch between \"Quick\" and \"Full\" checking of the GSL"),
                     QRect(252, 168, 121, 23), true);
    defaultModeHintLabel = new QLabel(
        QStringLiteral(
            "To select a default airbase for editing or uninstalling double click on it  "
            "and use the \"Export\" option so it will will be available when you return "
            "to  normal mode"),
        listsFrame);
    defaultModeHintLabel->setGeometry(256, 216, 129, 89);
    defaultModeHintLabel->setWordWrap(true);
    defaultModeHintLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    defaultModeHintLabel->hide();
    disabledSign = MakeSignPanel(listsFrame, QStringLiteral("Install/remove disabled"));
    processingSign = MakeSignPanel(listsFrame, kProcessingText);
    disabledSign->raise();
    processingSign->raise();

    refreshButton = MakeButton(this, QStringLiteral("Refresh"), QRect(8, 436, 97, 25));
    helpButton = MakeButton(this, QStringLiteral("Help"), QRect(272, 436, 105, 25));
    exitButton = MakeButton(this, QStringLiteral("Exit"), QRect(536, 436, 89, 25));
    undoButton = MakeButton(this, QStringLiteral("Undo last change"), QRect(128, 436, 121, 25));
    undoButton->setShortcut(QKeySequence::Undo);
    undoButton->setEnabled(false);
    mapButton = MakeButton(this, QStringLiteral("Map"), QRect(400, 436, 97, 25));
    mapButton->setShortcut(QKeySequence(QStringLiteral("Ctrl+M")));
    mapButton->setToolTip(QStringLiteral("Show the layer's airbases on a map (Ctrl+M)"));
    propertiesButton = new QPushButton(this);
    propertiesButton->hide();
    harvestButton = new QPushButton(this);
    harvestButton->hide();

    statusPanel->setObjectName("Panel1");
    filterLabel->setObjectName("FilterLabel");
    filterField->setObjectName("Filter");
    undoButton->setObjectName("Undo");
    listsFrame->setObjectName("Panel2");
    installedCountLabel->setObjectName("Label1");
    notInstalledCountLabel->setObjectName("Label2");
    defaultModeHintLabel->setObjectName("Label3");
    installedList->setObjectName("ListBox1");
    notInstalledList->setObjectName("ListBox2");
    installButton->setObjectName("Button1");
    removeButton->setObjectName("Button2");
    exitButton->setObjectName("Button3");
    selectAllInstalledButton->setObjectName("Button5");
    selectAllNotInstalledButton->setObjectName("Button6");
    refreshButton->setObjectName("Button7");
    propertiesButton->setObjectName("Button8");
    harvestButton->setObjectName("Button9");
    helpButton->setObjectName("help");
    mapButton->setObjectName("mapButton");
    defaultAirbasesBox->setObjectName("CheckBox1");
    quickCheckBox->setObjectName("CheckBox2");
    largeCollectionsBox->setObjectName("CheckBox3");
    defaultTargetsBox->setObjectName("CheckBox4");
    processingSign->setObjectName("Panel3");
    disabledSign->setObjectName("Panel4");

    temporaryFolder = new TemporaryFolder(this);
    temporaryFolder->setObjectName("TempFolder1");
    startupTimer = new QTimer(this);
    startupTimer->setObjectName("Timer1");
    // The first load waits a second, so the window is on screen before the catalogue is read.
    startupTimer->setInterval(1000);

    // The layout grows by one factor where the stand-in font needs more room.
    window_fit::FitCaptions(
        this, {{installedCountLabel, QStringLiteral("Currently installed - 2048")},
               {notInstalledCountLabel, QStringLiteral("Currently not installed - 2048")},
               {statusPanel, QStringLiteral("Currently installed - 2048 of 2048")}});
    // This follows FitCaptions, since the centre depends on the final size.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    connect(installedCountLabel, &ClickableLabel::clicked, this,
            &SceneryManagerWindow::updateCounts);
    connect(installedList, &QListWidget::itemSelectionChanged, this,
            &SceneryManagerWindow::onInstalledSelectionChanged);
    // Clicking an item that is already selected changes no selection, so the click is connected
    // too and sets the buttons all the same.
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
    // After the handlers above, which clear the other list's selection.
    for (QListWidget* list : {installedList, notInstalledList})
        connect(list, &QListWidget::itemSelectionChanged, this,
                &SceneryManagerWindow::showSelectionOnMap);
    // The clicked signal comes from the user and not from setChecked, so code can set a box
    // without starting a refresh.
    connect(defaultAirbasesBox, &QCheckBox::clicked, this,
            &SceneryManagerWindow::onDefaultsToggled);
    connect(defaultTargetsBox, &QCheckBox::clicked, this, &SceneryManagerWindow::onDefaultsToggled);
    connect(largeCollectionsBox, &QCheckBox::clicked, this,
            &SceneryManagerWindow::onLargeCollectionsToggled);
    connect(undoButton, &QPushButton::clicked, this, &SceneryManagerWindow::onUndoClicked);
    connect(filterField, &QLineEdit::textChanged, this, &SceneryManagerWindow::applyFilter);
    connect(startupTimer, &QTimer::timeout, this, &SceneryManagerWindow::onStartupTimer);
    // The paths below are set after this call, which works because the timer can fire only once
    // the event loop runs.
    startupTimer->start();

    // The game folder, every path derived from it, and the one-time backups.
    paths_ = quarvel::GamePaths::From(programDir, argument);
    // The name is joined on without a separator, so the folder has to end in one. Without a
    // temporary folder the path stays empty.
    RecordPath = temporaryFolder->Folder().empty() ? std::string()
                                                   : temporaryFolder->Folder() + "4768345.dat";
    GameFolder = paths_.gameFolder;
    CatalogueFolder = paths_.catalogueFolder;
    TileLibraryPath = paths_.tileLibrary;
    // Made here, before the startup timer's recovery and any install can change a game file.
    quarvel::MakeBackups(paths_);
}

SceneryManagerWindow::~SceneryManagerWindow() = default;

// Either of the two default boxes makes the catalogue take in the default entries; which kind is
// wanted is told apart in harvestDefaults.
quarvel::CatalogueOptions SceneryManagerWindow::Options() const {
    return {largeCollectionsBox->isChecked(),
            defaultAirbasesBox->isChecked() || defaultTargetsBox->isChecked()};
}

// This is called from the worker thread, which may not touch widgets. It only builds the texts and
// queues a call that sets them in the window's own thread. The lambda holds copies, as `progress`
// may be gone by the time it runs.
void SceneryManagerWindow::showProgress(bool install, const layer::BatchProgress& progress) {
    const QString status = FromCatalogue(quarvel::ProgressStatus(install, progress));
    const QString sign = kProcessingText + QLatin1Char('\n') + FromCatalogue(quarvel::ProgressSign(progress));
    QMetaObject::invokeMethod(
        this,
        [this, status, sign] {
            SetStatus(status);
            processingSign->setText(sign);
        },
        Qt::QueuedConnection);
}

// Repaints at once, because callers such as refreshCatalogue go on working without returning to
// the event loop.
void SceneryManagerWindow::SetStatus(const QString& text) {
    statusPanel->setText(text);
    statusPanel->repaint();
}

// Writes "Currently installed - 12 of 40" and, when there is something to report, a second line
// with the notes. Items hidden by the filter are counted too. EntryCount and drift_ must be up to
// date before this is called.
void SceneryManagerWindow::showInstalledCount() {
    // What the catalogue could not take in is said, never dropped in silence.
    std::string notes = catalogueReport_.Summary();
    if (!drift_.empty()) {
        notes += notes.empty() ? "Changed outside our tools: " : "; changed outside our tools: ";
        for (std::size_t i = 0; i < drift_.size(); ++i) notes += (i ? ", " : "") + drift_[i];
    }
    SetStatus(QStringLiteral("Currently installed - %1 of %2")
                  .arg(installedList->count())
                  .arg(EntryCount) +
              (notes.empty() ? QString() : QStringLiteral("\n") + FromCatalogue(notes)));
}

// The result is the number of entries in the whole table after the read, not the number this file
// added; it is 0 when the file could not be read. EntryCount is updated in both cases.
int SceneryManagerWindow::LoadCatalogueFile(const std::string& path, const std::string& fileName) {
    const bool read = quarvel::LoadCatalogueFile(layer::platform::ResolvePath(path), fileName,
                                                 Options(), entries_);
    EntryCount = static_cast<int>(entries_.Count());
    return read ? EntryCount : 0;
}

int SceneryManagerWindow::FindEntryByTitle(const QString& title) const {
    for (std::size_t row = 0; row < entries_.Count(); ++row)
        if (FromCatalogue(entries_.Row(row).title).compare(title, Qt::CaseInsensitive) == 0)
            return static_cast<int>(row);
    return 0;
}

// Creates the installed test on first use and keeps it until the next refresh. The quick check box
// is read at each call, but toggling it starts nothing by itself: the lists change with the next
// refresh.
bool SceneryManagerWindow::IsEntryInstalled(int row) {
    if (!installed_) installed_.emplace(paths_, entries_);
    return installed_->IsInstalled(static_cast<std::size_t>(row), quickCheckBox->isChecked());
}

// Reads everything again from disk. The drift list is fetched before ClassifyEntries, which ends
// by showing it in the status line, and the map is reloaded last, when entries_ and the lists
// agree again.
void SceneryManagerWindow::refreshCatalogue() {
    processingSign->show();
    processingSign->repaint();
    // The old test was built from the old entries, so it is dropped before they are replaced.
    installed_.reset();
    catalogueReport_ = quarvel::ReadCatalogue(paths_, Options(), entries_, [this](const std::string& name) {
        SetStatus(QStringLiteral("Checking ") + FromCatalogue(name));
    });
    EntryCount = static_cast<int>(entries_.Count());
    drift_ = layer::CheckDrift(paths_.gameFolder).changed;
    ClassifyEntries();
    updateUndo();
    reloadMap();
    processingSign->hide();
}

void SceneryManagerWindow::ClassifyEntries() {
    // Clearing and filling the lists would otherwise set off the selection handlers, which enable
    // the buttons.
    const QSignalBlocker block1(installedList), block2(notInstalledList);
    installedList->clear();
    notInstalledList->clear();
    SetStatus(QStringLiteral("Checking installed GSL data"));
    // Nothing is selected after a rebuild, so both buttons are off until a selection handler turns
    // one on.
    removeButton->setEnabled(false);
    installButton->setEnabled(removeButton->isEnabled());
    installed_.emplace(paths_, entries_);  // each refresh reads the game files afresh
    // The counts run along with the classification; the labels are redrawn a
    // few times a second, not once per entry (thousands of redraws took
    // seconds on a large catalogue).
    QElapsedTimer sinceRedraw;
    sinceRedraw.start();
    for (int row = 0; row < EntryCount; ++row) {
        // The title is for display only; the row tells entries with equal titles apart.
        auto* item = new EntryListItem(FromCatalogue(entries_.Row(row).title), row);
        (IsEntryInstalled(row) ? installedList : notInstalledList)->addItem(item);
        if (sinceRedraw.elapsed() >= 50) {
            updateCounts();
            sinceRedraw.restart();
        }
    }
    updateCounts();
    // New items are visible, so the text in the filter field has to be applied to them again.
    applyFilter();
    repaint();
    showInstalledCount();
}

// Counts all items, hidden ones included. The labels are repainted directly, since ClassifyEntries
// calls this inside its loop, where no paint event would be handled.
void SceneryManagerWindow::updateCounts() {
    installedCountLabel->setText(
        QStringLiteral("Currently installed - %1").arg(installedList->count()));
    notInstalledCountLabel->setText(
        QStringLiteral("Currently not installed - %1").arg(notInstalledList->count()));
    installedCountLabel->repaint();
    notInstalledCountLabel->repaint();
}

// Runs once, with the steps in this order: recovery may change game files, so it comes before the
// drift check and before the catalogue is read. A failed recovery is reported, and the start goes
// on.
void SceneryManagerWindow::onStartupTimer() {
    // The timer repeats and the message boxes below run their own event loop, so a timer left
    // running could call this again while a box is open.
    startupTimer->stop();
    // A change another program of ours left unfinished is finished first; a
    // change made outside our tools since our last one is named.
    const layer::Status recovered = layer::Recover(paths_.gameFolder);
    if (!recovered.ok())
        messages_->Show(this, MessageBoxes::Icon::Error, QStringLiteral("Quarvel"),
                        FromCatalogue(recovered.Message()));
    if (auto drift = quarvel::DriftMessage(paths_))
        messages_->Show(this, MessageBoxes::Icon::Information, QStringLiteral("Quarvel"), FromCatalogue(*drift));
    refreshCatalogue();
}

// Keeps the selection in one list at a time and turns on the button that fits it. With a default
// box checked both buttons stay as ClassifyEntries left them, switched off.
void SceneryManagerWindow::onInstalledSelectionChanged() {
    if (!defaultAirbasesBox->isChecked() && !defaultTargetsBox->isChecked()) {
        installButton->setEnabled(false);
        removeButton->setEnabled(true);
    }
    // Without the blocker, clearing the other list would call its handler, which would clear this
    // list in turn.
    const QSignalBlocker block(notInstalledList);
    notInstalledList->clearSelection();
}

// The mirror image of onInstalledSelectionChanged, with the lists and buttons swapped.
void SceneryManagerWindow::onNotInstalledSelectionChanged() {
    if (!defaultAirbasesBox->isChecked() && !defaultTargetsBox->isChecked()) {
        removeButton->setEnabled(false);
        installButton->setEnabled(true);
    }
    const QSignalBlocker block(installedList);
    installedList->clearSelection();
}

// Selects the items the filter leaves visible: of five items with two hidden, three are selected.
// They are gathered and applied in one step instead of one by one. The list's signals are blocked
// meanwhile, so the caller has to run the selection handler itself.
void SceneryManagerWindow::selectShown(QListWidget* list) {
    const QSignalBlocker block(list);
    QItemSelection shown;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->isHidden()) continue;
        const QModelIndex index = list->model()->index(i, 0);
        shown.select(index, index);
    }
    list->selectionModel()->select(shown, QItemSelectionModel::ClearAndSelect);
}

void SceneryManagerWindow::onSelectAllInstalledClicked() {
    selectShown(installedList);
    // Called by hand, because selectShown keeps the list from announcing the new selection.
    onInstalledSelectionChanged();
}

void SceneryManagerWindow::onSelectAllNotInstalledClicked() {
    selectShown(notInstalledList);
    onNotInstalledSelectionChanged();
}

// Hides the items whose title and ID both lack the text, ignoring case and surrounding blanks; an
// empty field shows everything. Typing " edd " finds an entry with the ID "EDD12". It has to run
// again whenever items are added, as ClassifyEntries and runInstallOrRemove do.
void SceneryManagerWindow::applyFilter() {
    const QString text = filterField->text().trimmed();
    for (QListWidget* list : {installedList, notInstalledList}) {
        const QSignalBlocker block(list);
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            // The row is compared with the table size below before it is used, so an item without
            // a matching row is judged by its title alone.
            const auto row = static_cast<std::size_t>(item->data(kRowRole).toInt());
            const bool shown =
                text.isEmpty() || item->text().contains(text, Qt::CaseInsensitive) ||
                (row < entries_.Count() &&
                 FromCatalogue(entries_.Row(row).id).contains(text, Qt::CaseInsensitive));
            // A hidden item is never part of the selection that Install or
            // Remove acts on.
            if (!shown && item->isSelected()) item->setSelected(false);
            item->setHidden(!shown);
        }
    }
}

void SceneryManagerWindow::onInstallClicked() {
    runInstallOrRemove(true);
}

void SceneryManagerWindow::onRemoveClicked() {
    runInstallOrRemove(false);
}

// Works in three stages: gather the selected items that pass the checks, apply them off the
// interface thread, and move the items if that succeeded. An entry that is refused, or that the
// user declines, stays in its list and does not stop the others. With nothing left to do the
// engine is not called, and the tail still restores the display.
void SceneryManagerWindow::runInstallOrRemove(bool install) {
    QListWidget* from = install ? notInstalledList : installedList;
    QListWidget* to = install ? installedList : notInstalledList;
    (install ? installButton : removeButton)->setEnabled(false);
    processingSign->show();
    processingSign->repaint();
    // Moving items changes the selection, and the handlers would then switch buttons and clear
    // lists in the middle of the work.
    const QSignalBlocker block1(installedList), block2(notInstalledList);
    // The selection goes to the engine as one transaction: the entries it
    // refuses beforehand are named and stay; the others all move, or none.
    std::vector<int> picked;
    // Holds copies of the entries, in the same order as `picked`, for the worker thread to read.
    std::vector<quarvel::SceneryEntry> selection;
    std::optional<std::vector<quarvel::Site>> layerSites;  // read on the first install
    // Going from the bottom up leaves `picked` in falling order, which the removal below depends
    // on. With 7, 4 and 2 picked, taking out 7 first leaves 4 and 2 where they were.
    for (int i = from->count() - 1; i >= 0; --i) {
        QListWidgetItem* item = from->item(i);
        if (!item->isSelected()) continue;
        const quarvel::SceneryEntry& entry =
            entries_.Row(static_cast<std::size_t>(item->data(kRowRole).toInt()));
        if (auto refusal = quarvel::RefusalMessage(paths_, entry, install)) {
            messages_->Show(this, MessageBoxes::Icon::Error, QStringLiteral("Quarvel"), FromCatalogue(*refusal));
            continue;
        }
        if (install) {
            // The sites are the same for the whole selection, so one read serves all its entries.
            if (!layerSites) layerSites = quarvel::CollectSites(paths_, entries_);
            // The entries picked so far are passed along, so two entries of one selection can also
            // be reported as conflicting with each other.
            if (!confirmConflicts(entry, *layerSites, selection)) continue;
        }
        picked.push_back(i);
        selection.push_back(entry);
    }
    int moved = 0;
    if (!selection.empty()) {
        SetStatus((install ? QStringLiteral("Installing ") : QStringLiteral("Removing GSL data for ")) +
                  (selection.size() == 1 ? FromCatalogue(selection.front().title)
                                         : QString::number(selection.size()) + QStringLiteral(" entries")) +
                  QStringLiteral("....."));
        repaint();
        layer::BatchResult result;
        // Capturing by reference works here because the call does not return before the worker is
        // done.
        runOffTheInterfaceThread([&] {
            result = quarvel::ApplySelection(
                paths_, selection, install, false,
                [this, install](const layer::BatchProgress& p) { showProgress(install, p); });
        });
        // The progress texts have overwritten the sign, which is used again by later refreshes.
        processingSign->setText(kProcessingText);
        // On failure no item is moved, matching the batch, which changed nothing.
        if (!result.status.ok()) {
            messages_->Show(this, MessageBoxes::Icon::Error, QStringLiteral("Quarvel"),
                            FromCatalogue(quarvel::SelectionFailureMessage(selection, result, install)));
        } else {
            for (int i : picked) {  // from the bottom up, so the indexes stay valid
                QListWidgetItem* item = from->item(i);
                // A new item is made from the same title and row, and the sorted target list finds
                // its place.
                to->addItem(new EntryListItem(item->text(), item->data(kRowRole).toInt()));
                // takeItem hands ownership to the caller, so the old item is deleted here.
                delete from->takeItem(i);
                ++moved;
            }
            updateCounts();
        }
    }
    layer::platform::RemoveFileQuietly(RecordPath);
    applyFilter();
    showInstalledCount();
    if (moved > 0) quarvel::ClearReadOnly(paths_);
    updateUndo();
    // The map is loaded again only when something moved, since a refused or failed selection
    // leaves it valid.
    if (moved > 0) reloadMap();
    processingSign->hide();
}

// Runs `work` on a thread of its own and returns when it has finished, so callers can read its
// results straight afterwards. The local event loop keeps the window painting in the meantime,
// which means the user can still click; everything that could start a second change is therefore
// switched off first. The work itself must not touch widgets.
void SceneryManagerWindow::runOffTheInterfaceThread(const std::function<void()>& work) {
    QWidget* starters[] = {installedList,  notInstalledList, installButton, removeButton,
                           selectAllInstalledButton, selectAllNotInstalledButton,
                           defaultTargetsBox, defaultAirbasesBox, largeCollectionsBox,
                           quickCheckBox, filterField, refreshButton, undoButton, exitButton};
    // Only widgets that were enabled are noted and turned on again, so a button that was off
    // beforehand, such as the one just pressed in runInstallOrRemove, stays off.
    std::vector<QWidget*> disabled;
    for (QWidget* w : starters)
        if (w->isEnabled()) {
            w->setEnabled(false);
            disabled.push_back(w);
        }
    // While this is set, closeEvent refuses to close the window.
    busy_ = true;
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create(work));
    // Connected before the thread starts, so a very short job cannot finish unnoticed. Being
    // queued, the quit is handled in this thread, after the progress calls posted earlier.
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();  // repaints and answers events until the work is done
    // The finished signal comes slightly before the thread has really ended, and a QThread must
    // not be destroyed while it runs.
    thread->wait();
    busy_ = false;
    for (QWidget* w : disabled) w->setEnabled(true);
}

// The tooltip doubles as the explanation: when undo is not possible it gives the reason.
void SceneryManagerWindow::updateUndo() {
    const quarvel::UndoOffer offer = quarvel::LastUndoable(paths_);
    undoButton->setEnabled(offer.possible);
    undoButton->setToolTip(offer.possible ? QStringLiteral("Undo the last install or removal (Ctrl+Z)")
                                          : FromCatalogue(offer.why));
}

void SceneryManagerWindow::onUndoClicked() {
    // Asked again at the click, since the files may have changed after the button was last
    // updated. The answer is kept, because the success message describes the change that was
    // undone.
    const quarvel::UndoOffer offer = quarvel::LastUndoable(paths_);
    if (!offer.possible) {
        messages_->Show(this, MessageBoxes::Icon::Information, QStringLiteral("Quarvel"),
                        FromCatalogue(offer.why));
        updateUndo();
        return;
    }
    processingSign->show();
    layer::UndoResult result;
    runOffTheInterfaceThread([&] { result = layer::Undo(paths_.gameFolder, false); });
    processingSign->hide();
    if (!result.status.ok()) {
        messages_->Show(this, MessageBoxes::Icon::Error, QStringLiteral("Quarvel"),
                        FromCatalogue(result.status.Message()));
    } else {
        messages_->Show(this, MessageBoxes::Icon::Information, QStringLiteral("Quarvel"),
                        FromCatalogue(quarvel::UndoneMessage(offer.last, entries_)));
    }
    // The lists are rebuilt after a failure as well, so they show the files as they are now.
    refreshCatalogue();
}

// Returns true when the entry may be installed: at once if no conflict is found, otherwise when
// the user answers Yes. The conflicts are listed in the question, one per line.
bool SceneryManagerWindow::confirmConflicts(const quarvel::SceneryEntry& entry,
                                            const std::vector<quarvel::Site>& sites,
                                            const std::vector<quarvel::SceneryEntry>& alongWith) {
    const auto lines = quarvel::InstallConflictLines(sites, entry, conflictRadiusKm_, alongWith);
    if (lines.empty()) return true;
    QString text = FromCatalogue(entry.title) + QStringLiteral(" would be a conflict:\n\n");
    for (const std::string& line : lines) text += FromCatalogue(line) + QStringLiteral("\n");
    text += QStringLiteral("\nInstall it all the same?");
    return messages_->Ask(this, QStringLiteral("Quarvel"), text);
}

// The map window is made at the first call and kept afterwards. Later calls only bring it to the
// front, as reloadMap keeps its content current.
void SceneryManagerWindow::openMap() {
    if (!mapWindow) {
        mapWindow = new MapWindow(this);
        // Set before the signal is connected, so the starting value does not come back as a change
        // by the user.
        mapWindow->conflictRadiusBox->setValue(conflictRadiusKm_);
        connect(mapWindow, &MapWindow::siteClicked, this, &SceneryManagerWindow::selectEntryById);
        connect(mapWindow, &MapWindow::conflictRadiusChanged, this,
                [this](double km) { conflictRadiusKm_ = km; });
        mapWindow->Load(paths_, entries_);
        showSelectionOnMap();
    }
    mapWindow->show();
    mapWindow->raise();
    mapWindow->activateWindow();
}

// Does nothing until the map has been opened once. The highlighting is set again after the load,
// from the current selection.
void SceneryManagerWindow::reloadMap() {
    if (!mapWindow) return;
    mapWindow->Load(paths_, entries_);
    showSelectionOnMap();
}

// Collects the IDs from both lists. It is connected after the selection handlers, so by the time
// it runs the other list has been cleared and its old selection is not highlighted.
void SceneryManagerWindow::showSelectionOnMap() {
    if (!mapWindow) return;
    std::vector<std::string> ids;
    for (QListWidget* list : {installedList, notInstalledList})
        for (QListWidgetItem* item : list->selectedItems())
            ids.push_back(entries_.Row(static_cast<std::size_t>(item->data(kRowRole).toInt())).id);
    mapWindow->mapView->SetHighlighted(ids);
}

// Answers a click on the map by selecting the first item with that ID, looking in the installed
// list first. An ID found in neither list is named in the status line.
void SceneryManagerWindow::selectEntryById(const QString& id) {
    const std::string wanted = id.toLatin1().toStdString();
    for (QListWidget* list : {installedList, notInstalledList}) {
        for (int i = 0; i < list->count(); ++i) {
            QListWidgetItem* item = list->item(i);
            if (entries_.Row(static_cast<std::size_t>(item->data(kRowRole).toInt())).id != wanted)
                continue;
            // Clearing first makes the next line a real change even when the item was already
            // selected, so the selection handlers run.
            list->clearSelection();
            list->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
            list->scrollToItem(item);
            return;
        }
    }
    SetStatus(QStringLiteral("%1 is not in the lists (a default airbase or target shows there "
                             "with \"Include default ...\")").arg(id));
}

void SceneryManagerWindow::onExitClicked() {
    close();
}

// Refuses to close during a change, as the worker still uses members of this window; the user can
// close it again afterwards. Otherwise the record file is deleted on the way out.
void SceneryManagerWindow::closeEvent(QCloseEvent* event) {
    if (busy_) {  // a change is being written: the window closes after it
        event->ignore();
        return;
    }
    removeRecordFile();
    event->accept();
}

void SceneryManagerWindow::removeRecordFile() {
    layer::platform::RemoveFileQuietly(RecordPath);
}

// The disabled sign lies in the same place as the processing sign, so it is hidden for the refresh
// and shown again afterwards if a default box is checked.
void SceneryManagerWindow::onLargeCollectionsToggled() {
    disabledSign->hide();
    refreshCatalogue();
    if (defaultAirbasesBox->isChecked() || defaultTargetsBox->isChecked()) disabledSign->show();
    // isHidden tells whether the sign itself was hidden, whatever its parents do, so the hint
    // appears and disappears together with the sign.
    defaultModeHintLabel->setVisible(!disabledSign->isHidden());
    disabledSign->repaint();
}

// The order counts: the automatic catalogue file is deleted so that the first refresh reads the
// catalogue without it, the harvest then works on those entries, and the second refresh reads the
// catalogue again with the harvest done. With both boxes off the second one is not needed.
void SceneryManagerWindow::onDefaultsToggled() {
    disabledSign->hide();
    // These two values are what harvestDefaults reads, so they are set before it is called.
    IncludeDefaultAirbases = defaultAirbasesBox->isChecked() ? 1 : 0;
    IncludeDefaultTargets = defaultTargetsBox->isChecked() ? 1 : 0;
    layer::platform::RemoveFileQuietly(
        layer::platform::ResolvePath(quarvel::AutoCataloguePath(paths_)));
    refreshCatalogue();
    harvestDefaults();
    if (IncludeDefaultAirbases || IncludeDefaultTargets) refreshCatalogue();
    if (defaultAirbasesBox->isChecked() || defaultTargetsBox->isChecked()) disabledSign->show();
    defaultModeHintLabel->setVisible(!disabledSign->isHidden());
    disabledSign->repaint();
}

void SceneryManagerWindow::harvestDefaults() {
    quarvel::HarvestDefaults(paths_, entries_,
                             {IncludeDefaultAirbases != 0, IncludeDefaultTargets != 0});
}

// Opens the properties of the current item, which exists even when several items are selected. An
// empty list or a row outside the table ends the call without a dialog.
void SceneryManagerWindow::showProperties(QListWidget* list) {
    QListWidget* from = list == installedList ? installedList : notInstalledList;
    // The item with the focus mark; it carries the row of its own entry, so
    // entries with equal titles each show their own properties.
    const QListWidgetItem* item = from->currentItem();
    if (item == nullptr) return;
    const int row = item->data(kRowRole).toInt();
    if (row < 0 || static_cast<std::size_t>(row) >= entries_.Count()) return;
    // A dialog handed in earlier is used as it is; otherwise one is made here once, owned by this
    // window.
    if (propertiesDialog == nullptr) propertiesDialog = new EntryPropertiesDialog(this);
    propertiesDialog->ShowEntry(entries_.Row(static_cast<std::size_t>(row)));
    propertiesDialog->move(pos() + window_fit::Scaled(QRect(100, 76, 0, 0), window_fit::LayoutScale(this)).topLeft());
    propertiesDialog->exec();
}

void SceneryManagerWindow::onHelpClicked() {
    // The file name is joined on directly, so GameFolder has to end in a separator.
    opener_->OpenDocument(layer::platform::ResolvePath(GameFolder + "CFS3Quarvel.pdf"));
}
