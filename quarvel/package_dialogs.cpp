/*
 * Lets the user look over a package before it is added, lists the packages already added, and asks
 * where a new one comes from. The dialogs change no files themselves: the preview ends with the
 * chosen button as its result code, and the list emits signals for adding and removing. In the
 * list, the tree's top-level items and rows_ run in the same order, and the selected package is
 * found through that match. The buttons follow from the selection and the busy flag, and are
 * worked out again when either changes.
 */
#include "quarvel/package_dialogs.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "quarvel/catalogue_text.h"
#include "widgets/window_fit.h"

namespace {

QListWidget* MakeLineList(QWidget* parent, const QString& name) {
    auto* list = new QListWidget(parent);
    list->setObjectName(name);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // A long line (a collision, a conflict) wraps rather than scrolls.
    list->setWordWrap(true);
    // The items are laid out again when the list changes its width, so wrapped lines fit after the
    // dialog is resized.
    list->setResizeMode(QListView::Adjust);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return list;
}

// Replaces the whole content: clear() deletes the old items, and each new one adds itself to the
// list, which owns it. The tooltip repeats the line's full text.
void Fill(QListWidget* list, const std::vector<std::string>& lines) {
    list->clear();
    for (const std::string& line : lines) {
        auto* item = new QListWidgetItem(FromCatalogue(line), list);
        item->setToolTip(item->text());
    }
}

// Gives a caption with its count, such as "Entries (3):". The packages tree cuts off the last
// character, so the colon has to stay at the end.
QString Counted(const char* caption, std::size_t n) {
    return QStringLiteral("%1 (%2):").arg(QString::fromLatin1(caption)).arg(n);
}

}  // namespace

// ------------------------------------------------------------- the preview

PackagePreviewDialog::PackagePreviewDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("PackagePreview");
    setFont(window_fit::WindowFont());
    setWindowTitle(QStringLiteral("Add package"));
    summaryLabel = new QLabel(this);
    summaryLabel->setObjectName("PackageSummary");
    summaryLabel->setWordWrap(true);
    filesLabel = new QLabel(QStringLiteral("Files:"), this);
    filesList = MakeLineList(this, "FilesList");
    entriesLabel = new QLabel(QStringLiteral("Entries:"), this);
    entriesList = MakeLineList(this, "EntriesList");
    collisionsLabel = new QLabel(QStringLiteral("Collisions:"), this);
    collisionsList = MakeLineList(this, "CollisionsList");
    installButton = new QPushButton(QStringLiteral("&Install"), this);
    installButton->setObjectName("InstallButton");
    addOnlyButton = new QPushButton(QStringLiteral("A&dd only"), this);
    addOnlyButton->setObjectName("AddOnlyButton");
    addOnlyButton->setToolTip(QStringLiteral("Copy the package's files without installing its entries"));
    cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName("CancelButton");
    // Enter pressed without moving to another button cancels, so nothing is copied by accident.
    cancelButton->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(summaryLabel);
    layout->addWidget(filesLabel);
    // The stretch factors 3, 2 and 1 share out the height: of 600 pixels for the lists, files get
    // about 300, entries 200 and collisions 100.
    layout->addWidget(filesList, 3);
    layout->addWidget(entriesLabel);
    layout->addWidget(entriesList, 2);
    layout->addWidget(collisionsLabel);
    layout->addWidget(collisionsList, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(installButton);
    buttons->addWidget(addOnlyButton);
    buttons->addWidget(cancelButton);
    layout->addLayout(buttons);
    resize(620, 440);

    // done() closes the dialog with the choice as the result of exec(), which Preview casts back.
    // Closing it with Escape gives QDialog::Rejected, which is 0, and goes through the same cast.
    connect(installButton, &QPushButton::clicked, this, [this] { done(Install); });
    connect(addOnlyButton, &QPushButton::clicked, this, [this] { done(AddOnly); });
    connect(cancelButton, &QPushButton::clicked, this, [this] { done(Cancel); });
}

