/*
 * Holds the fixed geometry, texts and starting states of three windows as constant tables, and
 * offers linear lookup over them. Each table is a plain array in creation order, and a
 * WindowLayout wraps it in a span together with the window's name, title and client size, so the
 * rows are never copied. A control refers to its panel by name, not by pointer, and its place is
 * then measured from that panel's corner. Callers reach a single row through the two Find
 * overloads, or walk every window through AllWindows.
 */
#include "core/window_layouts.h"

#include "core/entry_filter.h"
#include "core/manager_window_model.h"

namespace layouts {

// Scans in table order and returns the first row whose name matches exactly, case included. Names
// are unique only within one window: "Button1" is the Install button in the main window, OK in the
// properties dialog and Delete in the checker, so the search must start from the right layout.
const Control* WindowLayout::Find(std::string_view controlName) const {
    // The loop variable is a reference on purpose: with a copy, the returned address would point
    // at a local that is gone after the return. As it is, the pointer leads into the static table
    // and stays valid for the whole run.
    for (const Control& c : controls)
        if (controlName == c.name) return &c;
    // An unknown name is an ordinary result here, so callers have to test the pointer before they
    // use it.
    return nullptr;
}

// Identifiers are searched for, not used as indexes, because row order and enum order differ. In
// the main window kMapButton is 126 but its row stands before kExitButton, which is 122.
// Identifiers also repeat between windows: 1 is kExportButton in the properties dialog and kIntro
// in the checker.
const Control* WindowLayout::Find(int id) const {
    for (const Control& c : controls)
        if (c.id == id) return &c;
    return nullptr;
}

namespace {

// Shared by the two "Include default" check boxes, so an edit here changes the tool tip of both.
constexpr const char* kDefaultsHint = "Include all airbases  found in the GSL";

// The main window: the status line, the Find row, the lists' panel with what
// it holds, the bottom row of buttons. The two signs lie over Install and
// Remove, the busy sign above the other.
const Control kManagerControls[] = {
    {manager_window::kStatusPanel, Kind::Panel, "Panel1", "", {0, 0, 636, 41}, "...", "", Align::Centre, kNoFlags},
    {manager_window::kFilterLabel, Kind::Label, "FilterLabel", "", {8, 45, 41, 21}, "Find:", "", Align::Right,
     kMiddle},
    {manager_window::kFilterField, Kind::Edit, "Filter", "", {56, 45, 569, 21}, "", quarvel::kFilterToolTip,
     Align::Left, kNoFlags},
    {manager_window::kListsPanel, Kind::Panel, "Panel2", "", {0, 69, 636, 360}, "", "", Align::Centre, kNoFlags},
    {manager_window::kInstalledLabel, Kind::Label, "Label1", "Panel2", {8, 8, 241, 17}, "Currently installed", "",
     Align::Centre, kClickable},
    {manager_window::kNotInstalledLabel, Kind::Label, "Label2", "Panel2", {392, 8, 233, 17},
     "Currently not installed", "", Align::Centre, kNoFlags},
    {manager_window::kInstalledList, Kind::List, "ListBox1", "Panel2", {8, 23, 241, 298}, "", "", Align::Left,
     kMultiSelect},
    {manager_window::kNotInstalledList, Kind::List, "ListBox2", "Panel2", {392, 23, 233, 298}, "", "",
     Align::Left, kMultiSelect},
    {manager_window::kInstallButton, Kind::Button, "Button1", "Panel2", {272, 31, 97, 25}, "<<  Install  <<",
     "Insert the data into the CFS3 Global Layer", Align::Centre, kDisabled},
    {manager_window::kRemoveButton, Kind::Button, "Button2", "Panel2", {272, 63, 97, 25}, ">>Remove >>",
     "Remove the data from the CFS3 Global Layer", Align::Centre, kDisabled},
    {manager_window::kSelectAllInstalled, Kind::Button, "Button5", "Panel2", {8, 326, 113, 25}, "Select All", "",
     Align::Centre, kNoFlags},
    {manager_window::kSelectAllNotInstalled, Kind::Button, "Button6", "Panel2", {512, 326, 113, 25},
     "Select All", "", Align::Centre, kNoFlags},
    {manager_window::kDefaultTargetsBox, Kind::CheckBox, "CheckBox4", "Panel2", {252, 106, 137, 25},
     "Include default targets", kDefaultsHint, Align::Left, kNoFlags},
    {manager_window::kDefaultAirbasesBox, Kind::CheckBox, "CheckBox1", "Panel2", {252, 126, 137, 25},
     "Include default airbases", kDefaultsHint, Align::Left, kNoFlags},
    {manager_window::kLargeCollectionsBox, Kind::CheckBox, "CheckBox3", "Panel2", {252, 150, 137, 17},
     "Include large collections", "Include or exclude CFG files containing more than 10  bases", Align::Left,
     kChecked},
    {manager_window::kQuickCheckBox, Kind::CheckBox, "CheckBox2", "Panel2", {252, 168, 121, 23},
     "Quick GSL Check", "Switch between \"Quick\" and \"Full\" checking of the GSL", Align::Left, kChecked},
    {manager_window::kDefaultModeHint, Kind::Label, "Label3", "Panel2", {256, 216, 129, 89},
     "To select a default airbase for editing or uninstalling double click on it  and use the \"Export\" "
     "option so it will will be available when you return to  normal mode",
     "", Align::Left, kWordWrap | kHidden},
    {manager_window::kDisabledSign, Kind::Sign, "Panel4", "Panel2", {248, 24, 145, 65}, "Install/remove disabled",
     "", Align::Centre, kHidden},
    {manager_window::kProcessingSign, Kind::Sign, "Panel3", "Panel2", {248, 24, 145, 65}, quarvel::kProcessingText,
     "", Align::Centre, kHidden},
    // The sets row between the two Select All buttons: what the installed
    // addon entries are in terms of the saved sets, the packages and the
    // Sets menu.
    {manager_window::kSetLabel, Kind::Label, "SetLabel", "Panel2", {128, 330, 129, 17}, "No saved set", "",
     Align::Right, kMiddle},
    {manager_window::kPackagesButton, Kind::Button, "PackagesButton", "Panel2", {264, 326, 121, 25},
     "Packages...", "Add an addon package (an archive or a folder; or drop one onto the window), or remove one",
     Align::Centre, kNoFlags},
    {manager_window::kSetsButton, Kind::Button, "SetsButton", "Panel2", {392, 326, 113, 25}, "Sets...",
     "Save the installed addon entries as a set, apply a saved set or delete one", Align::Centre, kNoFlags},
    {manager_window::kRefreshButton, Kind::Button, "Button7", "", {8, 436, 97, 25}, "Refresh", "", Align::Centre,
     kNoFlags},
    {manager_window::kUndoButton, Kind::Button, "Undo", "", {128, 436, 121, 25}, "Undo last change", "",
     Align::Centre, kDisabled},
    {manager_window::kHelpButton, Kind::Button, "help", "", {272, 436, 105, 25}, "Help", "", Align::Centre,
     kNoFlags},
    {manager_window::kMapButton, Kind::Button, "mapButton", "", {400, 436, 97, 25}, "Map",
     "Show the layer's airbases on a map (Ctrl+M)", Align::Centre, kNoFlags},
    {manager_window::kExitButton, Kind::Button, "Button3", "", {536, 436, 89, 25}, "Exit", "", Align::Centre,
     kNoFlags},
};

// A field name and its value, the name ending at the value's left edge.
constexpr Control FieldCaption(int id, const char* name, const char* caption, int left, int top, int valueLeft) {
    // The width is derived so that the caption's right edge always meets the value: "Title : "
    // starts at 38 with its value at 80, which gives a width of 42. With right alignment the text
    // ends at that edge. A valueLeft smaller than left would give a negative width.
    return {id, Kind::Caption, name, "", {left, top, valueLeft - left, 13}, caption, "", Align::Right, kNoFlags};
}
// Called with the same top as the matching FieldCaption, and with a left equal to that caption's
// valueLeft; the two calls state the number separately, so moving a column means changing both.
constexpr Control FieldValue(int id, const char* name, int left, int top) {
    // The width of 0 is a placeholder, since a value is as wide as its text and the text is not
    // known until an entry is shown. Code that draws from these rows must not take it as the final
    // width.
    return {id, Kind::Value, name, "", {left, top, 0, 13}, "", "", Align::Left, kNoFlags};
}

// Two columns of fields, with values starting at 80 and at 320, in rows 16 apart and 13 high,
// which leaves a gap of 3. The CFG file value is written out in full instead of through FieldValue
// because it needs a tool tip and kClickable. Export precedes OK in the table, so it also comes
// first in the tab order.
const Control kPropertiesControls[] = {
    FieldCaption(properties_dialog::kTitleCaption, "Label1", "Title : ", 38, 16, 80),
    FieldValue(properties_dialog::kTitleValue, "Label11", 80, 16),
    FieldCaption(properties_dialog::kCountryCaption, "Label2", "Country : ", 20, 32, 80),
    FieldValue(properties_dialog::kCountryValue, "Label12", 80, 32),
    FieldCaption(properties_dialog::kTownCaption, "Label3", "Town : ", 32, 48, 80),
    FieldValue(properties_dialog::kTownValue, "Label13", 80, 48),
    FieldCaption(properties_dialog::kNameCaption, "Label4", "Name : ", 31, 64, 80),
    FieldValue(properties_dialog::kNameValue, "Label14", 80, 64),
    FieldCaption(properties_dialog::kFacilityCaption, "Label5", "Facility : ", 23, 80, 80),
    FieldValue(properties_dialog::kFacilityValue, "Label15", 80, 80),
    FieldCaption(properties_dialog::kTheatreCaption, "Label6", "Theatre : ", 19, 96, 80),
    FieldValue(properties_dialog::kTheatreValue, "Label16", 80, 96),
    FieldCaption(properties_dialog::kIdCaption, "Label21", "ID Code : ", 17, 112, 80),
    FieldValue(properties_dialog::kIdValue, "Label22", 80, 112),
    FieldCaption(properties_dialog::kElevationCaption, "Label9", "Elevation : ", 250, 64, 320),
    FieldValue(properties_dialog::kElevationValue, "Label19", 320, 64),
    FieldCaption(properties_dialog::kHeadingCaption, "Label10", "Heading : ", 256, 80, 320),
    FieldValue(properties_dialog::kHeadingValue, "Label20", 320, 80),
    FieldCaption(properties_dialog::kLatitudeCaption, "Label7", "Latitude : ", 257, 96, 320),
    FieldValue(properties_dialog::kLatitudeValue, "Label17", 320, 96),
    FieldCaption(properties_dialog::kLongitudeCaption, "Label8", "Longitude : ", 247, 112, 320),
    FieldValue(properties_dialog::kLongitudeValue, "Label18", 320, 112),
    FieldCaption(properties_dialog::kFileCaption, "Label24", "CFG File : ", 127, 136, 192),
    {properties_dialog::kFileLabel, Kind::Value, "Label23", "", {192, 136, 0, 13}, "",
     "Double-click filename to open and edit in notepad", Align::Left, kClickable},
    {properties_dialog::kCopyrightLabel, Kind::Label, "Label25", "", {8, 160, 425, 17}, "", "", Align::Centre,
     kNoFlags},
    {properties_dialog::kExportButton, Kind::Button, "Button2", "", {8, 184, 137, 25}, "Export as single CFG", "",
     Align::Centre, kNoFlags},
    {properties_dialog::kOkButton, Kind::Button, "Button1", "", {352, 184, 81, 25}, "OK", "", Align::Centre,
     kNoFlags},
};

// The checker window, its rows in the tab order: Exit, the upper list, Check,
// the lower list, Delete, Rename; the two texts after them.
const Control kCheckerControls[] = {
    {checker_window::kExit, Kind::Button, "Button2", "", {400, 248, 105, 25}, "Exit", "", Align::Centre, kNoFlags},
    {checker_window::kFoundList, Kind::List, "ListBox1", "", {8, 56, 497, 73}, "", "", Align::Left, kNoFlags},
    {checker_window::kCheck, Kind::Button, "check", "", {8, 248, 113, 25}, "Check", "", Align::Centre, kNoFlags},
    {checker_window::kProblemList, Kind::List, "ListBox2", "", {8, 160, 497, 73}, "", "", Align::Left, kNoFlags},
    {checker_window::kDelete, Kind::Button, "Button1", "", {136, 248, 105, 25}, "Delete", "", Align::Centre,
     kDisabled},
    {checker_window::kRename, Kind::Button, "Button3", "", {272, 248, 105, 25}, "Rename", "", Align::Centre,
     kDisabled},
    {checker_window::kIntro, Kind::Label, "Label1", "", {8, 8, 497, 33},
     "This program will check the CFS3 folder structure for possible problem files that may cause addon "
     "scenery errors. Click the \"Check\" button to scan for problem files and these will appear in  the "
     "lower list",
     "", Align::Left, kWordWrap},
    {checker_window::kStatus, Kind::Label, "Label2", "", {8, 136, 497, 17}, "...", "", Align::Centre, kNoFlags},
};

}  // namespace

// The tables carry internal linkage, but this object is visible to other sources because the
// header declares it extern first. Child places are relative: Install has y 31 inside Panel2,
// which starts at 69, so it appears at 100 in the window. The panel ends at 429 and the bottom
// buttons run from 436 to 461, within the height of 466. Panel2's row stands before the rows that
// name it as parent, so a reader going in order meets the panel first.
const WindowLayout kManagerWindow{"Form1", "CFS3 Addon Quarvel", 636, 466, kManagerControls};
// The lowest controls end at 184 + 25 = 209 and the rightmost at 352 + 81 = 433, so both fit the
// client area; a row added below the buttons needs a greater height here.
const WindowLayout kPropertiesDialog{"Form2", "", 451, 221, kPropertiesControls};
// This window shares the object name "Form1" with the main window, so that name cannot tell the
// layouts apart. The lists reach to 8 + 497 = 505 of the 514 width.
const WindowLayout kCheckerWindow{"Form1", "Trellick CFS3", 514, 283, kCheckerControls};

// The order is main window, properties dialog, checker. A new layout is not picked up by itself:
// it has to be added to the array below, or walks over all windows will miss it.
std::span<const WindowLayout* const> AllWindows() {
    // The array is static because the returned span only refers to it; a plain local would leave
    // the caller with a dangling view. It stores addresses, so the layouts themselves are not
    // copied.
    static const WindowLayout* const windows[] = {&kManagerWindow, &kPropertiesDialog, &kCheckerWindow};
    return windows;
}

}  // namespace layouts
