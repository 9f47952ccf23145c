/*
 * Runs the checker's window. Check scans the program's folder, lists what was found and remembers
 * the problem paths; Delete and Rename work on those paths after a confirmation and then scan
 * again, so the lists show what is really left on disk. The first showing looks for the game's
 * marker and closes the window if it is absent. The window position goes into the settings at
 * closing and is read back at the next start.
 */
#include "form1.h"

#include "layer_scan.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

const QString TForm1::kCaption = QStringLiteral("TrellickCFS3");
const QString TForm1::kLocationMessage = QStringLiteral(
    "This program needs to be located in the CFS3\nMain Folder in order to work. Please move "
    "it\nthere before running again\n");
const QString TForm1::kDeleteQuestion = QStringLiteral(
    "This will DELETE the file(s) in the duplicate list\nso that CFS3 will not read them "
    "instead of the correct files\n\n");
const QString TForm1::kRenameQuestion = QStringLiteral(
    "This will Rename the file(s) in the duplicate list\nso that CFS3 will not read them "
    "instead of the correct files\n\n");
const QString TForm1::kNoProblems = QStringLiteral("No Problem files found");
const QString TForm1::kDuplicated = QStringLiteral(
    "Duplicated files - use \"Delete\" or \"Rename\" to prevent them interfering with CFS3");

namespace {

// The message boxes used when the constructor is given none. Show returns true for OK alone, so
// Cancel leaves the files untouched.
class QtMessageBoxes : public TMessageBoxes {
public:
    bool Show(QWidget* owner, Icon icon, Buttons buttons, const QString& caption,
              const QString& text) override {
        // The box belongs to the window that has the focus, and to the given owner only when no
        // widget has it.
        QWidget* focused = QApplication::focusWidget();
        QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::Warning,
                        caption, text,
                        buttons == Buttons::Ok ? QMessageBox::Ok
                                               : QMessageBox::Ok | QMessageBox::Cancel,
                        focused ? focused->window() : owner);
        return box.exec() == QMessageBox::Ok;
    }
};

QFont WindowFont() {
    // 8 point at 96 pixels per inch, whatever the screen's text size.
    QFont font(QStringLiteral("MS Sans Serif"));
    // 8 points are 8 * 96 / 72 = 10.67 pixels, rounded to 11. A pixel size does not change with
    // the screen's resolution setting.
    font.setPixelSize(11);
    if (!QFontInfo(font).exactMatch()) {
        // The application's font brings its own size, so the 11 pixels must be set again after the
        // assignment.
        font = QApplication::font();
        font.setPixelSize(11);
    }
    return font;
}

// The buttons share one row, 248 to 273, inside the window's height of 283. The parent owns the
// button and deletes it.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, int left,
                        int width) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setGeometry(left, 248, width, 25);
    return b;
}

}  // namespace

// Takes ownership of messages; null selects the real message boxes. The folder is only remembered
// here, and the check for the marker waits for the first showing.
TForm1::TForm1(const QString& programFile, std::unique_ptr<TMessageBoxes> messages,
               QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      messages_(messages ? std::move(messages) : std::make_unique<QtMessageBoxes>()) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Trellick CFS3"));
    // The size is fixed because the children are placed by absolute coordinates, with no layout to
    // move them.
    setFixedSize(514, 283);
    setFont(WindowFont());

    Label1 = new QLabel(
        QStringLiteral("This program will check the CFS3 folder structure for possible problem "
                       "files that may cause addon scenery errors. Click the \"Check\" button "
                       "to scan for problem files and these will appear in  the lower list"),
        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setGeometry(8, 8, 497, 33);

    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 56, 497, 73);

    Label2 = new QLabel(QStringLiteral("..."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label2->setGeometry(8, 136, 497, 17);

    ListBox2 = new QListWidget(this);
    ListBox2->setObjectName(QStringLiteral("ListBox2"));
    ListBox2->setGeometry(8, 160, 497, 73);

    check = MakeButton(this, "check", QStringLiteral("Check"), 8, 113);
    Button1 = MakeButton(this, "Button1", QStringLiteral("Delete"), 136, 105);
    Button3 = MakeButton(this, "Button3", QStringLiteral("Rename"), 272, 105);
    Button2 = MakeButton(this, "Button2", QStringLiteral("Exit"), 400, 105);
    // Nothing can be deleted or renamed until a scan has filled problems_.
    Button1->setEnabled(false);
    Button3->setEnabled(false);

    // Each call puts its second widget right after its first, so the calls must follow the chain:
    // Exit, upper list, Check, lower list, Delete, Rename.
    setTabOrder(Button2, ListBox1);
    setTabOrder(ListBox1, check);
    setTabOrder(check, ListBox2);
    setTabOrder(ListBox2, Button1);
    setTabOrder(Button1, Button3);
    Button2->setFocus();

    // The slot names do not follow the button names: Button1, Delete, calls Button4Click, and
    // Button2, Exit, calls BitBtn2Click.
    connect(check, &QPushButton::clicked, this, &TForm1::checkClick);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::BitBtn2Click);

    // Settings: the program's own path at every start, the position read back.
    settings_ = std::make_unique<QSettings>(QStringLiteral("ZT"), QStringLiteral("TrellickCFS3"));
    const QString programPath = QDir::toNativeSeparators(QFileInfo(programFile).absoluteFilePath());
    settings_->setValue(QStringLiteral("Program"), programPath);
    const int top = checker::ParseSettingNumber(
        settings_->value(QStringLiteral("Top")).toString(), 40);
    const int left = checker::ParseSettingNumber(
        settings_->value(QStringLiteral("Left")).toString(), 60);
    move(left, top);

    folder_ = checker::FolderOf(programFile);
}

TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for instance on restoring a minimized
    // window; with the flag, the start-up check runs once only.
    if (shownOnce_ || event->spontaneous()) return;
    shownOnce_ = true;
    FormShow();
    // After a failed check the window is about to close and stays where the settings put it.
    if (!locationFailed_) CentreOnScreen();
}

