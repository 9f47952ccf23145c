/*
 * Shows the properties of one catalogue entry in a fixed-size modal dialog. The main window calls
 * ShowEntry before each exec; it stores a copy of the entry and fills the value labels from it.
 * The export button and a double-click on the file name then work from that copy and reach the
 * paths, the file opener and the message boxes through the owning main window, which must
 * therefore be a valid pointer.
 */
#include "tform2.h"

#include <QLocale>
#include <QPushButton>

#include "core/single_export.h"
#include "platform/paths.h"
#include "tform1.h"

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
    // For the title caption, left is 38 and the value column starts at 80, so up to 42 pixels fit.
    // A caption 50 pixels wide is moved to x 30 and so still ends at 80.
    if (left + label->width() > valueLeft) label->move(valueLeft - label->width(), top);
    return label;
}

// No layout manages these labels, so each one must be resized after a text change or a longer
// value would be cut off.
void SetValue(QLabel* label, const QString& text) {
    label->setText(text);
    label->adjustSize();
}

}  // namespace

// The number is formatted with a point first, which is then replaced by the decimal sign of the
// application's default locale; a text of 50.5 is shown as 50,5 where the comma is used.
QString DialogNumber(double value) {
    QString text = QString::fromLatin1(quarvel::GeneralNumber(value).c_str());
    return text.replace(QLatin1Char('.'), QLocale().decimalPoint());
}

TForm2::TForm2(TForm1* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      owner_(owner) {
    setObjectName("Form2");
    setFont(ManagerFont());
    setFixedSize(451, 221);
    setModal(true);

    Label1 = MakeCaption(this, QStringLiteral("Title : "), 38, 16, 80);
    Label11 = MakeValue(this, 80, 16);
    Label2 = MakeCaption(this, QStringLiteral("Country : "), 20, 32, 80);
    Label12 = MakeValue(this, 80, 32);
    Label3 = MakeCaption(this, QStringLiteral("Town : "), 32, 48, 80);
    Label13 = MakeValue(this, 80, 48);
    Label4 = MakeCaption(this, QStringLiteral("Name : "), 31, 64, 80);
    Label14 = MakeValue(this, 80, 64);
    Label5 = MakeCaption(this, QStringLiteral("Facility : "), 23, 80, 80);
    Label15 = MakeValue(this, 80, 80);
    Label6 = MakeCaption(this, QStringLiteral("Theatre : "), 19, 96, 80);
    Label16 = MakeValue(this, 80, 96);
    Label21 = MakeCaption(this, QStringLiteral("ID Code : "), 17, 112, 80);
    Label22 = MakeValue(this, 80, 112);
    Label9 = MakeCaption(this, QStringLiteral("Elevation : "), 250, 64, 320);
    Label19 = MakeValue(this, 320, 64);
    Label10 = MakeCaption(this, QStringLiteral("Heading : "), 256, 80, 320);
    Label20 = MakeValue(this, 320, 80);
    Label7 = MakeCaption(this, QStringLiteral("Latitude : "), 257, 96, 320);
    Label17 = MakeValue(this, 320, 96);
    Label8 = MakeCaption(this, QStringLiteral("Longitude : "), 247, 112, 320);
    Label18 = MakeValue(this, 320, 112);
    Label24 = MakeCaption(this, QStringLiteral("CFG File : "), 127, 136, 192);
    // Unlike the other values this is a TClickLabel, since a plain label has no double-click
    // signal. It therefore repeats the plain-text setting that MakeValue would have made.
    Label23 = new TClickLabel(this);
    Label23->setTextFormat(Qt::PlainText);
    Label23->move(192, 136);
    Label23->setCursor(Qt::WhatsThisCursor);
    Label23->setToolTip(QStringLiteral("Double-click filename to open and edit in notepad"));
    Label25 = MakeValue(this, 8, 160);
    // This line keeps a fixed width of 425 pixels so that its text can be centred across the
    // dialog.
    Label25->setGeometry(8, 160, 425, 17);
    Label25->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Button2 = new QPushButton(QStringLiteral("Export as single CFG"), this);
    Button2->setGeometry(8, 184, 137, 25);
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setGeometry(352, 184, 81, 25);
    // Push buttons in a dialog are auto-default unless told otherwise; switching that off for both
    // keeps Enter from choosing one of them as the default button.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    // Pairs each widget with its object name. The table copies the pointers, so it has to come
    // after all widgets have been created.
    const struct {
        QWidget* widget;
        const char* name;
    } names[] = {{Label1, "Label1"},   {Label11, "Label11"}, {Label2, "Label2"},
                 {Label12, "Label12"}, {Label3, "Label3"},   {Label13, "Label13"},
                 {Label4, "Label4"},   {Label14, "Label14"}, {Label5, "Label5"},
                 {Label15, "Label15"}, {Label6, "Label6"},   {Label16, "Label16"},
                 {Label21, "Label21"}, {Label22, "Label22"}, {Label9, "Label9"},
                 {Label19, "Label19"}, {Label10, "Label10"}, {Label20, "Label20"},
                 {Label7, "Label7"},   {Label17, "Label17"}, {Label8, "Label8"},
                 {Label18, "Label18"}, {Label24, "Label24"}, {Label23, "Label23"},
                 {Label25, "Label25"}, {Button2, "Button2"}, {Button1, "Button1"}};
    for (const auto& n : names) n.widget->setObjectName(n.name);

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm2::Button2Click);
    connect(Label23, &TClickLabel::doubleClicked, this, &TForm2::Label23DblClick);
    hide();
}

