/*
 * Measures the captions of labels and buttons against the room their controls give them, and
 * enlarges a window's whole layout until they fit. FitCaptions records the design rectangles, sets
 * every trial size from them through Scaled, and asks Overflows, which goes through the window and
 * its descendants with CaptionOverflow. The measuring uses each control's present font and style,
 * so both must be in place before FitCaptions runs. The chosen factor stays on the window as a
 * dynamic property, from which LayoutScale reads it back.
 */
#include "widgets/window_fit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWidget>

#include <climits>
#include <cmath>

namespace window_fit {

namespace {

constexpr const char* kScaleProperty = "layoutScale";

// A wrapping label is measured at the width of its room with practically unlimited height, so too
// much text shows up as excess height. Without wrapping, a long text shows up as excess width.
QSize LabelNeeds(const QLabel* label, const QRect& room, const QString& text) {
    const QFontMetrics fm(label->font());
    const int flags = static_cast<int>(label->alignment()) |
                      (label->wordWrap() ? Qt::TextWordWrap : 0) | Qt::TextExpandTabs;
    if (label->wordWrap())
        return fm.boundingRect(QRect(0, 0, room.width(), INT_MAX / 2), flags, text).size();
    return fm.size(Qt::TextExpandTabs, text);
}

// The rectangle a button's style leaves for its caption.
QRect ButtonRoom(const QAbstractButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    QStyle::SubElement element = QStyle::SE_PushButtonContents;
    if (qobject_cast<const QCheckBox*>(button)) element = QStyle::SE_CheckBoxContents;
    if (qobject_cast<const QRadioButton*>(button)) element = QStyle::SE_RadioButtonContents;
    QRect room = button->style()->subElementRect(element, &option, button);
    if (element == QStyle::SE_PushButtonContents) {
        // The push button's own frame margins lie inside its contents.
        const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, &option, button);
        room.adjust(margin / 2, 0, -margin / 2, 0);
    }
    return room;
}

std::vector<QWidget*> SelfAndDescendants(QWidget* window) {
    std::vector<QWidget*> all{window};
    for (QWidget* w : window->findChildren<QWidget*>()) all.push_back(w);
    return all;
}

}  // namespace

// QFontInfo tells which font was really matched, so another family there means the wanted one is
// missing. The system font brings its own size, hence the second setPixelSize.
QFont WindowFont() {
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    if (QFontInfo(font).family() != QLatin1String("MS Sans Serif")) {
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPixelSize(11);
    }
    return font;
}

std::vector<Overflow> CaptionOverflow(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) return CaptionOverflow(widget, label->text());
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return CaptionOverflow(widget, button->text());
    return {};
}

std::vector<Overflow> CaptionOverflow(const QWidget* widget, const QString& text) {
    QRect room;
    QSize needed;
    if (text.isEmpty()) return {};
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        const int margin = label->margin();
        room = label->contentsRect().adjusted(margin, margin, -margin, -margin);
        needed = LabelNeeds(label, room, text);
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        room = ButtonRoom(button);
        needed = QFontMetrics(button->font()).size(Qt::TextShowMnemonic, text);
    } else {
        return {};
    }
    // Both directions must fit, and an exact fit counts: 85x17 needed in 85x17 of room is no
    // overflow.
    if (needed.width() <= room.width() && needed.height() <= room.height()) return {};
    return {Overflow{widget, text, room.size(), needed}};
}

QString Describe(const Overflow& o) {
    return QStringLiteral("%1 \"%2\": %3x%4 needed, %5x%6 room")
        .arg(o.widget->objectName(), o.text)
        .arg(o.needed.width())
        .arg(o.needed.height())
        .arg(o.room.width())
        .arg(o.room.height());
}

std::vector<Overflow> Overflows(const QWidget* window) {
    std::vector<Overflow> all;
    for (QWidget* w : SelfAndDescendants(const_cast<QWidget*>(window))) {
        for (Overflow& o : CaptionOverflow(w)) all.push_back(std::move(o));
    }
    return all;
}

// Rounds the far edges as positions and takes the size as their difference, so controls that touch
// go on touching. At 1.5, a control at 3 with width 3 gets left 5 and right 9, so width 4; its
// neighbour at 6 starts at 9.
QRect Scaled(const QRect& design, double factor) {
    auto edge = [factor](int v) { return static_cast<int>(std::lround(v * factor)); };
    const int left = edge(design.left()), top = edge(design.top());
    return QRect(left, top, edge(design.left() + design.width()) - left,
                 edge(design.top() + design.height()) - top);
}

double FitCaptions(QWidget* window, const std::vector<LaterCaption>& later) {
    // The design geometry, from which every trial scales afresh.
    QHash<QWidget*, QRect> design;
    // The window's own size is handled below. Nested windows are left out, because their geometry
    // is in screen coordinates and not in the layout's.
    for (QWidget* w : SelfAndDescendants(window))
        if (w != window && !w->isWindow()) design.insert(w, w->geometry());
    const QSize designSize = window->size();
    const bool fixed = window->minimumSize() == window->maximumSize();
    double factor = 1.0;
    // Step 0 tries factor 1, so a layout that fits keeps its places; step 3 tries 1.15. After step
    // 20 the factor stays at 2, even when a caption still overflows.
    for (int step = 0; step <= 20; ++step) {
        factor = 1.0 + step / 20.0;
        for (auto it = design.cbegin(); it != design.cend(); ++it)
            it.key()->setGeometry(Scaled(it.value(), factor));
        const QSize size = Scaled(QRect(QPoint(0, 0), designSize), factor).size();
        // Equal minimum and maximum sizes would hold back a plain resize, so the fixed size itself
        // is moved.
        if (fixed) {
            window->setFixedSize(size);
        } else {
            window->resize(size);
        }
        bool fits = Overflows(window).empty();
        for (const LaterCaption& c : later) {
            if (!fits) break;
            // The later text stands in the label just for the measurement; the present one is put
            // back before the next caption is tried.
            const QString shown = c.label->text();
            c.label->setText(c.text);
            fits = CaptionOverflow(c.label).empty();
            c.label->setText(shown);
        }
        if (fits) break;
    }
    window->setProperty(kScaleProperty, factor);
    return factor;
}

double LayoutScale(const QWidget* window) {
    const QVariant v = window->property(kScaleProperty);
    return v.isValid() ? v.toDouble() : 1.0;
}

}  // namespace window_fit
