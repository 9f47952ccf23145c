/*
 * Builds the main window and drives it: a one-second timer starts the first refresh, which reads
 * the catalogue into entries_ and puts each row into the installed or the not-installed list.
 * Install and Remove hand the selected rows to the engine and move the items across only when it
 * reports success. List items carry their row in entries_, so the table and both lists have to be
 * rebuilt together, which Button7Click does through ClassifyEntries. The handlers do this work
 * synchronously, which is why panels and texts are repainted explicitly before and during long
 * steps.
 */
#include "tform1.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTimer>

#include "core/default_harvest.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "tform2.h"
#include "ttempfolder.h"

namespace {

// Item data under this role is the entry's index in entries_. The position in the list cannot
// serve for that, because the lists sort themselves and each holds only part of the table.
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
    // Both signs share this rectangle, which covers the Install and Remove buttons (x 272 to 369,
    // y 31 to 88), so a visible sign also keeps clicks from reaching them.
    QLabel* panel = MakePanel(parent, caption, QRect(248, 24, 145, 65));
    // A label does not fill its background by default; without this the black Window colour would
    // not be painted.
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
    // The window connects its handlers to clicked, which setChecked does not emit, so setting a
    // box from code starts no refresh.
    box->setChecked(checked);
    return box;
}

QListWidget* MakeList(QWidget* parent, QRect place) {
    auto* list = new QListWidget(parent);
    list->setGeometry(place);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // With uniform sizes the view can measure one item and reuse the result, which matters for a
    // catalogue of thousands of entries. It holds because TEntryItem gives its items one fixed
    // height.
    list->setUniformItemSizes(true);
    // Items are placed by TEntryItem::operator< as they are added, so code that adds one must not
    // assume that it lands at the end.
    list->setSortingEnabled(true);
    return list;
}

}  // namespace

