/*
 * Shows one scenery entry in a fixed-size dialog whose widgets come from a layout table. The
 * constructor builds them and binds each to a member by its id; after that ShowProperties can
 * refill the same widgets for entry after entry. The dialog keeps no copy of the entry itself:
 * export and file opening go straight back to the model, which must know what is being shown and
 * outlive the dialog.
 */
#include "quarvel/entry_properties_dialog.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "core/single_export.h"
#include "widgets/layout_widgets.h"
#include "widgets/window_fit.h"

namespace {

// The label is resized to each new text; otherwise a value longer than the one before could be cut
// off.
void SetValue(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

}  // namespace

// Only the point is exchanged and no digit grouping is added: "1234.5" reads "1234,5" in a locale
// with a decimal comma, and "95" stays as it is.
QString DialogNumber(const std::string& general) {
    QString text = QString::fromLatin1(general.c_str());
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QString DialogNumber(double value) {
    return DialogNumber(quarvel::GeneralNumber(value));
}

// CustomizeWindowHint switches off the default title-bar hints, so that only the title and the
// close button listed here are asked for.
EntryPropertiesDialog::EntryPropertiesDialog(QWidget* parent, quarvel::ManagerWindowModel& model)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      model_(model) {
    setFont(window_fit::WindowFont());
    setFixedSize(layouts::kPropertiesDialog.width, layouts::kPropertiesDialog.height);
    setModal(true);

    // The controls of the layout table, looked up by their rows.
    layout_widgets::Build(this, layouts::kPropertiesDialog,
                          [](QWidget* holder) -> QLabel* { return new ClickableLabel(holder); });
    using namespace layouts::properties_dialog;
    // T is deduced from the member, so catalogueFileLabel is looked up as a ClickableLabel, the
    // type made by the factory passed to Build.
    const auto control = [this]<class T>(T*& member, int id) {
        member = layout_widgets::Control<T>(this, layouts::kPropertiesDialog, id);
    };
    control(titleCaption, kTitleCaption);
    control(titleValue, kTitleValue);
    control(countryCaption, kCountryCaption);
    control(countryValue, kCountryValue);
    control(townCaption, kTownCaption);
    control(townValue, kTownValue);
    control(nameCaption, kNameCaption);
    control(nameValue, kNameValue);
    control(facilityCaption, kFacilityCaption);
    control(facilityValue, kFacilityValue);
    control(theatreCaption, kTheatreCaption);
    control(theatreValue, kTheatreValue);
    control(idCaption, kIdCaption);
    control(idValue, kIdValue);
    control(elevationCaption, kElevationCaption);
    control(elevationValue, kElevationValue);
    control(headingCaption, kHeadingCaption);
    control(headingValue, kHeadingValue);
    control(latitudeCaption, kLatitudeCaption);
    control(latitudeValue, kLatitudeValue);
    control(longitudeCaption, kLongitudeCaption);
    control(longitudeValue, kLongitudeValue);
    control(catalogueFileCaption, kFileCaption);
    control(catalogueFileLabel, kFileLabel);
    control(copyrightLabel, kCopyrightLabel);
    control(exportButton, kExportButton);
    control(okButton, kOkButton);
    catalogueFileLabel->setCursor(Qt::WhatsThisCursor);
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press OK
    // or start an export.
    okButton->setAutoDefault(false);
    exportButton->setAutoDefault(false);

    connect(okButton, &QPushButton::clicked, this, &EntryPropertiesDialog::onOkClicked);
    connect(exportButton, &QPushButton::clicked, this, &EntryPropertiesDialog::onExportClicked);
    connect(catalogueFileLabel, &ClickableLabel::doubleClicked, this,
            &EntryPropertiesDialog::onCatalogueFileDoubleClicked);
    window_fit::FitCaptions(this);
    hide();
}

// Overwrites every value, so nothing of the previous entry remains; showing the dialog is left to
// the caller.
void EntryPropertiesDialog::ShowProperties(const quarvel::PropertiesState& p) {
    exportButton->setEnabled(p.exportEnabled);
    setWindowTitle(FromCatalogue(p.caption));
    SetValue(catalogueFileLabel, FromCatalogue(p.catalogueFile));
    SetValue(titleValue, FromCatalogue(p.title));
    SetValue(countryValue, FromCatalogue(p.country));
    SetValue(townValue, FromCatalogue(p.town));
    SetValue(nameValue, FromCatalogue(p.name));
    SetValue(facilityValue, FromCatalogue(p.facility));
    SetValue(theatreValue, FromCatalogue(p.theatre));
    SetValue(latitudeValue, DialogNumber(p.latitude));
    SetValue(longitudeValue, DialogNumber(p.longitude));
    SetValue(elevationValue, DialogNumber(p.elevation));
    SetValue(headingValue, DialogNumber(p.heading));
    SetValue(idValue, FromCatalogue(p.id));
    // Set without SetValue, so this label keeps its size whatever the length of the text.
    copyrightLabel->setText(FromCatalogue(p.copyright));
    QuickCombatSwitch = p.quickCombatSwitch;
}

// Hides the dialog and ends its modal run; the object stays for the next showing.
void EntryPropertiesDialog::onOkClicked() {
    accept();
}

void EntryPropertiesDialog::onCatalogueFileDoubleClicked() {
    model_.OnPropertiesFileDoubleClicked();
}

void EntryPropertiesDialog::onExportClicked() {
    model_.OnPropertiesExport();
}
