// EntryPropertiesDialog: the properties dialog. Created hidden at start-up and
// reused for every showing: the main window fills it with one scenery entry
// and shows it modally. From it the catalogue file opens in the text editor, and a default
// entry is exported as a catalogue file of its own.
#pragma once

#include <QDialog>

#include "core/manager_window_model.h"
#include "quarvel/catalogue_text.h"
#include "quarvel/clickable_label.h"

class QLabel;
class QPushButton;

class EntryPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    // Over the main window `parent`, showing and acting through its model.
    EntryPropertiesDialog(QWidget* parent, quarvel::ManagerWindowModel& model);

    // Captions (bold, right-aligned) and the values beside them; each widget's
    // objectName is its name in the window description ("Label11", ...).
    QLabel* titleCaption;                // "Title : "
    QLabel* titleValue;                  // title
    QLabel* countryCaption;              // "Country : "
    QLabel* countryValue;                // country
    QLabel* townCaption;                 // "Town : "
    QLabel* townValue;                   // town
    QLabel* nameCaption;                 // "Name : "
    QLabel* nameValue;                   // name
    QLabel* facilityCaption;             // "Facility : "
    QLabel* facilityValue;               // facility
    QLabel* theatreCaption;              // "Theatre : "
    QLabel* theatreValue;                // theatre
    QLabel* idCaption;                   // "ID Code : "
    QLabel* idValue;                     // ID
    QLabel* elevationCaption;            // "Elevation : "
    QLabel* elevationValue;              // elevation
    QLabel* headingCaption;              // "Heading : "
    QLabel* headingValue;                // heading
    QLabel* latitudeCaption;             // "Latitude : "
    QLabel* latitudeValue;               // latitude
    QLabel* longitudeCaption;            // "Longitude : "
    QLabel* longitudeValue;              // longitude
    QLabel* catalogueFileCaption;        // "CFG File : "
    ClickableLabel* catalogueFileLabel;  // catalogue file name; double-click opens it
    QLabel* copyrightLabel;              // copyright of the catalogue file
    QPushButton* exportButton;           // "Export as single CFG"
    QPushButton* okButton;               // "OK"

    // The quick-combat switch of the entry last shown.
    int QuickCombatSwitch = 0;

    // Fills the dialog with what the model shows of one entry (caption, every
    // label, the export button).
    void ShowProperties(const quarvel::PropertiesState& properties);

public slots:
    void onOkClicked();                   // OK
    void onExportClicked();               // export as a single catalogue file
    void onCatalogueFileDoubleClicked();  // the catalogue file in the text editor

private:
    quarvel::ManagerWindowModel& model_;
};

// A real as the dialog shows it: the general format (at most 15 significant
// digits, no trailing zeros) with the decimal separator of the user's locale.
QString DialogNumber(double value);
// A number the model gives (general format, decimal point) as the dialog shows it.
QString DialogNumber(const std::string& general);
