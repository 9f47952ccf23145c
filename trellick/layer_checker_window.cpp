/*
 * Binds a fixed-size Qt window to the checker model: clicks go to the model, which answers through
 * a nested view that redraws the controls, asks a question or closes the window. A check walks the
 * folders on a worker thread while runCheck waits in a nested event loop, so clicks and close
 * requests can arrive while runCheck is still on the stack. They look at runningCheck_ to see that
 * a job is alive, and closeAfterCheck_ puts a close off until the walk has ended. The window's
 * position is saved on closing and read back at the next start, then fitted to a screen at the
 * first showing.
 */
#include "trellick/layer_checker_window.h"

#include "trellick/scan_text.h"
#include "widgets/layout_widgets.h"
#include "widgets/window_fit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QThread>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>
#include <climits>

const QString LayerCheckerWindow::kCaption = QString::fromUtf8(checker::kCaption);
const QString LayerCheckerWindow::kLocationMessage = QString::fromUtf8(checker::kLocationMessage);
const QString LayerCheckerWindow::kDeleteQuestion = QString::fromUtf8(checker::kDeleteQuestion);
const QString LayerCheckerWindow::kRenameQuestion = QString::fromUtf8(checker::kRenameQuestion);
const QString LayerCheckerWindow::kNoProblems = QString::fromUtf8(checker::kNoProblems);
const QString LayerCheckerWindow::kDuplicated = QString::fromUtf8(checker::kDuplicated);

namespace {

// Used when the constructor is handed no message boxes of its own.
class QtMessageBoxes : public CheckerMessageBoxes {
public:
    bool Show(QWidget* owner, Icon icon, Buttons buttons, const QString& caption,
              const QString& text) override {
        QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::Warning,
                        caption, text,
                        buttons == Buttons::Ok ? QMessageBox::Ok
                                               : QMessageBox::Ok | QMessageBox::Cancel,
                        owner);
        // Blocks until the box is answered. Closing an OK/Cancel box by its close button or Escape
        // counts as Cancel and gives false.
        return box.exec() == QMessageBox::Ok;
    }
};

}  // namespace

// The window as the model's view.
class LayerCheckerWindow::View final : public checker::LayerCheckerView {
public:
    explicit View(LayerCheckerWindow& window) : window_(window) {}
    void Show(const checker::CheckerState& state) override { window_.render(state); }
    bool Ask(const checker::CheckerMessage& m) override {
        return window_.messages_->Show(
            &window_,
            m.icon == checker::CheckerMessage::Icon::Error ? CheckerMessageBoxes::Icon::Error
                                                           : CheckerMessageBoxes::Icon::Warning,
            m.buttons == checker::CheckerMessage::Buttons::Ok ? CheckerMessageBoxes::Buttons::Ok
                                                              : CheckerMessageBoxes::Buttons::OkCancel,
            checker::ToText(m.caption), checker::ToText(m.text));
    }
    void CloseSoon() override {
        // Closed once the showing is complete; a window cannot hide while it shows.
        QMetaObject::invokeMethod(&window_, &QWidget::close, Qt::QueuedConnection);
    }

private:
    // The window owns this view, so the reference holds as long as the view does.
    LayerCheckerWindow& window_;
};

