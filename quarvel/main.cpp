// Quarvel, the scenery manager: the program entry.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <exception>
#include <filesystem>
#include <string>

#include "core/game_finder.h"
#include "core/game_folder_offer.h"
#include "packaging/program_info.h"
#include "quarvel/entry_properties_dialog.h"
#include "quarvel/scenery_manager_window.h"
#include "widgets/game_folder_choice.h"

namespace {

// Shows an exception that escapes an event handler and lets the loop go on.
class QuarvelApplication final : public QApplication {
public:
    using QApplication::QApplication;
    SceneryManagerWindow* mainWindow = nullptr;
    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& e) {
            ShowError(e.what());
        } catch (...) {
            ShowError("Unknown error");
        }
        return false;
    }
    void ShowError(const char* what) {
        const QString text = QString::fromLocal8Bit(what);
        if (mainWindow) {
            // Owned by the window in front (the properties dialog, or the main window).
            QWidget* front = QApplication::activeModalWidget();
            mainWindow->Messages().Show(front ? front : mainWindow, MessageBoxes::Icon::Error,
                                   QStringLiteral("Quarvel"), text);
        } else {
            QMessageBox::critical(nullptr, QStringLiteral("Quarvel"), text);
        }
    }
};

// Without a folder given and with the program outside a game folder: the
// current folder when it is a game folder, else one the user picks among the
// folders chosen before and the game folders of the Wine prefixes (or any
// folder). Empty: the program's own
// folder, as before.
std::string GameFolderOutsideTheProgram(const std::string& programDir) {
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    if (const auto folder = quarvel::GameFolderWithoutAsking(programDir, ec ? std::filesystem::path() : current))
        return *folder == std::filesystem::path(programDir) ? std::string() : folder->string();
    const auto chosen = shared_windows::AskForGameFolder(
        QStringLiteral("Quarvel"),
        QStringLiteral("Quarvel is not in a CFS3 main folder.\nManage the scenery of this game "
                       "folder:"));
    return chosen ? chosen->string() : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    if (program_info::AnswerHelpOrVersion(
            argc, argv, "Quarvel",
            "Usage: Quarvel [GAME_FOLDER]\n\n"
            "Quarvel, the scenery manager: installs and removes addon airbases in the global\n"
            "scenery layer of a CFS3 game folder (global_layer/gsl.lib,\n"
            "global_layer/global_layer.csv and qclocations.xml). The entries come from the\n"
            "catalogue files (*.cfg) in the game folder's Quarvel folder. On its first start\n"
            "on a game folder it copies the three game files into Quarvel/Backup/.\n\n"
            "GAME_FOLDER is the game's main folder. Without it, the folder the program lives\n"
            "in, if that is a game folder, else the current folder, if that is one;\n"
            "otherwise Quarvel offers the game folders it finds in the usual Wine prefixes\n"
            "(WINEPREFIX, ~/.wine, the prefixes of Bottles, PlayOnLinux, Lutris and Steam;\n"
            "cfs3-layer find-games lists them) or asks for a folder.\n")) {
        return 0;
    }
    QuarvelApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(program_info::kVersion));
    // The first argument, if any, is the game folder; further ones are ignored.
    std::string argument = argc > 1 && argv[1] != nullptr ? argv[1] : "";
    const std::string programDir =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    if (argument.empty()) argument = GameFolderOutsideTheProgram(programDir);
    try {
        SceneryManagerWindow mainWindow(programDir, argument);
        app.mainWindow = &mainWindow;
        EntryPropertiesDialog propertiesDialog(&mainWindow, mainWindow.Model());
        mainWindow.SetPropertiesDialog(&propertiesDialog);
        mainWindow.show();
        app.exec();
        app.mainWindow = nullptr;
    } catch (const std::exception& e) {
        app.ShowError(e.what());
    }
    return 0;
}
