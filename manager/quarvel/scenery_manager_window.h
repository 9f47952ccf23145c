// SceneryManagerWindow: the main window of Quarvel. It holds the controls and
// the handlers; the work is done by the manager core (catalogue, installed
// tests, install and remove of one entry).
#pragma once

#include <QLabel>
#include <QListWidgetItem>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/catalogue.h"
#include "core/game_paths.h"
#include "core/install_remove.h"
#include "core/refresh.h"
#include "core/sites.h"
#include "quarvel/file_opener.h"
#include "quarvel/message_boxes.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;
class EntryPropertiesDialog;
class MapWindow;
class TemporaryFolder;

// A label that reports clicks and double-clicks (the count labels react to
// clicks, the properties dialog's file name to double-clicks).
class ClickableLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();
    void doubleClicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// A list item that carries the row of its entry and sorts by its title
// without regard to letter case.
class EntryListItem : public QListWidgetItem {
public:
    EntryListItem(const QString& title, int row);
    int Row() const;
    bool operator<(const QListWidgetItem& other) const override;
    // The full title as the tool tip where the list cuts it short.
    QVariant data(int role) const override;
};

class SceneryManagerWindow : public QWidget {
    Q_OBJECT
public:
    // `programDir` is the folder of the running program, `argument` the first
    // command-line argument (empty when none was given).
    SceneryManagerWindow(const std::string& programDir, const std::string& argument,
                         QWidget* parent = nullptr);
    ~SceneryManagerWindow() override;

    // Controls, named for what they do; each widget's objectName is its name
    // in the window description ("Button1", "ListBox2", ...), by which tests
    // and automation find it.
    QLabel* statusPanel;
    QLabel* filterLabel;
    QLineEdit* filterField;  // narrows both lists to titles or IDs holding its text
    QFrame* listsFrame;
    ClickableLabel* installedCountLabel;
    QLabel* notInstalledCountLabel;
    QListWidget* installedList;
    QListWidget* notInstalledList;
    QPushButton* installButton;
    QPushButton* removeButton;
    QPushButton* selectAllInstalledButton;
    QPushButton* selectAllNotInstalledButton;
    QCheckBox* defaultTargetsBox;
    QCheckBox* defaultAirbasesBox;
    QCheckBox* largeCollectionsBox;
    QCheckBox* quickCheckBox;
    QLabel* defaultModeHintLabel;
    QLabel* disabledSign;
    QLabel* processingSign;
    QPushButton* refreshButton;
    QPushButton* undoButton;  // "Undo last change", Ctrl+Z
    QPushButton* helpButton;
    QPushButton* exitButton;
    QPushButton* mapButton;  // opens the map window (Ctrl+M)
    QPushButton* propertiesButton;  // never shown
    QPushButton* harvestButton;     // never shown
    TemporaryFolder* temporaryFolder;
    QTimer* startupTimer;
    EntryPropertiesDialog* propertiesDialog = nullptr;
    MapWindow* mapWindow = nullptr;  // made on its first opening

    // Fields.
    std::string RecordPath;
    std::string GameFolder;
    std::string CatalogueFolder;
    std::string TileLibraryPath;
    int EntryCount = 0;
    int IncludeDefaultAirbases = 0;
    int IncludeDefaultTargets = 0;

    const quarvel::EntryTable& Entries() const { return entries_; }
    const quarvel::GamePaths& Paths() const { return paths_; }
    void SetPropertiesDialog(EntryPropertiesDialog* form) { propertiesDialog = form; }
    MessageBoxes& Messages() { return *messages_; }
    void SetMessageBoxes(std::unique_ptr<MessageBoxes> boxes) { messages_ = std::move(boxes); }
    FileOpener& Opener() { return *opener_; }
    void SetFileOpener(std::unique_ptr<FileOpener> opener) { opener_ = std::move(opener); }
    void SetEngineCalls(const quarvel::EngineCalls& calls) { engine_ = calls; }

    // Operations of the catalogue.
    int LoadCatalogueFile(const std::string& path, const std::string& fileName);
    void ClassifyEntries();
    bool IsEntryInstalled(int row);
    int FindEntryByTitle(const QString& title) const;

public slots:
    void onInstallClicked();                 // Install
    void onRemoveClicked();                  // Remove
    void onExitClicked();                    // Exit
    void onSelectAllInstalledClicked();      // Select All (installed)
    void onSelectAllNotInstalledClicked();   // Select All (not installed)
    void refreshCatalogue();                 // Refresh
    void showProperties(QListWidget* list);  // properties of the current item
    void harvestDefaults();                  // harvest of the default airbases
    void onDefaultsToggled();
    void onLargeCollectionsToggled();
    void updateCounts();
    void onInstalledSelectionChanged();
    void onNotInstalledSelectionChanged();
    void onStartupTimer();
    void onHelpClicked();
    void applyFilter();  // hides the items the filter field does not match
    void onUndoClicked();  // undoes the last change of ours
    void updateUndo();     // enables Undo when there is a change to undo
    void openMap();
    // Selects the entry with this ID in its list (a click on the map).
    void selectEntryById(const QString& id);

protected:
    void closeEvent(QCloseEvent* event) override;
    void removeRecordFile();

private:
    quarvel::CatalogueOptions Options() const;
    void showInstalledCount();
    void SetStatus(const QString& text);
    // Shows where a running install or removal stands: the status line and
    // the busy sign. Safe to call from the thread that runs it.
    void showProgress(bool install, const layer::BatchProgress& progress);
    // Runs `work` on a thread of its own while the window keeps repainting and
    // processing events; the controls that start work are disabled meanwhile.
    void runOffTheInterfaceThread(const std::function<void()>& work);
    // Selects every item of `list` that the filter shows, and no other.
    void selectShown(QListWidget* list);
    // Install (true) or Remove (false) of every selected item of one list.
    void runInstallOrRemove(bool install);
    // True when `entry` may be installed along with `alongWith`: it meets no
    // facility of the layer (`sites`) nor of those, or the user said yes to
    // installing it all the same.
    bool confirmConflicts(const quarvel::SceneryEntry& entry, const std::vector<quarvel::Site>& sites,
                          const std::vector<quarvel::SceneryEntry>& alongWith);
    // The map, when open, shows the sites afresh and the lists' selection.
    void reloadMap();
    void showSelectionOnMap();

    quarvel::GamePaths paths_;
    quarvel::EntryTable entries_;
    quarvel::CatalogueReport catalogueReport_;  // of the last refresh
    std::vector<std::string> drift_;  // game files changed outside our tools, at the last refresh
    bool busy_ = false;               // a change runs on its own thread
    std::optional<quarvel::InstalledTests> installed_;
    quarvel::EngineCalls engine_ = quarvel::DefaultEngineCalls();
    std::unique_ptr<MessageBoxes> messages_;
    std::unique_ptr<FileOpener> opener_;
    double conflictRadiusKm_ = quarvel::kDefaultConflictRadiusKm;
};

// Catalogue texts are single-byte; the lists show them as Latin-1.
QString FromCatalogue(const std::string& text);
