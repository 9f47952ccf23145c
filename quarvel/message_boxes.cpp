#include "quarvel/message_boxes.h"

#include <QMessageBox>

void QtMessageBoxes::Show(QWidget* owner, Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::Information,
                    caption, text, QMessageBox::Ok, owner ? owner->window() : nullptr);
    box.setTextFormat(Qt::PlainText);  // titles from catalogue files are never markup
    box.exec();
}

bool QtMessageBoxes::Ask(QWidget* owner, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                    owner ? owner->window() : nullptr);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
