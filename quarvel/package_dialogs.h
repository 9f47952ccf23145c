// The dialogs of addon packages: the Packages dialog (the added packages,
// their files and entries, "Add package...", "Remove", "Close") and the
// preview of a package before it is added ("Install", "Add only",
// "Cancel"). They only draw what the window model works out
// (core/package_window.h); the main window runs the work.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <vector>

#include "core/package_window.h"

class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QTreeWidget;

// The preview of a package: what `package add --dry-run` shows, in three
// lists, and the three ways on.
class PackagePreviewDialog : public QDialog {
    Q_OBJECT
public:
    enum Choice { Cancel = 0, Install = 1, AddOnly = 2 };  // the dialog's result

    explicit PackagePreviewDialog(QWidget* parent = nullptr);
    void ShowPreview(const quarvel::PackagePreview& preview);

    QLabel* summaryLabel;
    QLabel* filesLabel;
    QListWidget* filesList;  // "FROM -> FILE (SIZE, new)"
    QLabel* entriesLabel;
    QListWidget* entriesList;  // each entry, its problems and conflicts below it
    QLabel* collisionsLabel;
    QListWidget* collisionsList;
    QPushButton* installButton;  // adds the package and installs its entries
    QPushButton* addOnlyButton;  // adds the files, installs nothing
    QPushButton* cancelButton;
};

// The added packages. "Add package..." offers an archive or a folder;
// "Remove" removes the selected package. The window answers the signals.
class PackagesDialog : public QDialog {
    Q_OBJECT
public:
    explicit PackagesDialog(QWidget* parent = nullptr);
    // The packages anew; the selection stays on the package of that name.
    void ShowRows(const std::vector<quarvel::PackageRow>& rows);
    // The name of the selected package; empty when none.
    QString SelectedPackage() const;
    // While a change runs, "Add package..." and "Remove" wait.
    void SetBusy(bool busy);

    QLabel* hintLabel;
    QTreeWidget* packagesTree;  // a package a row, its files and entries below it
    QPushButton* addButton;     // "Add package...", with its menu
    QMenu* addMenu;
    QPushButton* removeButton;
    QPushButton* closeButton;

signals:
    void addArchiveRequested();
    void addFolderRequested();
    void removeRequested(const QString& name);

private:
    void updateButtons();
    std::vector<quarvel::PackageRow> rows_;
    bool busy_ = false;
};

// Where the window asks the user about a package: the file dialog that
// picks an archive or a folder, and the preview. Tests answer them instead.
class PackageQuestions {
public:
    virtual ~PackageQuestions() = default;
    // An archive (.zip, .7z) or, with `folder`, a folder; nothing when cancelled.
    virtual std::optional<QString> ChooseSource(QWidget* owner, bool folder) = 0;
    // The preview, shown modally; the button the user pressed.
    virtual PackagePreviewDialog::Choice Preview(QWidget* owner, const quarvel::PackagePreview& preview) = 0;
};

// The real dialogs.
class QtPackageQuestions final : public PackageQuestions {
public:
    std::optional<QString> ChooseSource(QWidget* owner, bool folder) override;
    PackagePreviewDialog::Choice Preview(QWidget* owner, const quarvel::PackagePreview& preview) override;
};

// True when a dropped path may be a package: a folder or an archive's name.
bool LooksLikePackage(const QString& path);
