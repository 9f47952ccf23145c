// Trellick: finds stray copies of the game's layer files in a game folder
// tree, and deletes or renames them on request. The folder is the one given
// on the command line, else the program's own folder when it is a game folder
// (the checker copied into the game), else the current folder when it is one;
// otherwise the user picks one of the game folders in the Wine prefixes, or
// any folder.
#include "packaging/program_info.h"
#include "trellick/layer_checker_window.h"
#include "trellick/layer_scan.h"
#include "trellick/scan_text.h"
#include "widgets/game_folder_choice.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>

#include <optional>

namespace {

namespace fs = std::filesystem;

// Asks which game folder to check; nothing when the user cancels.
std::optional<fs::path> AskForGameFolder() {
    return shared_windows::AskForGameFolder(
        LayerCheckerWindow::kCaption,
        QStringLiteral("Trellick is not in a CFS3 main folder.\nCheck this game folder:"));
}

}  // namespace

int main(int argc, char** argv) {
    if (program_info::AnswerHelpOrVersion(
            argc, argv, "Trellick",
            "Usage: Trellick [GAME_FOLDER]\n\n"
            "Trellick, the layer checker: lists every qclocations.xml, gsl.lib and\n"
            "global_layer.csv in a CFS3 game folder tree and the copies that are not at\n"
            "their expected places (which the game would read instead), and deletes them\n"
            "or renames them aside on request. The list is also written to temp.txt in the\n"
            "game folder.\n\n"
            "GAME_FOLDER is the game's main folder (it holds common.dll). Without it, the\n"
            "folder the program lives in, if that is a game folder, else the current\n"
            "folder, if that is one; otherwise Trellick offers the game folders it finds in\n"
            "the usual Wine prefixes (WINEPREFIX, ~/.wine, the prefixes of Bottles,\n"
            "PlayOnLinux, Lutris and Steam) or asks for a folder.\n")) {
        return 0;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationVersion(QString::fromLatin1(program_info::kVersion));
    const QString programFile = QCoreApplication::applicationFilePath();
    const QStringList arguments = QCoreApplication::arguments();

    std::optional<fs::path> gameFolder;
    if (arguments.size() > 1) {
        gameFolder = fs::absolute(checker::ToPath(arguments.at(1)));
        if (!checker::MarkerPresent(*gameFolder)) {
            QMessageBox::critical(nullptr, LayerCheckerWindow::kCaption,
                                  arguments.at(1) +
                                      QStringLiteral(" is not the CFS3 main folder (it holds no "
                                                     "common.dll)."));
            return 1;
        }
    } else if (!checker::MarkerPresent(checker::FolderOf(programFile))) {
        std::error_code ec;
        const fs::path current = fs::current_path(ec);
        gameFolder = !ec && checker::MarkerPresent(current) ? std::optional(current)
                                                             : AskForGameFolder();
    }

    LayerCheckerWindow form(programFile);
    if (gameFolder) form.SetGameFolder(*gameFolder);
    form.show();
    return app.exec();
}
