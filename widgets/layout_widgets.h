// The Qt windows made from the layout tables of the core
// (core/window_layouts.h): one widget per row, at its place, with its
// caption, tool tip, name and state at start. A window keeps its typed
// pointers by looking its controls up by name.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "core/window_layouts.h"

class QLabel;

namespace layout_widgets {

// Makes the label of a row that reports clicks (layouts::kClickable): the
// window's own label class.
using LabelMaker = std::function<QLabel*(QWidget* parent)>;

// Makes every control of `layout` on `window`, in the table's order (which
// is the tab order), each in the panel that holds it: panels with a caption
// and labels as QLabel, panels that hold controls as QFrame, buttons as
// QPushButton, check boxes as QCheckBox, lists as QListWidget, text fields as
// QLineEdit. Labels show plain text. The signs are raised above their
// neighbours. Sets the window's object name and, where the table has one,
// its title.
void Build(QWidget* window, const layouts::WindowLayout& layout, const LabelMaker& makeClickable = {});

// The control of `row` on `window`, made by Build.
QWidget* Find(const QWidget* window, const layouts::Control& row);

// The control of this name on `window` as a T; a missing or other control is
// a fault of the window's making.
template <class T>
T* Control(const QWidget* window, const layouts::WindowLayout& layout, int id) {
    const layouts::Control* row = layout.Find(id);
    T* control = row ? qobject_cast<T*>(Find(window, *row)) : nullptr;
    Q_ASSERT(control != nullptr);
    return control;
}

QString Text(const char* text);

// What is wrong with the controls of `layout` on `window`, one line each: a
// row without its control, a caption that does not fit its row's control in
// the control's font ("Button1 "<<  Install  <<": 97x19 needed, 85x17 room").
QStringList Misfits(const QWidget* window, const layouts::WindowLayout& layout);

}  // namespace layout_widgets
