// Every message box of the manager goes through this one interface, which the
// main window owns: the program shows real boxes, tests answer them.
#pragma once

#include <QString>
#include <optional>

class QWidget;

class MessageBoxes {
public:
    enum class Icon { Error, Information };
    virtual ~MessageBoxes() = default;
    // Shows `text` with `caption`, the icon and an OK button, owned by `owner`
    // (the window whose action raised it: on top of it, centred on it, modal
    // to it), and returns when the user has closed it.
    virtual void Show(QWidget* owner, Icon icon, const QString& caption, const QString& text) = 0;
    // Asks a question with Yes and No (No the default), owned by `owner`;
    // true for Yes. A box that cannot ask answers No.
    virtual bool Ask(QWidget* owner, const QString& caption, const QString& text) {
        Show(owner, Icon::Information, caption, text);
        return false;
    }
    // Asks for a line of text with OK and Cancel, offering `initial`;
    // nothing when cancelled. A box that cannot ask cancels.
    virtual std::optional<QString> AskText(QWidget* owner, const QString& caption, const QString& text,
                                           const QString& initial) {
        (void)owner, (void)caption, (void)text, (void)initial;
        return std::nullopt;
    }
};

// Real message boxes.
class QtMessageBoxes final : public MessageBoxes {
public:
    void Show(QWidget* owner, Icon icon, const QString& caption, const QString& text) override;
    bool Ask(QWidget* owner, const QString& caption, const QString& text) override;
    std::optional<QString> AskText(QWidget* owner, const QString& caption, const QString& text,
                                   const QString& initial) override;
};