void PackagePreviewDialog::ShowPreview(const quarvel::PackagePreview& preview) {
    setWindowTitle(FromCatalogue(preview.caption));
    summaryLabel->setText(FromCatalogue(preview.summary));
    filesLabel->setText(Counted("Files, each copied to its place in the game folder, the catalogue files last",
                                preview.files.size()));
    Fill(filesList, preview.files);
    // The count is of entries and not of lines shown, since EntryLines() can add reasons below an
    // entry.
    entriesLabel->setText(Counted("Entries", preview.entries.size()));
    Fill(entriesList, preview.EntryLines());
    // Added after Fill, which clears the list, so the word does not linger when another preview is
    // shown.
    if (preview.entries.empty()) entriesList->addItem(QStringLiteral("none"));
    collisionsLabel->setText(Counted("Collisions", preview.collisions.size()));
    Fill(collisionsList, preview.collisions);
    if (preview.collisions.empty()) collisionsList->addItem(QStringLiteral("none"));
    // Install needs entries the layer can take; the reasons are below each entry.
    installButton->setEnabled(!preview.entries.empty() && !preview.InstallRefused());
    // The tooltip follows the same two conditions that disable the button. The empty package is
    // tested first, so it gets its own reason rather than a refusal. "Add only" is not touched and
    // stays available in either case.
    installButton->setToolTip(
        preview.entries.empty()    ? QStringLiteral("The package brings no catalogue entry to install")
        : preview.InstallRefused() ? FromCatalogue(quarvel::PackageInstallRefusal(preview))
                                   : QStringLiteral("Copy the package's files and install its entries, as one "
                                                    "change"));
}

// ------------------------------------------------------- the packages list

PackagesDialog::PackagesDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("Packages");
    setFont(window_fit::WindowFont());
    setWindowTitle(QStringLiteral("Packages"));
    hintLabel = new QLabel(QStringLiteral("The addon packages added to this game folder.\nDropping an archive or a "
                                          "folder onto the main window adds one too."),
                           this);
    hintLabel->setObjectName("PackagesHint");
    packagesTree = new QTreeWidget(this);
    packagesTree->setObjectName("PackagesTree");
    packagesTree->setColumnCount(3);
    packagesTree->setHeaderLabels({QStringLiteral("Package"), QStringLiteral("Files"), QStringLiteral("Entries")});
    // The last column would otherwise take the spare width; this leaves it to the package names,
    // while the two counts are as wide as their content.
    packagesTree->header()->setStretchLastSection(false);
    packagesTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    packagesTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    packagesTree->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    addButton = new QPushButton(QStringLiteral("&Add package..."), this);
    addButton->setObjectName("AddPackageButton");
    // setMenu() does not take ownership, so the button is made the menu's parent and deletes it.
    addMenu = new QMenu(addButton);
    addMenu->setObjectName("AddPackageMenu");
    // Both actions are connected straight to signals of the dialog; choosing the source and adding
    // the package is up to the receiver.
    addMenu->addAction(QStringLiteral("&Archive (.zip, .7z)..."), this, &PackagesDialog::addArchiveRequested)
        ->setObjectName("AddArchive");
    addMenu->addAction(QStringLiteral("&Folder..."), this, &PackagesDialog::addFolderRequested)
        ->setObjectName("AddFolder");
    addButton->setMenu(addMenu);
    removeButton = new QPushButton(QStringLiteral("&Remove"), this);
    removeButton->setObjectName("RemovePackageButton");
    removeButton->setToolTip(QStringLiteral("Take the package's entries out of the layer, its files away and "
                                            "put back what it replaced, as one change"));
    closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setObjectName("CloseButton");

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(hintLabel);
    layout->addWidget(packagesTree, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(addButton);
    buttons->addWidget(removeButton);
    buttons->addStretch(1);
    buttons->addWidget(closeButton);
    layout->addLayout(buttons);
    resize(520, 360);

    connect(removeButton, &QPushButton::clicked, this, [this] {
        const QString name = SelectedPackage();
        // With no package selected the name is empty, and no request goes out.
        if (!name.isEmpty()) emit removeRequested(name);
    });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(packagesTree, &QTreeWidget::itemSelectionChanged, this, &PackagesDialog::updateButtons);
    // No row exists yet, so this leaves Remove disabled until ShowRows selects one.
    updateButtons();
}

