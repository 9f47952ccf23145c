/*
 * Asks for a game folder, first from a list of kept and found folders, then through a folder
 * picker. Either answer passes through Kept, which stores it in the user's settings before handing
 * it back, so the next call can offer it again. Cancelling either dialog stores nothing.
 */
#include "widgets/game_folder_choice.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QInputDialog>
#include <QSettings>
#include <QStringList>

#include <vector>

#include "core/game_finder.h"
#include "core/game_folder_offer.h"

namespace shared_windows {

namespace fs = std::filesystem;

namespace {

QString ToText(const fs::path& p) {
    return QFile::decodeName(QByteArray::fromStdString(p.string()));
}

fs::path ToPath(const QString& text) {
    return fs::path(QFile::encodeName(text).toStdString());
}

// The folders chosen before, kept in the user's settings as the core writes
// them (HKEY_CURRENT_USER\Software\ZT\CFS3GameFolders on Windows, as the
// native windows keep them).
QSettings KeptSettings() {
    return QSettings(QStringLiteral("ZT"), QStringLiteral("CFS3GameFolders"));
}

std::vector<fs::path> KeptFolders() {
    return quarvel::ParseKeptGameFolders(
        KeptSettings().value(QStringLiteral("Folders")).toString().toStdString());
}

// Reads the stored list afresh, merges `chosen` into it and writes the whole list back, returning
// `chosen` unchanged so that callers can return the call directly.
fs::path Kept(const fs::path& chosen) {
    const auto kept = quarvel::KeepChosenGameFolder(KeptFolders(), chosen);
    KeptSettings().setValue(QStringLiteral("Folders"),
                            QString::fromStdString(quarvel::KeptGameFoldersText(kept)));
    return chosen;
}

}  // namespace

std::optional<fs::path> AskForGameFolder(const QString& caption, const QString& prompt) {
    const std::vector<fs::path> found = quarvel::GameFoldersToOffer(
        KeptFolders(), quarvel::FindGameFolders(quarvel::WineSearch::FromEnvironment()));
    const QString other = QStringLiteral("Another folder...");
    if (!found.empty()) {
        QStringList items;
        for (const fs::path& p : found) items << QDir::toNativeSeparators(ToText(p));
        items << other;
        bool ok = false;
        const QString choice =
            QInputDialog::getItem(nullptr, caption, prompt, items, 0, false, &ok);
        if (!ok) return std::nullopt;
        // `other` was appended last, so an item's index in `items` is also its index in `found`.
        if (choice != other) return Kept(found.at(static_cast<std::size_t>(items.indexOf(choice))));
    }
    // Reached when there was nothing to offer or when "Another folder..." was picked.
    const QString folder = QFileDialog::getExistingDirectory(
        nullptr, caption + QStringLiteral(": choose the CFS3 main folder (it holds common.dll)"),
        QDir::homePath());
    if (folder.isEmpty()) return std::nullopt;
    return Kept(ToPath(folder));
}

}  // namespace shared_windows
