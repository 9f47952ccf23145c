#include "quarvel/entry_properties_dialog.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>

#include "core/single_export.h"
#include "widgets/window_fit.h"

namespace {

// A value label: plain text (titles are never read as markup), sized to it.
QLabel* MakeValue(QWidget* parent, int left, int top) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    return label;
}

// A bold, right-aligned caption sized to its text, at `left`; a caption that
// the platform's font makes wider than its place keeps its right end before
// the value column, as a right-aligned label keeps its right edge.
QLabel* MakeCaption(QWidget* parent, const QString& caption, int left, int top, int valueLeft) {
    QLabel* label = MakeValue(parent, left, top);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->setText(caption);
    label->adjustSize();
    if (left + label->width() > valueLeft) label->move(valueLeft - label->width(), top);
    return label;
}

void SetValue(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

}  // namespace

QString DialogNumber(const std::string& general) {
    QString text = QString::fromLatin1(general.c_str());
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

QString DialogNumber(double value) {
    return DialogNumber(quarvel::GeneralNumber(value));
}

EntryPropertiesDialog::EntryPropertiesDialog(QWidget* parent, quarvel::ManagerWindowModel& model)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      model_(model) {
    setObjectName("Form2");
    setFont(window_fit::WindowFont());
    setFixedSize(451, 221);
    setModal(true);

    titleCaption = MakeCaption(this, QStringLiteral("Title : "), 38, 16, 80);
    titleValue = MakeValue(this, 80, 16);
    countryCaption = MakeCaption(this, QStringLiteral("Country : "), 20, 32, 80);
    countryValue = MakeValue(this, 80, 32);
    townCaption = MakeCaption(this, QStringLiteral("Town : "), 32, 48, 80);
    townValue = MakeValue(this, 80, 48);
    nameCaption = MakeCaption(this, QStringLiteral("Name : "), 31, 64, 80);
    nameValue = MakeValue(this, 80, 64);
    facilityCaption = MakeCaption(this, QStringLiteral("Facility : "), 23, 80, 80);
    facilityValue = MakeValue(this, 80, 80);
    theatreCaption = MakeCaption(this, QStringLiteral("Theatre : "), 19, 96, 80);
    theatreValue = MakeValue(this, 80, 96);
    idCaption = MakeCaption(this, QStringLiteral("ID Code : "), 17, 112, 80);
    idValue = MakeValue(this, 80, 112);
    elevationCaption = MakeCaption(this, QStringLiteral("Elevation : "), 250, 64, 320);
    elevationValue = MakeValue(this, 320, 64);
    headingCaption = MakeCaption(this, QStringLiteral("Heading : "), 256, 80, 320);
    headingValue = MakeValue(this, 320, 80);
    latitudeCaption = MakeCaption(this, QStringLiteral("Latitude : "), 257, 96, 320);
    latitudeValue = MakeValue(this, 320, 96);
    longitudeCaption = MakeCaption(this, QStringLiteral("Longitude : "), 247, 112, 320);
    longitudeValue = MakeValue(this, 320, 112);
    catalogueFileCaption = MakeCaption(this, QStringLiteral("CFG File : "), 127, 136, 192);
    catalogueFileLabel = new ClickableLabel(this);
    catalogueFileLabel->setTextFormat(Qt::PlainText);
    catalogueFileLabel->move(192, 136);
    catalogueFileLabel->setCursor(Qt::WhatsThisCursor);
    catalogueFileLabel->setToolTip(
        QStringLiteral("Double-click filename to open and edit in notepad"));
    copyrightLabel = MakeValue(this, 8, 160);
    copyrightLabel->setGeometry(8, 160, 425, 17);
    copyrightLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    exportButton = new QPushButton(QStringLiteral("Export as single CFG"), this);
    exportButton->setGeometry(8, 184, 137, 25);
    okButton = new QPushButton(QStringLiteral("OK"), this);
    okButton->setGeometry(352, 184, 81, 25);
    okButton->setAutoDefault(false);
    exportButton->setAutoDefault(false);

    const struct {
        QWidget* widget;
        const char* name;
    } names[] = {{titleCaption, "Label1"},
                 {titleValue, "Label11"},
                 {countryCaption, "Label2"},
                 {countryValue, "Label12"},
                 {townCaption, "Label3"},
                 {townValue, "Label13"},
                 {nameCaption, "Label4"},
                 {nameValue, "Label14"},
                 {facilityCaption, "Label5"},
                 {facilityValue, "Label15"},
                 {theatreCaption, "Label6"},
                 {theatreValue, "Label16"},
                 {idCaption, "Label21"},
                 {idValue, "Label22"},
                 {elevationCaption, "Label9"},
                 {elevationValue, "Label19"},
                 {headingCaption, "Label10"},
                 {headingValue, "Label20"},
                 {latitudeCaption, "Label7"},
                 {latitudeValue, "Label17"},
                 {longitudeCaption, "Label8"},
                 {longitudeValue, "Label18"},
                 {catalogueFileCaption, "Label24"},
                 {catalogueFileLabel, "Label23"},
                 {copyrightLabel, "Label25"},
                 {exportButton, "Button2"},
                 {okButton, "Button1"}};
    for (const auto& n : names) n.widget->setObjectName(n.name);

    connect(okButton, &QPushButton::clicked, this, &EntryPropertiesDialog::onOkClicked);
    connect(exportButton, &QPushButton::clicked, this, &EntryPropertiesDialog::onExportClicked);
    connect(catalogueFileLabel, &ClickableLabel::doubleClicked, this,
            &EntryPropertiesDialog::onCatalogueFileDoubleClicked);
    window_fit::FitCaptions(this);
    hide();
}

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
    copyrightLabel->setText(FromCatalogue(p.copyright));
    QuickCombatSwitch = p.quickCombatSwitch;
}

void EntryPropertiesDialog::onOkClicked() {
    accept();
}

void EntryPropertiesDialog::onCatalogueFileDoubleClicked() {
    model_.OnPropertiesFileDoubleClicked();
}

void EntryPropertiesDialog::onExportClicked() {
    model_.OnPropertiesExport();
}