void TForm1::FormShow() {
    if (checker::MarkerPresent(folder_)) return;
    // Tells showEvent, once this method returns, not to centre the window.
    locationFailed_ = true;
    messages_->Show(this, TMessageBoxes::Icon::Error, TMessageBoxes::Buttons::Ok, kCaption,
                    kLocationMessage);
    // Closed once the showing is complete; a window cannot hide while it shows.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TForm1::CentreOnScreen() {
    const QScreen* s = screen();
    if (!s) return;
    const QRect area = s->geometry();
    const QRect frame = frameGeometry();
    // Uses the frame with its title bar, since move places the frame. On a 1920 wide screen a 520
    // wide frame starts at 700. The lower limit of 0 keeps the top left corner visible when the
    // window is larger than the screen.
    move(area.left() + std::max(0, (area.width() - frame.width()) / 2),
         area.top() + std::max(0, (area.height() - frame.height()) / 2));
}

void TForm1::closeEvent(QCloseEvent* event) {
    // Every close comes through here, whether by Exit, the title bar or the queued close, so the
    // position is saved while the window still has it.
    FormClose();
    QWidget::closeEvent(event);
}

void TForm1::FormClose() {
    // x and y include the frame, as move expects, so a saved position does not drift by the height
    // of the title bar.
    settings_->setValue(QStringLiteral("Top"), QString::number(y()));
    settings_->setValue(QStringLiteral("Left"), QString::number(x()));
    settings_->sync();
}

void TForm1::checkClick() {
    ListBox1->clear();
    ListBox2->clear();
    // Must be emptied together with the lists: Delete and Rename act on these paths and not on the
    // text shown, so old paths would hit files from an earlier scan.
    problems_.clear();

    const checker::ScanResult result = checker::Scan(folder_);
    if (!result.ok) {
        // Lists stay empty; status and buttons keep their state.
        messages_->Show(this, TMessageBoxes::Icon::Error, TMessageBoxes::Buttons::Ok, kCaption,
                        result.error);
        // A button that is still enabled now finds problems_ empty and touches no file.
        return;
    }
    for (const checker::FoundFile& f : result.found) ListBox1->addItem(f.line);

    Label2->setText(kNoProblems);
    Button3->setEnabled(false);
    // Delete copies the state of Rename, here and below, so the two are enabled and disabled
    // together.
    Button1->setEnabled(Button3->isEnabled());
    if (result.Duplicated()) {
        Label2->setText(kDuplicated);
        for (const checker::FoundFile* f : result.Problems()) {
            ListBox2->addItem(f->line);
            problems_.push_back(f->path);
        }
        Button3->setEnabled(true);
        Button1->setEnabled(Button3->isEnabled());
    }
}

void TForm1::Button4Click() {
    if (!messages_->Show(this, TMessageBoxes::Icon::Warning, TMessageBoxes::Buttons::OkCancel,
                         kCaption, kDeleteQuestion)) {
        return;
    }
    // Acts on all the paths of the last scan, whatever is selected in the list. The new scan has
    // to wait for the end of the loop, because it clears problems_.
    for (const auto& path : problems_) checker::DeleteProblemFile(path);  // failures show up again
    checkClick();
}

void TForm1::Button3Click() {
    if (!messages_->Show(this, TMessageBoxes::Icon::Warning, TMessageBoxes::Buttons::OkCancel,
                         kCaption, kRenameQuestion)) {
        return;
    }
    // The same course as Delete, but the files are moved aside instead of removed.
    for (const auto& path : problems_) checker::MoveAside(path);  // failures show up again
    checkClick();
}

// close leads through closeEvent, so leaving by this button saves the position as well.
void TForm1::BitBtn2Click() { close(); }
