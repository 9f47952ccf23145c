// The layouts of the windows: one table per window, one row per control, with
// its kind, the panel that holds it, its place, caption, tool tip, name and
// state at start. The Qt windows and the native Win32 windows both make their
// controls from these rows, and both front ends' caption tests walk them, so a
// control is described once for both.
#pragma once

#include <span>
#include <string_view>

namespace layouts {

enum class Kind {
    Panel,     // a lowered bevel of width 2, caption centred; may hold controls
    Sign,      // a black panel with bold lime-green text, several lines
    Label,     // a static text
    Caption,   // a bold field name, right-aligned, as wide as its text, ending before its value
    Value,     // a field's value, as wide as its text
    Button,    // a push button
    CheckBox,  // a check box
    List,      // a list box
    Edit,      // a one-line text field
};

enum class Align { Left, Centre, Right };

// A rectangle of the window descriptions, within the control that holds it:
// left, top, width, height. A caption's width reaches to its value's left edge.
struct Place {
    int x, y, w, h;
};

// States at start and small traits of a control, or-ed together.
enum Flags : unsigned {
    kNoFlags = 0,
    kDisabled = 1u << 0,
    kHidden = 1u << 1,
    kChecked = 1u << 2,
    kClickable = 1u << 3,    // a label that reports clicks and double clicks
    kMiddle = 1u << 4,       // a label's text centred from top to bottom
    kWordWrap = 1u << 5,     // a label's text on several lines
    kMultiSelect = 1u << 6,  // a list of several selectable items (Ctrl and Shift)
};

struct Control {
    int id;            // the row's identifier; the native window's command identifier
    Kind kind;
    const char* name;  // the control's name in the window description (objectName)
    const char* parent;  // the name of the panel that holds it; empty: the window
    Place place;
    const char* caption;
    const char* toolTip;
    Align align;
    unsigned flags;

    bool Has(Flags flag) const { return (flags & flag) != 0; }
};

struct WindowLayout {
    const char* name;   // the window's object name
    const char* title;  // its caption; empty where the window sets it when shown
    int width, height;  // the client area
    std::span<const Control> controls;  // in creation order (the tab order)

    // The row of this name or identifier; nullptr when none.
    const Control* Find(std::string_view controlName) const;
    const Control* Find(int id) const;
};

// Quarvel's main window. Row identifiers: the native window's command
// identifiers of its controls.
namespace manager_window {
enum Id : int {
    kStatusPanel = 100,      // Panel1
    kFilterLabel,            // FilterLabel
    kFilterField,            // Filter
    kListsPanel,             // Panel2
    kInstalledLabel,         // Label1
    kNotInstalledLabel,      // Label2
    kInstalledList,          // ListBox1
    kNotInstalledList,       // ListBox2
    kInstallButton,          // Button1
    kRemoveButton,           // Button2
    kSelectAllInstalled,     // Button5
    kSelectAllNotInstalled,  // Button6
    kDefaultTargetsBox,      // CheckBox4
    kDefaultAirbasesBox,     // CheckBox1
    kLargeCollectionsBox,    // CheckBox3
    kQuickCheckBox,          // CheckBox2
    kDefaultModeHint,        // Label3
    kDisabledSign,           // Panel4
    kProcessingSign,         // Panel3
    kRefreshButton,          // Button7
    kUndoButton,             // Undo
    kHelpButton,             // help
    kExitButton,             // Button3
    kSetLabel,               // SetLabel
    kPackagesButton,         // PackagesButton
    kSetsButton,             // SetsButton
    kMapButton,              // mapButton
};
}  // namespace manager_window
extern const WindowLayout kManagerWindow;

// Quarvel's entry properties dialog; the title names the entry shown.
namespace properties_dialog {
enum Id : int {
    kExportButton = 1,  // Button2
    kOkButton,          // Button1
    kFileLabel,         // Label23
    kTitleCaption,
    kTitleValue,
    kCountryCaption,
    kCountryValue,
    kTownCaption,
    kTownValue,
    kNameCaption,
    kNameValue,
    kFacilityCaption,
    kFacilityValue,
    kTheatreCaption,
    kTheatreValue,
    kIdCaption,
    kIdValue,
    kElevationCaption,
    kElevationValue,
    kHeadingCaption,
    kHeadingValue,
    kLatitudeCaption,
    kLatitudeValue,
    kLongitudeCaption,
    kLongitudeValue,
    kFileCaption,
    kCopyrightLabel,
};
}  // namespace properties_dialog
extern const WindowLayout kPropertiesDialog;

// Trellick's checker window.
namespace checker_window {
enum Id : int { kIntro = 1, kFoundList, kStatus, kProblemList, kCheck, kDelete, kRename, kExit };
}  // namespace checker_window
extern const WindowLayout kCheckerWindow;

// Every window's layout, for the tests that walk them all.
std::span<const WindowLayout* const> AllWindows();

}  // namespace layouts
