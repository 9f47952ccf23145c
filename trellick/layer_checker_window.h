// The checker's only window: two lists (everything found, the problem files),
// a status line and the Check, Delete, Rename and Exit buttons, bound to the
// checker's window model, which scans and decides what they show.
#pragma once

#include <QSettings>
#include <QString>
#include <QWidget>

#include <filesystem>
#include <memory>
#include <vector>

#include "trellick/layer_checker_model.h"

class QLabel;
class QListWidget;
class QPushButton;

// Every message box of the window goes through this, so that tests answer
// them instead of a person.
class CheckerMessageBoxes {
public:
    enum class Icon { Error, Warning };
    enum class Buttons { Ok, OkCancel };
    virtual ~CheckerMessageBoxes() = default;
    // Shows one message box owned by `owner`; true when it was answered OK.
    virtual bool Show(QWidget* owner, Icon icon, Buttons buttons, const QString& caption,
                      const QString& text) = 0;
};

class LayerCheckerWindow : public QWidget {
    Q_OBJECT

public:
    // `programFile` is the full path of the running program; its folder is
    // the folder the checker searches. Without `messages`, real message boxes.
    explicit LayerCheckerWindow(const QString& programFile,
                                std::unique_ptr<CheckerMessageBoxes> messages = {},
                                QWidget* parent = nullptr);
    ~LayerCheckerWindow() override;

    static const QString kCaption;          // caption of every message box
    static const QString kLocationMessage;  // common.dll is missing
    static const QString kDeleteQuestion;
    static const QString kRenameQuestion;
    static const QString kNoProblems;
    static const QString kDuplicated;

    // Controls, named for what they do; each widget's objectName is its name
    // in the window description ("Button1" is Delete, "Button3" Rename,
    // "Button2" Exit, "check" Check).
    QLabel* introLabel;
    QListWidget* foundList;
    QLabel* problemStatusLabel;
    QListWidget* problemList;
    QPushButton* checkButton;
    QPushButton* deleteButton;
    QPushButton* renameButton;
    QPushButton* exitButton;

    const std::filesystem::path& ProgramFolder() const { return model_->Folder(); }
    // Checks `folder` instead of the program's folder (set before the window shows).
    void SetGameFolder(const std::filesystem::path& folder) { model_->SetFolder(folder); }

    // True while a check runs on its thread.
    bool checking() const { return model_->Checking(); }

public slots:
    void onCheckClicked();   // Check: scan on a thread of its own; Cancel while it runs
    void onDeleteClicked();  // Delete: delete the problem files, then scan
    void onRenameClicked();  // Rename: move the problem files aside, then scan
    void onExitClicked();    // Exit

protected:
    void keepPosition();   // saves the window position, used at the next start
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class View;
    void render(const checker::CheckerState& state);
    // Runs a check's walk on a thread of its own while the window keeps
    // answering (Cancel, repaints, the progress on the status line).
    void runCheck(std::unique_ptr<checker::CheckJob> job);
    void CentreOnScreen();
    void KeepOnScreen();  // the saved place, moved wholly onto its screen

    std::unique_ptr<CheckerMessageBoxes> messages_;
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<View> view_;
    std::unique_ptr<checker::LayerCheckerModel> model_;
    checker::CheckJob* runningCheck_ = nullptr;
    bool closeAfterCheck_ = false;  // closed while a check ran: closes when it ends
    bool shownOnce_ = false;
    bool savedPosition_ = false;  // Top and Left were saved by an earlier run
};
