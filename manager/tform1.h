// TForm1: the main window of Quarvel. It holds the controls and the handlers;
// the work is done by the manager core (catalogue, installed tests, install
// and remove of one entry).
#pragma once

#include <QLabel>
#include <QListWidgetItem>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "core/catalogue.h"
#include "core/commands.h"
#include "core/game_paths.h"
#include "core/refresh.h"
#include "file_opener.h"
#include "message_boxes.h"

class QCheckBox;
class QFrame;
class QListWidget;
class QPushButton;
class QTimer;
class TForm2;
class TTempFolder;

// A label that reports clicks and double-clicks (the count labels react to
// clicks, the properties dialog's file name to double-clicks).
class TClickLabel : public QLabel {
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
class TEntryItem : public QListWidgetItem {
public:
    TEntryItem(const QString& title, int row);
    int Row() const;
    bool operator<(const QListWidgetItem& other) const override;
};

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // `programDir` is the folder of the running program, `argument` the first
    // command-line argument (empty when none was given).
    TForm1(const std::string& programDir, const std::string& argument, QWidget* parent = nullptr);
    ~TForm1() override;

    // Controls, named as the window describes them.
    QLabel* Panel1;
    QFrame* Panel2;
    TClickLabel* Label1;
    QLabel* Label2;
    QListWidget* ListBox1;
    QListWidget* ListBox2;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button5;
    QPushButton* Button6;
    QCheckBox* CheckBox4;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox3;
    QCheckBox* CheckBox2;
    QLabel* Label3;
    QLabel* Panel4;
    QLabel* Panel3;
    QPushButton* Button7;
    QPushButton* help;
    QPushButton* Button3;
    QPushButton* Button8;  // never shown
    QPushButton* Button9;  // never shown
    TTempFolder* TempFolder1;
    QTimer* Timer1;
    TForm2* Form2 = nullptr;

    // Fields.
    std::string RecordPath;
    std::string GameFolder;
    std::string CatalogueFolder;
    std::string TileLibraryPath;
    std::string QcLocationsPath;
    std::string LayerIndexPath;
    int EntryCount = 0;
    int IncludeDefaultAirbases = 0;
    int IncludeDefaultTargets = 0;

    const quarvel::EntryTable& Entries() const { return entries_; }
    const quarvel::GamePaths& Paths() const { return paths_; }
    void SetForm2(TForm2* form) { Form2 = form; }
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
    void Button1Click();  // Install
    void Button2Click();  // Remove
    void Button3Click();  // Exit
    void Button5Click();  // Select All (installed)
    void Button6Click();  // Select All (not installed)
    void Button7Click();  // Refresh
    void Button8Click(QListWidget* list);  // properties of the current item
    void Button9Click();  // harvest of the default airbases
    void CheckBox1Click();
    void CheckBox3Click();
    void Label1Click();
    void ListBox1Click();
    void ListBox2Click();
    void Timer1Timer();
    void helpClick();

protected:
    void closeEvent(QCloseEvent* event) override;
    void FormClose();

private:
    quarvel::CatalogueOptions Options() const;
    void ShowStatusCount();
    void SetStatus(const QString& text);
    // Install (true) or Remove (false) of every selected item of one list.
    void RunCommand(bool install);

    quarvel::GamePaths paths_;
    quarvel::EntryTable entries_;
    std::optional<quarvel::InstalledTests> installed_;
    quarvel::EngineCalls engine_ = quarvel::DefaultEngineCalls();
    std::unique_ptr<MessageBoxes> messages_;
    std::unique_ptr<FileOpener> opener_;
};

// Catalogue texts are single-byte; the lists show them as Latin-1.
QString FromCatalogue(const std::string& text);

// The windows' font: "MS Sans Serif" 8 pt (11 pixels, not scaled with the
// screen's text size); where it is missing, the platform's UI font at the
// same pixel size.
QFont ManagerFont();
