#include "message_boxes.h"

#include <QMessageBox>

void QtMessageBoxes::Show(QWidget* owner, Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::Information,
                    caption, text, QMessageBox::Ok, owner ? owner->window() : nullptr);
    box.setTextFormat(Qt::PlainText);  // titles from catalogue files are never markup
    box.exec();
}