QFont ManagerFont() {
    QFont font;
    if (QFontDatabase::families().contains(QStringLiteral("MS Sans Serif"))) {
        font = QFont(QStringLiteral("MS Sans Serif"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    }
    font.setPixelSize(11);
    return font;
}

QString FromCatalogue(const std::string& text) {
    // The explicit length keeps an embedded zero byte from ending the text. Each byte becomes the
    // character of the same number, so the conversion cannot fail.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A press that is dragged off the label and released outside does not count as a click. A
    // double-click brings two releases, so clicked is emitted twice alongside doubleClicked.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}

TEntryItem::TEntryItem(const QString& title, int row) : QListWidgetItem(title) {
    setData(kRowRole, row);
    // Fixes the row height at 13 pixels for the 11-pixel font; the width of 0 means that a long
    // title does not widen the list's contents.
    setSizeHint(QSize(0, 13));
}

int TEntryItem::Row() const { return data(kRowRole).toInt(); }

// Orders by title without case, then by exact title, then by row, so that two different entries
// never compare as equal and the order is the same after each refresh. For example "Alpha" and
// "alpha" tie in the first test and the second puts "Alpha" first; two entries both titled "Alpha"
// in rows 3 and 7 are ordered by row.
bool TEntryItem::operator<(const QListWidgetItem& other) const {
    const int c = text().compare(other.text(), Qt::CaseInsensitive);
    if (c != 0) return c < 0;
    const int exact = text().compare(other.text(), Qt::CaseSensitive);
    if (exact != 0) return exact < 0;
    return data(kRowRole).toInt() < other.data(kRowRole).toInt();
}

TForm1::TForm1(const std::string& programDir, const std::string& argument, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      messages_(std::make_unique<QtMessageBoxes>()),
      opener_(std::make_unique<DesktopFileOpener>()) {
    setObjectName("Form1");
    setWindowTitle(QStringLiteral("CFS3 Addon Quarvel"));
    setFont(ManagerFont());
    setFixedSize(636, 438);
    // Needs the fixed size set above, since rect() supplies the half width and height. On a 1920
    // by 1040 work area at the origin the centres are (959, 519) and (317, 218), which puts the
    // window at (642, 301). Without a screen the position is left to the system.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    Panel1 = MakePanel(this, QStringLiteral("..."), QRect(0, 0, 636, 41));
    LowerBevel(Panel1);
    Panel2 = new QFrame(this);
    Panel2->setGeometry(0, 41, 636, 360);
    LowerBevel(Panel2);

    Label1 = new TClickLabel(QStringLiteral("Currently installed"), Panel2);
    Label1->setGeometry(8, 8, 241, 17);
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2 = new QLabel(QStringLiteral("Currently not installed"), Panel2);
    Label2->setGeometry(392, 8, 233, 17);
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ListBox1 = MakeList(Panel2, QRect(8, 23, 241, 298));
    ListBox2 = MakeList(Panel2, QRect(392, 23, 233, 298));
    Button1 = MakeButton(Panel2, QStringLiteral("<<  Install  <<"), QRect(272, 31, 97, 25));
    Button1->setToolTip(QStringLiteral("Insert the data into the CFS3 Global Layer"));
    // Both command buttons start disabled; selecting in a list enables the one that applies to it.
    Button1->setEnabled(false);
    Button2 = MakeButton(Panel2, QStringLiteral(">>Remove >>"), QRect(272, 63, 97, 25));
    Button2->setToolTip(QStringLiteral("Remove the data from the CFS3 Global Layer"));
    Button2->setEnabled(false);
    Button5 = MakeButton(Panel2, QStringLiteral("Select All"), QRect(8, 326, 113, 25));
    Button6 = MakeButton(Panel2, QStringLiteral("Select All"), QRect(512, 326, 113, 25));
    CheckBox4 = MakeCheckBox(Panel2, QStringLiteral("Include default targets"),
                             QStringLiteral("Include all airbases  found in the GSL"),
                             QRect(252, 106, 137, 25), false);
    CheckBox1 = MakeCheckBox(Panel2, QStringLiteral("Include default airbases"),
                             QStringLiteral("Include all airbases  found in the GSL"),
                             QRect(252, 126, 137, 25), false);
    CheckBox3 = MakeCheckBox(Panel2, QStringLiteral("Include large collections"),
                             QStringLiteral("Include or exclude CFG files containing more than 10  bases"),
                             QRect(252, 150, 137, 17), true);
    CheckBox2 = MakeCheckBox(Panel2, QStringLiteral("Quick GSL Check"),
                             QStringLiteral("Switch between \"Quick\" and \"Full\" checking of the GSL"),
                             QRect(252, 168, 121, 23), true);
    Label3 = new QLabel(
        QStringLiteral("To select a default airbase for editing or uninstalling double click on it  "
                       "and use the \"Export\" option so it will will be available when you return "
                       "to  normal mode"),
        Panel2);
    Label3->setGeometry(256, 216, 129, 89);
    Label3->setWordWrap(true);
    Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label3->hide();
    Panel4 = MakeSignPanel(Panel2, QStringLiteral("Install/remove disabled"));
    Panel3 = MakeSignPanel(Panel2, QStringLiteral("Processing..........."));
    // Raised in this order, the processing sign lies on top when both signs are visible.
    Panel4->raise();
    Panel3->raise();

    Button7 = MakeButton(this, QStringLiteral("Refresh"), QRect(8, 408, 97, 25));
    help = MakeButton(this, QStringLiteral("Help"), QRect(272, 408, 105, 25));
    Button3 = MakeButton(this, QStringLiteral("Exit"), QRect(536, 408, 89, 25));
    // The two hidden buttons get no click connection. Button8Click is reached by double-clicking a
    // list item and Button9Click is called from CheckBox1Click.
    Button8 = new QPushButton(this);
    Button8->hide();
    Button9 = new QPushButton(this);
    Button9->hide();

    Panel1->setObjectName("Panel1");
    Panel2->setObjectName("Panel2");
    Label1->setObjectName("Label1");
    Label2->setObjectName("Label2");
    Label3->setObjectName("Label3");
    ListBox1->setObjectName("ListBox1");
    ListBox2->setObjectName("ListBox2");
    Button1->setObjectName("Button1");
    Button2->setObjectName("Button2");
    Button3->setObjectName("Button3");
    Button5->setObjectName("Button5");
    Button6->setObjectName("Button6");
    Button7->setObjectName("Button7");
    Button8->setObjectName("Button8");
    Button9->setObjectName("Button9");
    help->setObjectName("help");
    CheckBox1->setObjectName("CheckBox1");
    CheckBox2->setObjectName("CheckBox2");
    CheckBox3->setObjectName("CheckBox3");
    CheckBox4->setObjectName("CheckBox4");
    Panel3->setObjectName("Panel3");
    Panel4->setObjectName("Panel4");

    TempFolder1 = new TTempFolder(this);
    TempFolder1->setObjectName("TempFolder1");
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1000);

    connect(Label1, &TClickLabel::clicked, this, &TForm1::Label1Click);
    // Both signals are needed: itemSelectionChanged covers the keyboard and dragging, while
    // itemClicked also reports a click on an item that was already selected, which changes no
    // selection.
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TForm1::ListBox1Click);
    connect(ListBox1, &QListWidget::itemClicked, this, &TForm1::ListBox1Click);
    connect(ListBox2, &QListWidget::itemSelectionChanged, this, &TForm1::ListBox2Click);
    connect(ListBox2, &QListWidget::itemClicked, this, &TForm1::ListBox2Click);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { Button8Click(ListBox1); });
    connect(ListBox2, &QListWidget::itemDoubleClicked, this, [this] { Button8Click(ListBox2); });
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(help, &QPushButton::clicked, this, &TForm1::helpClick);
    // CheckBox1 and CheckBox4 share one handler, which reads both boxes. CheckBox2 has no
    // connection: its state is read at each installed test, so a change shows at the next refresh.
    connect(CheckBox1, &QCheckBox::clicked, this, &TForm1::CheckBox1Click);
    connect(CheckBox4, &QCheckBox::clicked, this, &TForm1::CheckBox1Click);
    connect(CheckBox3, &QCheckBox::clicked, this, &TForm1::CheckBox3Click);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    // The timeout is delivered by the event loop, so Timer1Timer finds paths_ filled in although
    // the timer starts before it is set.
    Timer1->start();

    // The game folder, every path derived from it, and the one-time backups.
    paths_ = quarvel::GamePaths::From(programDir, argument);
    // Without a temporary folder the path stays empty instead of becoming a bare file name in the
    // current directory.
    RecordPath = TempFolder1->Folder().empty() ? std::string()
                                               : TempFolder1->Folder() + "4768345.dat";
    GameFolder = paths_.gameFolder;
    CatalogueFolder = paths_.catalogueFolder;
    TileLibraryPath = paths_.tileLibrary;
    LayerIndexPath = paths_.layerIndex;
    QcLocationsPath = paths_.qcLocations;
    quarvel::MakeBackups(paths_);
}

TForm1::~TForm1() = default;

quarvel::CatalogueOptions TForm1::Options() const {
    // The first value is the choice for large collections. The second is true as soon as either
    // default box is ticked; the two are told apart only in the harvest.
    return {CheckBox3->isChecked(), CheckBox1->isChecked() || CheckBox4->isChecked()};
}

void TForm1::SetStatus(const QString& text) {
    Panel1->setText(text);
    // An immediate repaint, because the callers go on working without returning to the event loop
    // and a queued update would appear too late.
    Panel1->repaint();
}

void TForm1::ShowStatusCount() {
    SetStatus(QStringLiteral("Currently installed - %1 of %2").arg(ListBox1->count()).arg(EntryCount));
}

int TForm1::LoadCatalogueFile(const std::string& path, const std::string& fileName) {
    const bool read = quarvel::LoadCatalogueFile(layer::platform::ResolvePath(path), fileName,
                                                 Options(), entries_);
    // The count follows the table even when the read failed; only the return value turns to 0
    // then. On success the result is the size of the whole table, not the number of entries this
    // file added.
    EntryCount = static_cast<int>(entries_.Count());
    return read ? EntryCount : 0;
}

// With equal titles the lowest row wins. The result is also 0 when nothing matches.
int TForm1::FindEntryByTitle(const QString& title) const {
    for (std::size_t row = 0; row < entries_.Count(); ++row)
        if (FromCatalogue(entries_.Row(row).title).compare(title, Qt::CaseInsensitive) == 0)
            return static_cast<int>(row);
    return 0;
}

bool TForm1::IsEntryInstalled(int row) {
    // The tests are built on first use and then shared by later calls, until a refresh drops or
    // replaces them. The row must be a valid index, as a negative one would turn into a huge
    // unsigned number.
    if (!installed_) installed_.emplace(paths_, entries_);
    return installed_->IsInstalled(static_cast<std::size_t>(row), CheckBox2->isChecked());
}

void TForm1::Button7Click() {
    Panel3->show();
    Panel3->repaint();
    // The tests were built for the old table, so they go before entries_ is read again.
    installed_.reset();
    quarvel::ReadCatalogue(paths_, Options(), entries_, [this](const std::string& name) {
        SetStatus(QStringLiteral("Checking ") + FromCatalogue(name));
    });
    // Has to come before ClassifyEntries, which loops up to EntryCount.
    EntryCount = static_cast<int>(entries_.Count());
    ClassifyEntries();
    Panel3->hide();
}

void TForm1::ClassifyEntries() {
    // Clearing and filling the lists would otherwise fire the selection handlers, which enable the
    // command buttons.
    const QSignalBlocker block1(ListBox1), block2(ListBox2);
    ListBox1->clear();
    ListBox2->clear();
    SetStatus(QStringLiteral("Checking installed GSL data"));
    // Nothing is selected after the clear, so both commands are switched off; Button1 copies the
    // state just given to Button2.
    Button2->setEnabled(false);
    Button1->setEnabled(Button2->isEnabled());
    installed_.emplace(paths_, entries_);  // each refresh reads the game files afresh
    // The counts run along with the classification; the labels are redrawn a
    // few times a second, not once per entry (thousands of redraws took
    // seconds on a large catalogue).
    QElapsedTimer sinceRedraw;
    sinceRedraw.start();
    for (int row = 0; row < EntryCount; ++row) {
        // The list that receives the item owns it and deletes it on the next clear.
        auto* item = new TEntryItem(FromCatalogue(entries_.Row(row).title), row);
        (IsEntryInstalled(row) ? ListBox1 : ListBox2)->addItem(item);
        // At most about 20 redraws a second: a pass over 5000 entries lasting two seconds redraws
        // the labels some 40 times instead of 5000.
        if (sinceRedraw.elapsed() >= 50) {
            Label1Click();
            sinceRedraw.restart();
        }
    }
    // Entries added since the last timed redraw are not in the labels yet, so the final counts are
    // written once more.
    Label1Click();
    repaint();
    ShowStatusCount();
}

// Serves both as the click handler and as the routine that brings the two count labels up to date
// after items were added or moved.
void TForm1::Label1Click() {
    Label1->setText(QStringLiteral("Currently installed - %1").arg(ListBox1->count()));
    Label2->setText(QStringLiteral("Currently not installed - %1").arg(ListBox2->count()));
    Label1->repaint();
    Label2->repaint();
}

void TForm1::Timer1Timer() {
    // The timer repeats by default; stopping it makes this a single start-up step, and doing so
    // first prevents a second run while a message box is open.
    Timer1->stop();
    // A change another program of ours left unfinished is finished first; a
    // change made outside our tools since our last one is named.
    const layer::Status recovered = layer::Recover(paths_.gameFolder);
    if (!recovered.ok())
        messages_->Show(MessageBoxes::Icon::Error, QStringLiteral("Quarvel"),
                        FromCatalogue(recovered.Message()));
    if (auto drift = quarvel::DriftMessage(paths_))
        messages_->Show(MessageBoxes::Icon::Information, QStringLiteral("Quarvel"), FromCatalogue(*drift));
    // The first refresh comes after the recovery, so the lists are built from the recovered game
    // files.
    Button7Click();
}

void TForm1::ListBox1Click() {
    // While a default box is ticked the buttons are left alone. The refresh that follows ticking
    // it has disabled both, so they stay disabled whatever is selected.
    if (!CheckBox1->isChecked() && !CheckBox4->isChecked()) {
        Button1->setEnabled(false);
        Button2->setEnabled(true);
    }
    // Only one list may hold a selection. Without the blocker, clearing the other list would call
    // ListBox2Click, which would swap the enabled button back and clear the selection just made.
    const QSignalBlocker block(ListBox2);
    ListBox2->clearSelection();
}

void TForm1::ListBox2Click() {
    if (!CheckBox1->isChecked() && !CheckBox4->isChecked()) {
        Button2->setEnabled(false);
        Button1->setEnabled(true);
    }
    const QSignalBlocker block(ListBox1);
    ListBox1->clearSelection();
}

void TForm1::Button5Click() {
    {
        // The signal is held back during selectAll so that the handler runs exactly once, through
        // the direct call after this block.
        const QSignalBlocker block(ListBox1);
        ListBox1->selectAll();
    }
    ListBox1Click();
}

void TForm1::Button6Click() {
    {
        const QSignalBlocker block(ListBox2);
        ListBox2->selectAll();
    }
    ListBox2Click();
}

void TForm1::Button1Click() { RunCommand(true); }

void TForm1::Button2Click() { RunCommand(false); }

void TForm1::RunCommand(bool install) {
    QListWidget* from = install ? ListBox2 : ListBox1;
    QListWidget* to = install ? ListBox1 : ListBox2;
    (install ? Button1 : Button2)->setEnabled(false);
    Panel3->show();
    Panel3->repaint();
    // Taking items out changes the selection, and the selection handlers would enable buttons and
    // clear the other list in the middle of the move.
    const QSignalBlocker block1(ListBox1), block2(ListBox2);
    // The selection goes to the engine as one transaction: the entries it
    // refuses beforehand are named and stay; the others all move, or none.
    std::vector<int> picked;
    std::vector<quarvel::TSceneryEntry> selection;
    // Walks upwards from the last item, so picked holds descending indexes. The removal loop
    // further down depends on that order.
    for (int i = from->count() - 1; i >= 0; --i) {
        QListWidgetItem* item = from->item(i);
        if (!item->isSelected()) continue;
        const quarvel::TSceneryEntry& entry =
            entries_.Row(static_cast<std::size_t>(item->data(kRowRole).toInt()));
        // A refused entry is reported and left out, but the loop goes on, so one refusal does not
        // hold back the rest of the selection.
        if (auto refusal = quarvel::RefusalMessage(paths_, entry, install)) {
            messages_->Show(MessageBoxes::Icon::Error, QStringLiteral("Quarvel"), FromCatalogue(*refusal));
            continue;
        }
        picked.push_back(i);
        selection.push_back(entry);
    }
    int moved = 0;
    // The engine is not called when nothing was selected or everything was refused.
    if (!selection.empty()) {
        SetStatus((install ? QStringLiteral("Installing ") : QStringLiteral("Removing GSL data for ")) +
                  (selection.size() == 1 ? FromCatalogue(selection.front().title)
                                         : QString::number(selection.size()) + QStringLiteral(" entries")) +
                  QStringLiteral("....."));
        repaint();
        const layer::BatchResult result = quarvel::ApplySelection(paths_, selection, install);
        // On failure no item is moved, so the lists keep showing the state from before the
        // command.
        if (!result.status.ok()) {
            messages_->Show(MessageBoxes::Icon::Error, QStringLiteral("Quarvel"),
                            FromCatalogue(quarvel::SelectionFailureMessage(selection, result, install)));
        } else {
            // With items 2, 5 and 9 picked the order is 9, 5, 2; removing 9 leaves 5 and 2 where
            // they were, while starting at 2 would shift the others down by one.
            for (int i : picked) {  // from the bottom up, so the indexes stay valid
                QListWidgetItem* item = from->item(i);
                // A new item is made for the other list with the same row, which stays valid
                // because the table is not read again here. takeItem gives up ownership, hence the
                // delete.
                to->addItem(new TEntryItem(item->text(), item->data(kRowRole).toInt()));
                delete from->takeItem(i);
                ++moved;
            }
            Label1Click();
        }
    }
    layer::platform::RemoveFileQuietly(RecordPath);
    ShowStatusCount();
    if (moved > 0) quarvel::ClearReadOnly(paths_);
    Panel3->hide();
}

void TForm1::Button3Click() { close(); }

// Both the Exit button, through close(), and the title bar's close button end here, so the record
// file is removed either way.
void TForm1::closeEvent(QCloseEvent* event) {
    FormClose();
    event->accept();
}

void TForm1::FormClose() { layer::platform::RemoveFileQuietly(RecordPath); }

void TForm1::CheckBox3Click() {
    Panel4->hide();
    Button7Click();
    if (CheckBox1->isChecked() || CheckBox4->isChecked()) Panel4->show();
    // The hint about default airbases appears together with the disabled sign. isHidden reads the
    // panel's own flag and so does not depend on whether the window itself is on screen.
    Label3->setVisible(!Panel4->isHidden());
    Panel4->repaint();
}

// Order matters here: the flags are set for the harvest, the automatic catalogue file is deleted,
// and a refresh fills entries_ before Button9Click passes it to the harvest. With CheckBox1 ticked
// and CheckBox4 clear the harvest gets true and false and a second refresh follows; with both
// clear there is only the first refresh, and the sign and the hint stay hidden.
void TForm1::CheckBox1Click() {
    Panel4->hide();
    IncludeDefaultAirbases = CheckBox1->isChecked() ? 1 : 0;
    IncludeDefaultTargets = CheckBox4->isChecked() ? 1 : 0;
    layer::platform::RemoveFileQuietly(
        layer::platform::ResolvePath(quarvel::AutoCataloguePath(paths_)));
    Button7Click();
    Button9Click();
    if (IncludeDefaultAirbases || IncludeDefaultTargets) Button7Click();
    if (CheckBox1->isChecked() || CheckBox4->isChecked()) Panel4->show();
    Label3->setVisible(!Panel4->isHidden());
    Panel4->repaint();
}

void TForm1::Button9Click() {
    quarvel::HarvestDefaults(paths_, entries_,
                             {IncludeDefaultAirbases != 0, IncludeDefaultTargets != 0});
}

void TForm1::Button8Click(QListWidget* list) {
    QListWidget* from = list == ListBox1 ? ListBox1 : ListBox2;
    // The item with the focus mark; it carries the row of its own entry, so
    // entries with equal titles each show their own properties.
    const QListWidgetItem* item = from->currentItem();
    if (item == nullptr) return;
    const int row = item->data(kRowRole).toInt();
    // The sign is tested before the cast, since a negative row would become a large unsigned
    // value; a row equal to the count is already out of range.
    if (row < 0 || static_cast<std::size_t>(row) >= entries_.Count()) return;
    // The dialog is created on first use and then kept for later entries; as a child of this
    // window it is deleted with it.
    if (Form2 == nullptr) Form2 = new TForm2(this);
    Form2->ShowEntry(entries_.Row(static_cast<std::size_t>(row)));
    Form2->move(pos() + QPoint(100, 76));
    // Runs modally, so this call returns only when the dialog is closed.
    Form2->exec();
}

void TForm1::helpClick() {
    // The file name is appended directly, so GameFolder has to end with a separator.
    opener_->OpenDocument(layer::platform::ResolvePath(GameFolder + "CFS3Quarvel.pdf"));
}