// The program file serves twice: its full path is written to the settings, and its folder is the
// one the model searches.
LayerCheckerWindow::LayerCheckerWindow(const QString& programFile,
                                       std::unique_ptr<CheckerMessageBoxes> messages,
                                       QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      messages_(messages ? std::move(messages) : std::make_unique<QtMessageBoxes>()) {
    setFixedSize(layouts::kCheckerWindow.width, layouts::kCheckerWindow.height);
    setFont(window_fit::WindowFont());

    // The controls of the layout table, made in the tab order and looked up
    // by their rows.
    layout_widgets::Build(this, layouts::kCheckerWindow);
    using namespace layouts::checker_window;
    // T is deduced from the member's declared pointer type, so each row of the layout table is
    // looked up as the widget class its member expects.
    const auto control = [this]<class T>(T*& member, int id) {
        member = layout_widgets::Control<T>(this, layouts::kCheckerWindow, id);
    };
    control(introLabel, kIntro);
    control(foundList, kFoundList);
    control(problemStatusLabel, kStatus);
    control(problemList, kProblemList);
    control(checkButton, kCheck);
    control(deleteButton, kDelete);
    control(renameButton, kRename);
    control(exitButton, kExit);

    // Each call links one pair, so the five together form a single chain from Exit to Rename; a
    // new control has to be put between two neighbours.
    setTabOrder(exitButton, foundList);
    setTabOrder(foundList, checkButton);
    setTabOrder(checkButton, problemList);
    setTabOrder(problemList, deleteButton);
    setTabOrder(deleteButton, renameButton);
    exitButton->setFocus();

    connect(checkButton, &QPushButton::clicked, this, &LayerCheckerWindow::onCheckClicked);
    connect(deleteButton, &QPushButton::clicked, this, &LayerCheckerWindow::onDeleteClicked);
    connect(renameButton, &QPushButton::clicked, this, &LayerCheckerWindow::onRenameClicked);
    connect(exitButton, &QPushButton::clicked, this, &LayerCheckerWindow::onExitClicked);
    // The layout grows by one factor where the stand-in font needs more room.
    window_fit::FitCaptions(this, {{problemStatusLabel, kDuplicated},
                                   {problemStatusLabel, kNoProblems},
                                   {problemStatusLabel, QString::fromLatin1(checker::kCheckCancelled)},
                                   {problemStatusLabel, checker::ToText(checker::CheckingText({9999999, 99999999}))}});

    // Settings: the program's own path at every start, the position read back.
    settings_ = std::make_unique<QSettings>(QStringLiteral("ZT"), QStringLiteral("TrellickCFS3"));
    const QString programPath = QDir::toNativeSeparators(QFileInfo(programFile).absoluteFilePath());
    settings_->setValue(QStringLiteral("Program"), programPath);
    // A position that does not read as two numbers is no position: the
    // window then starts at the default place and is centred when shown.
    const int top = checker::ParseSettingNumber(
        settings_->value(QStringLiteral("Top")).toString(), INT_MIN);
    const int left = checker::ParseSettingNumber(
        settings_->value(QStringLiteral("Left")).toString(), INT_MIN);
    // Both numbers are needed. With Top read as 120 and Left unreadable, the window starts at 60,
    // 40 and not at 60, 120, and showEvent centres it.
    savedPosition_ = top != INT_MIN && left != INT_MIN;
    move(savedPosition_ ? left : 60, savedPosition_ ? top : 40);

    // The view comes first because the model's constructor takes a reference to it.
    view_ = std::make_unique<View>(*this);
    model_ = std::make_unique<checker::LayerCheckerModel>(*view_, checker::FolderOf(programFile),
                                                          checker::QtLowered);
}

// Defined here, where View is a complete type, as the unique_ptr that owns it needs for deleting
// it.
LayerCheckerWindow::~LayerCheckerWindow() = default;

void LayerCheckerWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They must not repeat the location check or move the window.
    if (shownOnce_ || event->spontaneous()) return;
    // Set before OnFirstShow, whose message box can run an event loop in which another show event
    // might arrive.
    shownOnce_ = true;
    // The close is already queued at this point, so placing the window would be pointless.
    if (!model_->OnFirstShow()) return;
    if (savedPosition_) {
        KeepOnScreen();
    } else {
        CentreOnScreen();
    }
}

void LayerCheckerWindow::KeepOnScreen() {
    // The screen that holds the saved place; none (a screen that has gone):
    // the window is centred instead.
    const QRect frame = frameGeometry();
    // Tests one pixel inside the frame's corner, then the frame's centre, so a window whose corner
    // lies off every screen still finds the screen that shows its middle.
    const QScreen* s = QGuiApplication::screenAt(frame.topLeft() + QPoint(1, 1));
    if (!s) s = QGuiApplication::screenAt(frame.center());
    if (!s) {
        CentreOnScreen();
        return;
    }
    const QRect area = s->availableGeometry();
    // Clamps the frame into the area left free by task bars. On an area from 0 to 1919, a frame
    // 400 wide at 1700 moves to 1920 - 400 = 1520. The outer max wins when the frame is larger
    // than the area, which keeps its top left corner, and so the title bar, in reach.
    const QPoint onScreen(
        std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())),
        std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    move(pos() + (onScreen - frame.topLeft()));
}

