// The windows keep the fixed layout they were designed with for an 8 point
// "MS Sans Serif" (11 pixels). Where that font is missing, the platform's font
// stands in at the same pixel size; it is usually wider, so the whole layout
// is scaled by one factor, chosen from the font's own metrics, until every
// caption fits its control. With the real font the factor is 1 and every
// control keeps its exact place.
#pragma once

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>
#include <vector>

class QLabel;
class QWidget;

namespace window_fit {

// "MS Sans Serif" 11 pixels (not scaled with the screen's text size); where it
// is missing, the platform's UI font at the same pixel size.
QFont WindowFont();

// A caption that does not fit: the room its control gives the text, and the
// size the text needs in the control's font.
struct Overflow {
    const QWidget* widget;
    QString text;
    QSize room;
    QSize needed;
};

// The caption of `widget` (a label, button or check box with text) when it
// does not fit its control; nothing for other widgets and captions that fit.
std::vector<Overflow> CaptionOverflow(const QWidget* widget);
// The same for `text` in place of the caption `widget` shows now.
std::vector<Overflow> CaptionOverflow(const QWidget* widget, const QString& text);

// "Button1 "<<  Install  <<": 97x19 needed, 85x17 room", for messages.
QString Describe(const Overflow& overflow);

// Every caption of `window` and its descendants, shown or hidden, that does
// not fit its control.
std::vector<Overflow> Overflows(const QWidget* window);

// Scales the geometry of `window` (its fixed size) and of every descendant by
// the smallest factor (1 or more, in steps of 1/20, at most 2) at which every
// caption fits, and returns the factor. Edges are rounded to pixels, so
// neighbours stay neighbours; a fixed-size window stays fixed.
// `later` are captions the window's labels show later (a count, a message),
// which must fit as well.
struct LaterCaption {
    QLabel* label;
    QString text;
};
double FitCaptions(QWidget* window, const std::vector<LaterCaption>& later = {});

// A rectangle of the design scaled by `factor` as FitCaptions scales it.
QRect Scaled(const QRect& design, double factor);

// The factor FitCaptions chose for `window` (1 before it ran).
double LayoutScale(const QWidget* window);

}  // namespace window_fit
