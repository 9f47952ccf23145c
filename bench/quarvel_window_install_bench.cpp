// A timed run of Quarvel's window on the large game folder (2,048 catalogue
// entries, a 64 MiB tile library): from the click on Install to the status
// line that counts the result, for one entry and for 30 entries, beside one
// plain copy of the tile library in the same run. Runs under the offscreen
// platform unless QT_QPA_PLATFORM names another.
//   quarvel_window_install_bench
#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "platform/file.h"
#include "quarvel/message_boxes.h"
#include "quarvel/scenery_manager_window.h"
#include "synthetic.h"

namespace {

namespace fs = std::filesystem;

class CountedBoxes final : public MessageBoxes {
public:
    void Show(QWidget*, Icon, const QString& caption, const QString& text) override {
        std::fprintf(stderr, "%s: %s\n", qPrintable(caption), qPrintable(text));
        ++shown;
    }
    // A planned site near another ("would be a conflict") is installed all
    // the same: the run measures installs.
    bool Ask(QWidget*, const QString&, const QString&) override { return true; }
    int shown = 0;
};

// One plain copy of `from` to `to`, in milliseconds.
double PlainCopyMs(const fs::path& from, const fs::path& to) {
    QElapsedTimer clock;
    clock.start();
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Selects the first `count` titles of "Currently not installed", clicks
// Install, and returns the milliseconds until the click has been handled
// (the lists and the status line updated).
double InstallMs(SceneryManagerWindow& window, int count) {
    QListWidget* list = window.notInstalledList;
    list->clearSelection();
    for (int i = 0; i < count && i < list->count(); ++i) list->item(i)->setSelected(true);
    window.onNotInstalledSelectionChanged();
    const int before = window.installedList->count();
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(window.installButton, Qt::LeftButton);
    while (window.installedList->count() < before + count && clock.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench_support::ScratchFolder folder;
    bench_support::WriteLargeGameFolder(folder.path());
    const fs::path library = folder.path() / "global_layer" / "gsl.lib";

    SceneryManagerWindow window("/nonexistent", folder.path().string());
    auto boxes = std::make_unique<CountedBoxes>();
    CountedBoxes* shown = boxes.get();
    window.SetMessageBoxes(std::move(boxes));
    window.show();
    window.onStartupTimer();
    std::printf("entries %d, installed %d, not installed %d\n", window.EntryCount,
                window.installedList->count(), window.notInstalledList->count());

    const double copy = PlainCopyMs(library, folder.path() / "gsl.copy");
    std::printf("plain copy of the 64 MiB tile library: %8.1f ms\n", copy);
    for (int count : {1, 30}) {
        const double ms = InstallMs(window, count);
        std::printf("install of %2d entr%s, click to done:   %8.1f ms (%.1f plain copies)\n", count,
                    count == 1 ? "y" : "ies", ms, ms / copy);
    }
    std::printf("status line: %s\n", qPrintable(window.statusPanel->text()));
    return shown->shown == 0 ? 0 : 1;
}
