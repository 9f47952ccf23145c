// SceneryManagerWindow: the main window of Quarvel. It holds the controls and
// binds them to the window model of the manager core, which decides what they
// show and does the work.
#pragma once

#include <QLabel>
#include <QListWidgetItem>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/manager_window_model.h"
#include "quarvel/catalogue_text.h"
#include "quarvel/clickable_label.h"
#include "quarvel/file_opener.h"
#include "quarvel/message_boxes.h"
#include "quarvel/package_dialogs.h"

class QCheckBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QTimer;
class EntryPropertiesDialog;
class MapWindow;
class PackagesDialog;
class TemporaryFolder;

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

    // Controls, named for what they do, made from the window's layout table
    // (core/window_layouts.h); each widget's objectName is its name in the
    // window description ("Button1", "ListBox2", ...), by which tests and
    // automation find it.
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
    // The sets row between the two Select All buttons: what the installed
    // addon entries are in terms of the saved sets, and the Sets menu (save,
    // apply and delete a set).
    QLabel* setLabel;
    QPushButton* setsButton;
    QMenu* setsMenu;
    // "Packages...": the Packages dialog (the added packages; add, remove).
    QPushButton* packagesButton;
    TemporaryFolder* temporaryFolder;
    QTimer* startupTimer;
    EntryPropertiesDialog* propertiesDialog = nullptr;
    MapWindow* mapWindow = nullptr;  // made on its first opening
    PackagesDialog* packagesDialog = nullptr;  // made on its first opening

    // Fields, as the model has them after its last showing.
    std::string RecordPath;
    std::string GameFolder;
    std::string CatalogueFolder;
    std::string TileLibraryPath;
    int EntryCount = 0;
    int IncludeDefaultAirbases = 0;
    int IncludeDefaultTargets = 0;

    // The window's logic; the handlers below hand every event to it.
    quarvel::ManagerWindowModel& Model() { return *model_; }
    const quarvel::EntryTable& Entries() const { return model_->Entries(); }
    const quarvel::GamePaths& Paths() const { return model_->Paths(); }
    void SetPropertiesDialog(EntryPropertiesDialog* form) { propertiesDialog = form; }
    MessageBoxes& Messages() { return *messages_; }
    void SetMessageBoxes(std::unique_ptr<MessageBoxes> boxes) { messages_ = std::move(boxes); }
    FileOpener& Opener() { return *opener_; }
    void SetFileOpener(std::unique_ptr<FileOpener> opener) { opener_ = std::move(opener); }
    PackageQuestions& PackageAsker() { return *packageQuestions_; }
    void SetPackageQuestions(std::unique_ptr<PackageQuestions> questions) {
        packageQuestions_ = std::move(questions);
    }

public slots:
    void onInstallClicked();                 // Install
    void onRemoveClicked();                  // Remove
    void onExitClicked();                    // Exit
    void onSelectAllInstalledClicked();      // Select All (installed)
    void onSelectAllNotInstalledClicked();   // Select All (not installed)
    void refreshCatalogue();                 // Refresh
    void showProperties(QListWidget* list);  // properties of the current item
    void onDefaultsToggled();
    void onLargeCollectionsToggled();
    void updateCounts();
    void onInstalledSelectionChanged();
    void onNotInstalledSelectionChanged();
    void onStartupTimer();
    void onHelpClicked();
    void applyFilter();    // hands the filter field's text to the model
    void onUndoClicked();  // undoes the last change of ours
    void openMap();
    // Selects the entry with this ID in its list (a click on the map).
    void selectEntryById(const QString& id);
    // The Sets menu.
    void onSaveSetClicked();
    void applySet(const QString& name);
    void deleteSet(const QString& name);
    // Addon packages: the Packages dialog; a package read, previewed and
    // added (from "Add package..." or a drop); one removed.
    void openPackages();
    void addPackage(const QString& source);
    void choosePackage(bool folder);
    void removePackage(const QString& name);

protected:
    void closeEvent(QCloseEvent* event) override;
    // An archive or a folder dropped onto the window is added as a package.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    class View;
    // Shows the model's state: every control, the lists when they changed.
    void render(const quarvel::ManagerWindowState& state);
    void renderLists(const quarvel::ManagerWindowState& state);
    void renderSets(const quarvel::ManagerWindowState& state);
    // The model's answer to a list's selection.
    void selectionChanged(QListWidget* list);
    // Runs a change's work on a thread of its own while the window keeps
    // repainting and processing events, then finishes it.
    void runOffTheInterfaceThread(std::unique_ptr<quarvel::ChangeJob> job);
    void showPropertiesDialog(const quarvel::PropertiesState& properties);
    // The map, when open, shows the sites afresh and the lists' selection.
    void reloadMap();
    void showSelectionOnMap();
    // The window in front for a package's questions: the Packages dialog when open.
    QWidget* packageOwner();
    void showPackageRows();

    std::unique_ptr<View> view_;
    std::unique_ptr<quarvel::ManagerWindowModel> model_;
    std::unique_ptr<MessageBoxes> messages_;
    std::unique_ptr<FileOpener> opener_;
    std::unique_ptr<PackageQuestions> packageQuestions_;
    std::vector<EntryListItem*> items_;  // by row, the item that shows it
    unsigned listsShown_ = ~0u;
    unsigned selectionShown_ = ~0u;
    std::vector<std::string> setNamesShown_{"\n"};  // the names the Sets menu offers
    bool setApplyShown_ = false;
};

