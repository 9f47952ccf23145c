/*
 * Shows modal boxes and turns the user's answer into a bool or an optional text. Each box belongs
 * to the top-level window of the given widget, or to none when that is null, and the call returns
 * once the box is closed.
 */
#include "quarvel/message_boxes.h"

#include <QInputDialog>
#include <QLineEdit>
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

std::optional<QString> QtMessageBoxes::AskText(QWidget* owner, const QString& caption, const QString& text,
                                               const QString& initial) {
    bool ok = false;
    const QString answer =
        QInputDialog::getText(owner ? owner->window() : nullptr, caption, text, QLineEdit::Normal, initial, &ok);
    // An empty text confirmed with OK is still an answer and is returned as an empty string,
    // unlike a cancelled box.
    if (!ok) return std::nullopt;
    return answer;
}
