// TForm2: the properties dialog. Created hidden at start-up and reused for
// every showing; its contents are filled by the properties command.
#pragma once

#include <QDialog>

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);

    int QuickCombatSwitch = 0;
};
