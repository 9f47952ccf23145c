/*
 * Turns a table of control rows into the child widgets of a window. Build goes through the rows in
 * order, letting MakeWidget create each control and then giving it its name, place and state.
 * Those object names tie everything together: Find looks widgets up by them, both for parents
 * during Build and for the caption check in Misfits. Misfits therefore needs a window already
 * built from the same layout.
 */
#include "widgets/layout_widgets.h"

#include "widgets/window_fit.h"

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPushButton>

namespace layout_widgets {

namespace {

using layouts::Align;
using layouts::Kind;

QRect PlaceOf(const layouts::Control& row) {
    return QRect(row.place.x, row.place.y, row.place.w, row.place.h);
}

Qt::Alignment HorizontalAlignment(Align align) {
    return align == Align::Centre ? Qt::AlignHCenter : align == Align::Right ? Qt::AlignRight : Qt::AlignLeft;
}

// A panel with a lowered inner bevel of width 2.
void LowerBevel(QFrame* frame) {
    frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame->setLineWidth(2);
}

QLabel* MakeLabel(const layouts::Control& row, QWidget* parent, const LabelMaker& makeClickable) {
    // A clickable row gets its label from `makeClickable`; when no maker was given it falls back
    // to a plain QLabel.
    QLabel* label = row.Has(layouts::kClickable) && makeClickable ? makeClickable(parent) : new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // titles are never read as markup
    return label;
}

// Creates the control for one row without placing or naming it, which Build does afterwards. The
// widget belongs to `parent` through Qt's ownership.
QWidget* MakeWidget(const layouts::Control& row, QWidget* parent, const LabelMaker& makeClickable) {
    const QString caption = Text(row.caption);
    switch (row.kind) {
    case Kind::Panel: {
        // A panel without a caption needs no text, so a bare frame is enough; with a caption it is
        // a QLabel, which is a QFrame too and takes the same bevel.
        if (caption.isEmpty()) {
            auto* frame = new QFrame(parent);
            LowerBevel(frame);
            return frame;
        }
        auto* panel = new QLabel(caption, parent);
        panel->setAlignment(Qt::AlignCenter);
        LowerBevel(panel);
        return panel;
    }
    case Kind::Sign: {
        // Black, with lime-green bold text.
        auto* sign = new QLabel(caption, parent);
        sign->setAlignment(Qt::AlignCenter);
        // Without this the label would not paint its own background, and the black set in the
        // palette would not show.
        sign->setAutoFillBackground(true);
        QPalette pal = sign->palette();
        pal.setColor(QPalette::Window, Qt::black);
        pal.setColor(QPalette::WindowText, QColor(0, 255, 0));
        sign->setPalette(pal);
        QFont bold = sign->font();
        bold.setBold(true);
        sign->setFont(bold);
        return sign;
    }
    case Kind::Label: {
        QLabel* label = MakeLabel(row, parent, makeClickable);
        label->setText(caption);
        label->setAlignment(HorizontalAlignment(row.align) |
                            (row.Has(layouts::kMiddle) ? Qt::AlignVCenter : Qt::AlignTop));
        label->setWordWrap(row.Has(layouts::kWordWrap));
        return label;
    }
    case Kind::Caption:
    case Kind::Value:
        // Both come back without text: PlaceCaption fills in a caption, while a value stays empty
        // until the window sets it.
        return MakeLabel(row, parent, makeClickable);
    case Kind::Button:
        return new QPushButton(caption, parent);
    case Kind::CheckBox: {
        auto* box = new QCheckBox(caption, parent);
        box->setChecked(row.Has(layouts::kChecked));
        return box;
    }
    case Kind::List: {
        auto* list = new QListWidget(parent);
        if (row.Has(layouts::kMultiSelect)) list->setSelectionMode(QAbstractItemView::ExtendedSelection);
        return list;
    }
    case Kind::Edit:
        return new QLineEdit(caption, parent);
    }
    return nullptr;
}

// A field name: bold, right-aligned, sized to its text; a name that the
// platform's font makes wider than its place keeps its right end before the
// value column, as a right-aligned label keeps its right edge.
void PlaceCaption(QLabel* label, const layouts::Control& row) {
    // The font has to be set before adjustSize, since bold text is wider and the width decides the
    // final position.
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    label->setAlignment(Qt::AlignRight | Qt::AlignTop);
    label->move(row.place.x, row.place.y);
    label->setText(Text(row.caption));
    label->adjustSize();
    // With x 20 and w 80 the value column starts at 100. A label 95 wide would end at 115, so it
    // moves left to x 5 and ends at 100.
    const int valueLeft = row.place.x + row.place.w;
    if (row.place.x + label->width() > valueLeft) label->move(valueLeft - label->width(), row.place.y);
}

}  // namespace

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

void Build(QWidget* window, const layouts::WindowLayout& layout, const LabelMaker& makeClickable) {
    window->setObjectName(QLatin1String(layout.name));
    // The strings of a layout are dereferenced without a null test, so an absent title, parent or
    // tool tip must be "" and not a null pointer.
    if (*layout.title != '\0') window->setWindowTitle(Text(layout.title));
    for (const layouts::Control& row : layout.controls) {
        QWidget* parent = window;
        if (*row.parent != '\0') {
            const layouts::Control* holder = layout.Find(row.parent);
            // The parent is looked up among the widgets made so far, so a holder's row must come
            // before the rows placed in it. A child's place is relative to that holder.
            parent = holder ? Find(window, *holder) : nullptr;
            Q_ASSERT(parent != nullptr);
        }
        QWidget* w = MakeWidget(row, parent, makeClickable);
        w->setObjectName(QLatin1String(row.name));
        if (row.kind == Kind::Caption) {
            PlaceCaption(static_cast<QLabel*>(w), row);
        } else if (row.kind == Kind::Value) {
            w->move(row.place.x, row.place.y);  // sized to the text it shows
        } else {
            w->setGeometry(PlaceOf(row));
        }
        if (*row.toolTip != '\0') w->setToolTip(Text(row.toolTip));
        if (row.Has(layouts::kDisabled)) w->setEnabled(false);
        if (row.Has(layouts::kHidden)) w->hide();
    }
    // Signs are raised only after every row is built, because a sibling created later lies above
    // the earlier ones and would cover them.
    for (const layouts::Control& row : layout.controls)
        if (row.kind == Kind::Sign) Find(window, row)->raise();
}

// Returns one text for each control that is missing and for each overflow reported for a caption;
// an empty list means that none was found.
QStringList Misfits(const QWidget* window, const layouts::WindowLayout& layout) {
    QStringList faults;
    for (const layouts::Control& row : layout.controls) {
        const QWidget* w = Find(window, row);
        if (w == nullptr) {
            faults << QStringLiteral("%1: no control").arg(QLatin1String(row.name));
            continue;
        }
        for (const window_fit::Overflow& o : window_fit::CaptionOverflow(w, Text(row.caption)))
            faults << window_fit::Describe(o);
    }
    return faults;
}

// The search goes through all levels, so controls inside panels are found too. Row names must be
// unique within the window, or a row could get another row's widget. Gives null when no widget has
// the name.
QWidget* Find(const QWidget* window, const layouts::Control& row) {
    return window->findChild<QWidget*>(QLatin1String(row.name));
}

}  // namespace layout_widgets
