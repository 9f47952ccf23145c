// Trellick: finds stray copies of the game's layer files in the folder tree
// it lives in, and deletes or renames them on request.
#include "form1.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    LayerCheckerWindow form(QCoreApplication::applicationFilePath());
    form.show();
    return app.exec();
}