void TForm2::ShowEntry(const quarvel::TSceneryEntry& entry) {
    // The copy keeps the later handlers independent of the main window's table, and assigning it
    // again lets the same dialog serve one entry after another.
    shown_ = entry;
    Button2->setEnabled(entry.copyright == quarvel::kAutogeneratedCopyright);
    setWindowTitle(QStringLiteral("Properties of ") + FromCatalogue(entry.title));
    SetValue(Label23, FromCatalogue(entry.fileName));
    SetValue(Label11, FromCatalogue(entry.title));
    SetValue(Label12, FromCatalogue(entry.country));
    SetValue(Label13, FromCatalogue(entry.town));
    SetValue(Label14, FromCatalogue(entry.name));
    SetValue(Label15, FromCatalogue(entry.facility));
    SetValue(Label16, FromCatalogue(entry.theatre));
    SetValue(Label17, DialogNumber(entry.latitude));
    SetValue(Label18, DialogNumber(entry.longitude));
    SetValue(Label19, DialogNumber(entry.elevation));
    SetValue(Label20, DialogNumber(entry.heading));
    SetValue(Label22, FromCatalogue(entry.id));
    // Only the text is set here, not through SetValue: adjusting the size would shrink the label
    // to its text and lose the centring.
    Label25->setText(FromCatalogue(entry.copyright));
    // Kept apart from the stored entry; Button2Click writes it into the copy that it exports.
    QuickCombatSwitch = entry.quickCombat;
}

void TForm2::Button1Click() { accept(); }

void TForm2::Label23DblClick() {
    // The path is put together from the owner's game folder at the time of the double-click, with
    // the file name of the entry last shown.
    owner_->Opener().OpenInTextEditor(
        layer::platform::ResolvePath(owner_->GameFolder + "Quarvel\\" + shown_.fileName));
}

void TForm2::Button2Click() {
    // Works on a second copy, so the entry on display stays unchanged by the export.
    quarvel::TSceneryEntry exported = shown_;
    exported.quickCombat = QuickCombatSwitch;
    // A false result ends the handler without the confirmation. In both cases the dialog stays
    // open, because only the OK button's handler accepts it.
    if (!quarvel::ExportSingleEntry(owner_->Paths(), exported)) return;
    owner_->Messages().Show(MessageBoxes::Icon::Information, QStringLiteral("Quarvel"),
                            FromCatalogue(quarvel::ExportedMessage(exported.title)));
}
