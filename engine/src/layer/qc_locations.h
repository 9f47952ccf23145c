// The quick-combat location list (qclocations.xml): airbases grouped by
// country and city:
//   <Locations> <Country Name=".."> <City Name=".."> <Airbase ID=".." .../>
// The list is edited as XML on element boundaries: whole elements (with
// their lines, where they stand alone on them) are added and dropped, and
// every other byte stays as it was, so elements that share a line keep their
// places. Element and Name attribute names match without regard to case; an
// Airbase belongs to an ID when its ID attribute equals the ID. Values are
// written XML-escaped and names compared in their escaped form; every line of
// a list that is written ends in CR LF. A list that is not
// well-formed, or whose block to extend is an empty element (<City .../>), is
// refused with its line named, and an edit that would not read back as
// well-formed XML is never written.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "layer/status.h"
#include "layer/xml_layout.h"

namespace layer {

// Degrees, minutes and seconds of an angle, as the list and the layer index write them.
std::string HemisphereNS(double x);
std::string HemisphereEW(double x);
std::int64_t WholeDegrees(double x);
std::int64_t WholeMinutes(double x);
double Seconds(double x);
// "N49*0'34.9200": the hemisphere, whole degrees, "*", whole minutes, "'", seconds.
std::string DmsLatitude(double lat);
std::string DmsLongitude(double lon);

// & < > and " as XML entities.
std::string XmlEscape(std::string_view text);

// The ID attribute of an Airbase line, as written in the file (escaped);
// nothing for any other line.
std::optional<std::string> AirbaseId(std::string_view line);

// The Airbase line (without its line end) for these values.
std::string AirbaseLine(std::string_view id, std::string_view terrain, double lat, double lon);

// The edits on the list's text in memory: Ok with `list` edited (or left as
// it is where nothing changes), or why the list cannot be edited (then
// `list` is unchanged).
Status AddQCLocationText(std::string& list, std::string_view country, std::string_view town,
                         std::string_view id, std::string_view terrain, double lat, double lon);
Status RemoveQCLocationText(std::string& list, std::string_view town, std::string_view id);
Status RemoveQCCountryText(std::string& list, std::string_view country);
// Drops every Airbase element of the ID, in any city or outside one, and
// each city this leaves empty.
Status RemoveQCAirbaseText(std::string& list, std::string_view id);

// The parse of a list kept from one edit to the next: the parse that checks
// an edit's result is the next edit's parse of the list.
class QuickCombatParse {
public:
    // Parses `list` unless the kept parse is of it.
    Status Of(const std::string& list);
    const XmlLayout& Layout() const { return layout_; }
    // `list` took the edited text `checked` was parsed of.
    void Take(XmlLayout&& checked, const std::string& list);
    void Forget() { kept_ = false; }

private:
    XmlLayout layout_;
    bool kept_ = false;
};

// The list of a transaction: the four edits above on its text, one after
// another, each parsing the list once.
//
// Additions into blocks the list has (or that earlier additions made) are
// held back and written into the text together, in one pass, when the text
// is asked for or another edit comes: a batch of N additions costs N plus
// the list's size, and leaves the bytes the additions one after another
// leave. Any other addition writes what is held back first.
class QuickCombatEdit {
public:
    explicit QuickCombatEdit(std::string text);
    QuickCombatEdit(QuickCombatEdit&&) noexcept;
    QuickCombatEdit& operator=(QuickCombatEdit&&) noexcept;
    ~QuickCombatEdit();
    const std::string& Text() const;
    Status Add(std::string_view country, std::string_view town, std::string_view id,
               std::string_view terrain, double lat, double lon);
    Status RemoveLocation(std::string_view town, std::string_view id);
    Status RemoveCountry(std::string_view country);
    Status RemoveAirbase(std::string_view id);
    // The number of the ID's Airbase lines in the text (lines whose Airbase
    // element's ID attribute is the escaped ID), from a count kept by the edits.
    int AirbaseLines(std::string_view id) const;

private:
    struct Held;
    // Writes what is held back into the text.
    void Flush() const;
    // The counts and block lookups of the text, built when missing.
    Held& Index() const;

    mutable std::string text_;
    mutable QuickCombatParse parse_;
    mutable std::unique_ptr<Held> held_;
};

// Adds the airbase to the first city `town` of the first country `country`,
// creating either block when missing. Ok when the list was rewritten with it.
Status AddQCLocation(std::string_view list, std::string_view country, std::string_view town,
                  std::string_view id, std::string_view terrain, double lat, double lon);
// Removes the ID's Airbase lines from every city block of `town`, and a city
// block left empty. Ok when the list was rewritten.
Status RemoveQCLocation(std::string_view list, std::string_view town, std::string_view id);
// Removes the first country block of `country` when it is empty. Ok when the
// list could be read (and, where it changed, rewritten).
Status RemoveQCCountry(std::string_view list, std::string_view country);

}  // namespace layer
