// TForm2: the properties dialog. Created hidden at start-up and reused for
// every showing: the main window fills it with one scenery entry and shows it
// modally. From it the catalogue file opens in the text editor, and a default
// entry is exported as a catalogue file of its own.
#pragma once

#include <QDialog>

#include "core/catalogue.h"

class QLabel;
class QPushButton;
class TClickLabel;
class TForm1;

class TForm2 : public QDialog {
    Q_OBJECT
public:
    explicit TForm2(TForm1* owner);

    // Captions (bold, right-aligned) and the values beside them.
    QLabel* Label1;   // "Title : "
    QLabel* Label11;  // title
    QLabel* Label2;   // "Country : "
    QLabel* Label12;  // country
    QLabel* Label3;   // "Town : "
    QLabel* Label13;  // town
    QLabel* Label4;   // "Name : "
    QLabel* Label14;  // name
    QLabel* Label5;   // "Facility : "
    QLabel* Label15;  // facility
    QLabel* Label6;   // "Theatre : "
    QLabel* Label16;  // theatre
    QLabel* Label21;  // "ID Code : "
    QLabel* Label22;  // ID
    QLabel* Label9;   // "Elevation : "
    QLabel* Label19;  // elevation
    QLabel* Label10;  // "Heading : "
    QLabel* Label20;  // heading
    QLabel* Label7;   // "Latitude : "
    QLabel* Label17;  // latitude
    QLabel* Label8;   // "Longitude : "
    QLabel* Label18;  // longitude
    QLabel* Label24;  // "CFG File : "
    TClickLabel* Label23;  // catalogue file name; double-click opens it
    QLabel* Label25;  // copyright of the catalogue file
    QPushButton* Button2;  // "Export as single CFG"
    QPushButton* Button1;  // "OK"

    // The quick-combat switch of the entry last shown.
    int QuickCombatSwitch = 0;

    // Fills the dialog with `entry` (caption, every label, the export button).
    void ShowEntry(const quarvel::TSceneryEntry& entry);
    const quarvel::TSceneryEntry& ShownEntry() const { return shown_; }

public slots:
    void Button1Click();     // OK
    void Button2Click();     // export as a single catalogue file
    void Label23DblClick();  // the catalogue file in the text editor

private:
    TForm1* owner_;
    quarvel::TSceneryEntry shown_;
};

// A real as the dialog shows it: the general format (at most 15 significant
// digits, no trailing zeros) with the decimal separator of the user's locale.
QString DialogNumber(double value);
