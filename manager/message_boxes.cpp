/*
 * Shows the program's messages as modal Qt boxes over the active window; both methods return once
 * the user has closed the box.
 */
#include "message_boxes.h"

#include <QApplication>
#include <QMessageBox>

void QtMessageBoxes::Show(Icon icon, const QString& caption, const QString& text) {
    QMessageBox box(icon == Icon::Error ? QMessageBox::Critical : QMessageBox::Information,
                    caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);  // titles from catalogue files are never markup
    box.exec();
}

bool QtMessageBoxes::Ask(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Warning, caption, text, QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setTextFormat(Qt::PlainText);
    // Enter chooses No, so a question is agreed to only on purpose.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
