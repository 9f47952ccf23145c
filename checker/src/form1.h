// The checker's only window: two lists (everything found, the problem files),
// a status line and the Check, Delete, Rename and Exit buttons. The handlers
// call the scan core and update the controls.
#pragma once

#include <QSettings>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

// Every message box of the window goes through this, so that tests answer
// them instead of a person.
class TMessageBoxes {
public:
    enum class Icon { Error, Warning };
    enum class Buttons { Ok, OkCancel };
    virtual ~TMessageBoxes() = default;
    // Shows one message box owned by `owner`; true when it was answered OK.
    virtual bool Show(QWidget* owner, Icon icon, Buttons buttons, const QString& caption,
                      const QString& text) = 0;
};

class TForm1 : public QWidget {
    Q_OBJECT

public:
    // `programFile` is the full path of the running program; its folder is
    // the folder the checker searches. Without `messages`, real message boxes.
    explicit TForm1(const QString& programFile, std::unique_ptr<TMessageBoxes> messages = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    static const QString kCaption;          // caption of every message box
    static const QString kLocationMessage;  // common.dll is missing
    static const QString kDeleteQuestion;
    static const QString kRenameQuestion;
    static const QString kNoProblems;
    static const QString kDuplicated;

    QLabel* Label1;
    QListWidget* ListBox1;
    QLabel* Label2;
    QListWidget* ListBox2;
    QPushButton* check;
    QPushButton* Button1;
    QPushButton* Button3;
    QPushButton* Button2;

    const std::filesystem::path& ProgramFolder() const { return folder_; }
    // Checks `folder` instead of the program's folder (set before the window shows).
    void SetGameFolder(const std::filesystem::path& folder) { folder_ = folder; }

public slots:
    void checkClick();    // Check: scan
    void Button4Click();  // Delete: delete the problem files, then scan
    void Button3Click();  // Rename: move the problem files aside, then scan
    void BitBtn2Click();  // Exit

protected:
    void FormShow();   // location check
    void FormClose();  // keeps the window position
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CentreOnScreen();

    std::unique_ptr<TMessageBoxes> messages_;
    std::unique_ptr<QSettings> settings_;
    std::filesystem::path folder_;
    std::vector<std::filesystem::path> problems_;  // the files of ListBox2, row by row
    bool shownOnce_ = false;
    bool locationFailed_ = false;
};
