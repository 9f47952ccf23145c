// Quarvel, the scenery manager: the program entry.
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <exception>
#include <string>

#include "tform1.h"
#include "tform2.h"

namespace {

// Shows an exception that escapes an event handler and lets the loop go on.
class QuarvelApplication final : public QApplication {
public:
    using QApplication::QApplication;
    SceneryManagerWindow* Form1 = nullptr;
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
        if (Form1) {
            Form1->Messages().Show(MessageBoxes::Icon::Error, QStringLiteral("Quarvel"), text);
        } else {
            QMessageBox::critical(nullptr, QStringLiteral("Quarvel"), text);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    QuarvelApplication app(argc, argv);
    // The first argument, if any, is the game folder; further ones are ignored.
    const std::string argument = argc > 1 && argv[1] != nullptr ? argv[1] : "";
    const std::string programDir =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    try {
        SceneryManagerWindow form1(programDir, argument);
        app.Form1 = &form1;
        EntryPropertiesDialog form2(&form1);
        form1.SetPropertiesDialog(&form2);
        form1.show();
        app.exec();
        app.Form1 = nullptr;
    } catch (const std::exception& e) {
        app.ShowError(e.what());
    }
    return 0;
}