void LayerCheckerWindow::CentreOnScreen() {
    const QScreen* s = screen();
    if (!s) return;
    const QRect area = s->geometry();
    const QRect frame = frameGeometry();
    // A 400 wide frame on a 1920 wide screen starts at 760. The max with 0 keeps a frame larger
    // than the screen at the screen's corner instead of starting outside it.
    move(area.left() + std::max(0, (area.width() - frame.width()) / 2),
         area.top() + std::max(0, (area.height() - frame.height()) / 2));
}

void LayerCheckerWindow::closeEvent(QCloseEvent* event) {
    if (runningCheck_) {
        // The walk stops first; the window closes when its thread has ended.
        runningCheck_->Cancel();
        // runCheck reads this after FinishCheck and calls close() again; that second pass finds no
        // running check and goes on to save the position.
        closeAfterCheck_ = true;
        event->ignore();
        return;
    }
    keepPosition();
    QWidget::closeEvent(event);
}

// For a window x() and y() include the frame, and move() takes the same point, so the place does
// not drift by the title bar's height from one start to the next.
void LayerCheckerWindow::keepPosition() {
    settings_->setValue(QStringLiteral("Top"), QString::number(y()));
    settings_->setValue(QStringLiteral("Left"), QString::number(x()));
    settings_->sync();
}

// Rebuilds both lists on every call, which drops any selection in them. Progress updates come
// through here too, but BeginCheck has emptied the lists by then, so those calls stay cheap.
void LayerCheckerWindow::render(const checker::CheckerState& state) {
    foundList->clear();
    for (const std::string& line : state.found) foundList->addItem(checker::ToText(line));
    problemList->clear();
    for (const std::string& line : state.problems) problemList->addItem(checker::ToText(line));
    problemStatusLabel->setText(checker::ToText(state.problemStatus));
    deleteButton->setEnabled(state.deleteEnabled);
    renameButton->setEnabled(state.renameEnabled);
    checkButton->setText(checker::ToText(state.checkCaption));
}

void LayerCheckerWindow::onCheckClicked() {
    if (runningCheck_) {
        runningCheck_->Cancel();  // the button reads "Cancel" while a check runs
        return;
    }
    runCheck(model_->BeginCheck());
}

void LayerCheckerWindow::onDeleteClicked() {
    // The question and the deleting happen inside BeginDelete, on the interface thread; only the
    // check that follows goes to the worker. Cancel gives a null job, which runCheck ignores.
    if (!runningCheck_) runCheck(model_->BeginDelete());
}

void LayerCheckerWindow::onRenameClicked() {
    if (!runningCheck_) runCheck(model_->BeginRename());
}

// Returns only when the check is over, although the window keeps answering meanwhile. The job
// belongs to this call; the worker and the progress calls it posts hold a bare pointer, so none of
// them may run after this function returns.
void LayerCheckerWindow::runCheck(std::unique_ptr<checker::CheckJob> job) {
    if (!job) return;
    checker::CheckJob* work = job.get();
    runningCheck_ = work;
    QEventLoop loop;
    std::unique_ptr<QThread> thread(QThread::create([this, work] {
        work->Run([this, work] {
            QMetaObject::invokeMethod(
                this, [this, work] { model_->ShowProgress(*work); }, Qt::QueuedConnection);
        });
    }));
    // finished is emitted on the worker thread. Queued, the quit waits in this thread's event
    // queue even if the walk ends before exec starts; a direct call made that early would be lost
    // and the loop would never end.
    connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    thread->start();
    loop.exec();  // repaints and answers Cancel until the walk is done
    // finished comes slightly before the thread has really ended, and a QThread must not be
    // destroyed while it runs. After the wait the job's result can be read without a lock.
    thread->wait();
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);  // the last progress, while the job lives
    // Cleared before close() below, or closeEvent would take the check for a running one and put
    // the close off again.
    runningCheck_ = nullptr;
    model_->FinishCheck(*job);
    if (closeAfterCheck_) close();
}

void LayerCheckerWindow::onExitClicked() {
    // Takes the same way as the close box through closeEvent, so Exit also stops a running check
    // first and saves the position.
    close();
}
