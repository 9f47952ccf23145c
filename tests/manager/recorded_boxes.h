// A message-box interface for window tests: it records every box the window
// would show, instead of showing it.
#pragma once

#include <QString>

#include <deque>
#include <vector>

#include "quarvel/message_boxes.h"

class RecordedBoxes final : public MessageBoxes {
public:
    struct Box {
        Icon icon;
        QString caption, text;
        QWidget* owner;
    };
    void Show(QWidget* owner, Icon icon, const QString& caption, const QString& text) override {
        shown.push_back({icon, caption, text, owner});
    }
    // Questions are recorded as boxes too, and answered with the first of
    // `answers` left, then with `answer`.
    bool Ask(QWidget* owner, const QString& caption, const QString& text) override {
        shown.push_back({Icon::Information, caption, text, owner});
        if (!answers.empty()) {
            const bool first = answers.front();
            answers.pop_front();
            return first;
        }
        return answer;
    }
    // Requests for a text are recorded too, and answered with `textAnswer`
    // (nothing: cancelled).
    std::optional<QString> AskText(QWidget* owner, const QString& caption, const QString& text,
                                   const QString& initial) override {
        shown.push_back({Icon::Information, caption, text, owner});
        offered.push_back(initial);
        return textAnswer;
    }
    std::vector<Box> shown;
    bool answer = false;
    std::deque<bool> answers;
    std::optional<QString> textAnswer;
    std::vector<QString> offered;
};