// Rebuilds the tree from the rows and keeps the selection by name, because positions shift when
// packages come and go. Each sound package gets two groups below it, its files and its entries.
void PackagesDialog::ShowRows(const std::vector<quarvel::PackageRow>& rows) {
    // This must be read before rows_ is replaced, since SelectedPackage looks up the tree position
    // in rows_. With A and B shown and B selected, position 1 would lie outside a new list that
    // holds B alone, and the selection would be lost.
    const QString selected = SelectedPackage();
    rows_ = rows;
    packagesTree->clear();
    QTreeWidgetItem* keep = nullptr;
    for (const quarvel::PackageRow& row : rows) {
        auto* item = new QTreeWidgetItem(packagesTree);
        const QString name = FromCatalogue(row.name);
        item->setText(0, name);
        // A damaged package shows no counts and no groups, only its summary as the tooltip; it can
        // still be selected and removed.
        if (row.damaged) {
            item->setText(1, QStringLiteral("damaged"));
            item->setToolTip(0, FromCatalogue(row.summary));
        } else {
            item->setText(1, QString::number(row.files.size()));
            item->setText(2, QStringLiteral("%1 (%2 installed)").arg(row.entries.size()).arg(row.installedEntries));
            item->setToolTip(0, FromCatalogue("From " + row.source + ", added " + row.time + ": " + row.summary));
            // The last character is the colon: "Files (4):" becomes "Files (4)".
            auto* files = new QTreeWidgetItem(item, {Counted("Files", row.files.size()).chopped(1)});
            for (const std::string& f : row.files) new QTreeWidgetItem(files, {FromCatalogue(f)});
            auto* entries = new QTreeWidgetItem(item, {Counted("Entries", row.entries.size()).chopped(1)});
            for (const std::string& e : row.entries) new QTreeWidgetItem(entries, {FromCatalogue(e)});
            // Groups and their lines cannot be selected, so a click on one does not take the
            // selection away from the package rows.
            for (QTreeWidgetItem* group : {files, entries}) {
                group->setFlags(group->flags() & ~Qt::ItemIsSelectable);
                for (int i = 0; i < group->childCount(); ++i)
                    group->child(i)->setFlags(group->child(i)->flags() & ~Qt::ItemIsSelectable);
            }
        }
        // Should two rows share the name, the last one is selected.
        if (name == selected) keep = item;
    }
    packagesTree->expandAll();
    // When the selected package is gone, or none was selected, the first row is taken. The
    // placeholder below is added later, so it is not picked here.
    if (keep == nullptr && packagesTree->topLevelItemCount() > 0) keep = packagesTree->topLevelItem(0);
    if (keep != nullptr) packagesTree->setCurrentItem(keep);
    if (rows.empty()) {
        auto* none = new QTreeWidgetItem(packagesTree, {QStringLiteral("No package is added.")});
        // Enabled but not selectable, so the placeholder is readable and does not count as a
        // package.
        none->setFlags(Qt::ItemIsEnabled);
    }
    updateButtons();
}

// Gives the name of the package that holds the selection, climbing from a nested item to its
// top-level row, or an empty string when there is none.
QString PackagesDialog::SelectedPackage() const {
    for (QTreeWidgetItem* item : packagesTree->selectedItems()) {
        while (item->parent() != nullptr) item = item->parent();
        // The top-level items are the rows shown, in their order.
        const int at = packagesTree->indexOfTopLevelItem(item);
        // The bound matters for the placeholder, which sits at position 0 while rows_ is empty.
        if (at >= 0 && static_cast<std::size_t>(at) < rows_.size()) return FromCatalogue(rows_[at].name);
    }
    return {};
}

// The flag is kept rather than applied once, so a selection changed in the meantime does not
// enable Remove again. Closing the dialog stays possible.
void PackagesDialog::SetBusy(bool busy) {
    busy_ = busy;
    updateButtons();
}

void PackagesDialog::updateButtons() {
    addButton->setEnabled(!busy_);
    removeButton->setEnabled(!busy_ && !SelectedPackage().isEmpty());
}

// ----------------------------------------------------------- the questions

std::optional<QString> QtPackageQuestions::ChooseSource(QWidget* owner, bool folder) {
    const QString chosen =
        folder ? QFileDialog::getExistingDirectory(owner, QStringLiteral("Add the package in a folder"))
               : QFileDialog::getOpenFileName(owner, QStringLiteral("Add a package"), QString(),
                                              QStringLiteral("Packages (*.zip *.7z);;All files (*)"));
    // Both file dialogs return an empty string when cancelled.
    if (chosen.isEmpty()) return std::nullopt;
    return chosen;
}

// Blocks until the user has decided; the dialog lives only for this call, so the preview has to
// last no longer than that.
PackagePreviewDialog::Choice QtPackageQuestions::Preview(QWidget* owner, const quarvel::PackagePreview& preview) {
    PackagePreviewDialog dialog(owner);
    dialog.ShowPreview(preview);
    return static_cast<PackagePreviewDialog::Choice>(dialog.exec());
}

// Judges by kind and name without opening anything: any folder counts, and a file counts by its
// ending. Case does not matter, so "Addon.ZIP" passes. A matching name must also belong to an
// existing file.
bool LooksLikePackage(const QString& path) {
    const QFileInfo info(path);
    if (info.isDir()) return true;
    const QString name = info.fileName().toLower();
    // Whole endings are compared, so "a.tar.gz" passes while "a.gz" does not.
    for (const char* ext : {".zip", ".7z", ".tar", ".tar.gz", ".tgz"})
        if (name.endsWith(QLatin1String(ext))) return info.isFile();
    return false;
}
