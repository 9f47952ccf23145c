/*
 * Edits the location list in a single pass over its lines, without building an XML tree. Each edit
 * checks its arguments, escapes them once, and gives RewriteList a step that copies, drops or
 * inserts lines while a few captured variables remember which block the pass is in. The step or
 * the end callback then decides whether the new text replaces the old, so an edit that turns out
 * not to apply leaves the list as it was. The angle helpers supply the coordinates of the Airbase
 * line.
 */
#include "qc_locations.h"


#include <cmath>
#include <functional>
#include <vector>

#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"
#include "text_rewrite.h"
#include "text_fields.h"
#include "values.h"

namespace layer {
namespace {

// The start markers stop before the quoted name, which IsBlock reads separately. They include
// "Name=", so a block is recognised only when Name is its first attribute.
constexpr std::string_view kLocationsEnd = "</Locations>";
constexpr std::string_view kCountryStart = "<Country Name=";
constexpr std::string_view kCountryEnd = "</Country>";
constexpr std::string_view kCityStart = "<City Name=";
constexpr std::string_view kCityEnd = "</City>";

std::int64_t TruncToward0(double v) {
    if (!std::isfinite(v)) return 0;
    // Casting a double outside the range of int64 is undefined, so values are clamped just below
    // 2^63, about 9.22e18.
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

// The parts are computed from the absolute value, so the hemisphere letter alone carries the sign.
// For 49.0097 the total is 2940.582 minutes: 49 degrees, 2940 - 60 * 49 = 0 minutes and 0.582 * 60
// = 34.92 seconds, written as 49*0'34.9200 after the letter.
std::string Dms(const std::string& hemisphere, double x) {
    return platform::FormatC("%s%lld*%lld'%0.4f", hemisphere.c_str(),
                             static_cast<long long>(WholeDegrees(x)),
                             static_cast<long long>(WholeMinutes(x)), Seconds(x));
}

// `escapedName` must already have been through XmlEscape, because the name in the line is compared
// as written: A&B is found as A&amp;B.
bool IsBlock(std::string_view line, std::string_view marker, std::string_view escapedName) {
    return StartsWithNoCase(line, marker) && platform::EqualsNoCase(GetQuoted(line), escapedName);
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// One pass over the list: `step` gets every line and the writer; it returns
// Keep or Fail to stop with the list unchanged. `atEnd` decides at the end
// whether the new list replaces the old one (and may make the result 0).
int RewriteList(const TextTarget& list,
                const std::function<Outcome(const std::string&, platform::TextWriter&)>& step,
                const std::function<Outcome()>& atEnd) {
    // The writer offered at the end is ignored, since no edit here adds text after the last line.
    return list.Rewrite(step, [&](platform::TextWriter&) { return atEnd(); });
}

}  // namespace

std::string HemisphereNS(double x) { return x >= 0 ? "N" : "S"; }
std::string HemisphereEW(double x) { return x >= 0 ? "E" : "W"; }
std::int64_t WholeDegrees(double x) { return TruncToward0(std::fabs(x)); }
std::int64_t WholeMinutes(double x) {
    // Taken from the same count of minutes as the seconds, so the three parts
    // always add up to the angle: (5.8 - 5) * 60 is 47.99999999999998, which
    // would have written 5.8 as 5*47'0 (a minute, 1.85 km, short).
    return TruncToward0(std::fabs(x) * 60) - 60 * WholeDegrees(x);
}
double Seconds(double x) {
    const double m = std::fabs(x) * 60;
    return (m - static_cast<double>(TruncToward0(m))) * 60;
}
std::string DmsLatitude(double lat) { return Dms(HemisphereNS(lat), lat); }
std::string DmsLongitude(double lon) { return Dms(HemisphereEW(lon), lon); }

// Apply this once to raw text: a second pass would turn &amp; into &amp;amp;. The apostrophe stays
// as it is, which is fine because values are written in double quotes.
std::string XmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::optional<std::string> AirbaseId(std::string_view line) {
    if (!StartsWithNoCase(line, "<Airbase")) return std::nullopt;
    // The element may be indented, so its "<" is located before stepping over the 8 characters of
    // "<Airbase".
    std::size_t start = 0;
    while (start < line.size() && static_cast<signed char>(line[start]) <= 32) ++start;
    std::size_t i = start + 8;
    if (i < line.size() && !IsSpace(line[i]) && line[i] != '/' && line[i] != '>')
        return std::nullopt;  // another element whose name begins with "Airbase"
    // Walk the attributes: name, optional blanks, '=', optional blanks, quoted value.
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        std::size_t nameStart = i;
        while (i < line.size() && !IsSpace(line[i]) && line[i] != '=' && line[i] != '/' &&
               line[i] != '>')
            ++i;
        std::string_view name = line.substr(nameStart, i - nameStart);
        while (i < line.size() && IsSpace(line[i])) ++i;
        // An empty name is how the walk ends at "/>" or ">", with no ID found.
        if (name.empty() || i >= line.size() || line[i] != '=') return std::nullopt;
        ++i;
        while (i < line.size() && IsSpace(line[i])) ++i;
        if (i >= line.size() || (line[i] != '"' && line[i] != '\'')) return std::nullopt;
        const char quote = line[i++];
        std::size_t close = line.find(quote, i);
        if (close == std::string_view::npos) return std::nullopt;
        // Whole attributes are walked rather than searching for "ID=", so that text inside another
        // value cannot match: Name="ID=7" ID="9" gives 9. The attribute name must be in capitals,
        // unlike the element name.
        if (name == "ID") return std::string(line.substr(i, close - i));
        i = close + 1;
    }
    return std::nullopt;
}

std::string AirbaseLine(std::string_view id, std::string_view terrain, double lat, double lon) {
    const std::string idText = XmlEscape(id), terrainText = XmlEscape(terrain);
    const std::string latText = DmsLatitude(lat), lonText = DmsLongitude(lon);
    return platform::FormatC(
        "\t\t\t<Airbase ID=\"%s\" Lat=\"%s\" Lon=\"%s\" Terrain=\"%s\" GlobalLayer=\"CFS3Europe1943\"/>",
        idText.c_str(), latText.c_str(), lonText.c_str(), terrainText.c_str());
}

// The overloads that take a file path only wrap it, so the argument checks live in the TextTarget
// versions.
int AddQCLocation(std::string_view list, std::string_view country, std::string_view town,
                  std::string_view id, std::string_view terrain, double lat, double lon) {
    return AddQCLocation(TextTarget::File(list), country, town, id, terrain, lat, lon);
}

int RemoveQCLocation(std::string_view list, std::string_view town, std::string_view id) {
    return RemoveQCLocation(TextTarget::File(list), town, id);
}

int RemoveQCCountry(std::string_view list, std::string_view country) {
    return RemoveQCCountry(TextTarget::File(list), country);
}

int AddQCLocation(const TextTarget& list, std::string_view country, std::string_view town,
                  std::string_view id, std::string_view terrain, double lat, double lon) {
    if (!IsUsableId(id) || !AllFinite({lat, lon})) return 0;
    for (std::string_view v : {country, town, id, terrain}) {
        // A line break would split an element over two lines, and a NUL would cut the value short
        // at the %s in AirbaseLine.
        if (HasLineBreak(v) || v.find('\0') != std::string_view::npos) return 0;
    }
    const std::string countryText = XmlEscape(country), townText = XmlEscape(town);
    const std::string idText = XmlEscape(id);
    const std::string airbase = AirbaseLine(id, terrain, lat, lon);
    const std::string countryStart = "\t<Country Name=\"" + countryText + "\">";
    const std::string cityStart = "\t\t<City Name=\"" + townText + "\">";
    const std::string cityEnd = "\t\t</City>", countryEnd = "\t</Country>";

    // 0 is outside the wanted country, 1 inside it, 2 inside the wanted city. Once `done` is set
    // the remaining lines are copied, so only the first matching place is edited.
    int level = 0;
    bool done = false;
    return RewriteList(
        list,
        [&](const std::string& line, platform::TextWriter& out) {
            if (done) {
                out.Line(line);
            } else if (level == 0) {
                // The list ends without the country, so the whole block goes in before the closing
                // marker.
                if (StartsWithNoCase(line, kLocationsEnd)) {
                    for (const std::string* l :
                         {&countryStart, &cityStart, &airbase, &cityEnd, &countryEnd, &line})
                        out.Line(*l);
                    done = true;
                } else {
                    if (IsBlock(line, kCountryStart, countryText)) level = 1;
                    out.Line(line);
                }
            } else if (level == 1) {
                // The country has no such city, so a new city block goes in just before the
                // country's end.
                if (StartsWithNoCase(line, kCountryEnd)) {
                    for (const std::string* l : {&cityStart, &airbase, &cityEnd, &line})
                        out.Line(*l);
                    done = true;
                } else {
                    if (IsBlock(line, kCityStart, townText)) level = 2;
                    out.Line(line);
                }
            } else {
                if (StartsWithNoCase(line, kCityEnd)) {
                    out.Line(airbase);
                    out.Line(line);
                    // Only this city is searched; a line with the same ID under another city
                    // stays.
                    done = true;
                } else if (AirbaseId(line) == idText) {
                    out.Line(airbase);  // the airbase's old line gives way to the new one
                    done = true;
                } else {
                    out.Line(line);
                }
            }
            return Outcome::Replace;
        },
        [&] { return done ? Outcome::Replace : Outcome::Fail; });
}

namespace {

// Drops the ID's Airbase lines from the city blocks of `townText` (every
// block and every line anywhere when null), and each city block left empty.
int DropAirbaseLines(const TextTarget& list, const std::string* townText, std::string_view id) {
    // A city's start line is held back until one of its lines is kept. If the ID's line is the
    // only one, neither start nor end is written and the block disappears; any other line, even a
    // blank one, keeps the block.
    const std::string idText = XmlEscape(id);
    bool inCity = false;
    std::string heldStart;
    bool startWritten = false;
    return RewriteList(
        list,
        [&](const std::string& line, platform::TextWriter& out) {
            if (!inCity) {
                if (townText ? IsBlock(line, kCityStart, *townText)
                             : StartsWithNoCase(line, kCityStart)) {
                    inCity = true;
                    heldStart = line;
                    startWritten = false;
                } else if (townText || AirbaseId(line) != idText) {
                    // With a town given, everything outside its blocks is copied, including the
                    // ID's lines in other cities. Without one, the ID's lines outside a city are
                    // dropped here.
                    out.Line(line);
                }
            } else if (StartsWithNoCase(line, kCityEnd)) {
                // A city whose every line was dropped goes with its end line.
                if (startWritten) out.Line(line);
                inCity = false;
            } else if (AirbaseId(line) != idText) {
                if (!startWritten) out.Line(heldStart);
                startWritten = true;
                out.Line(line);
            }
            return Outcome::Replace;
        },
        [] { return Outcome::Replace; });
}

}  // namespace

int RemoveQCLocation(const TextTarget& list, std::string_view town, std::string_view id) {
    if (!IsUsableId(id) || HasLineBreak(town) || HasLineBreak(id)) return 0;
    const std::string townText = XmlEscape(town);
    return DropAirbaseLines(list, &townText, id);
}

int RemoveQCAirbase(const TextTarget& list, std::string_view id) {
    if (!IsUsableId(id) || HasLineBreak(id)) return 0;
    return DropAirbaseLines(list, nullptr, id);
}

// Only the first block of that name is considered, and it counts as empty only when the end marker
// is the very next line.
int RemoveQCCountry(const TextTarget& list, std::string_view country) {
    if (HasLineBreak(country)) return 0;
    const std::string countryText = XmlEscape(country);
    enum { Searching, AfterStart, Copying } state = Searching;
    return RewriteList(
        list,
        [&](const std::string& line, platform::TextWriter& out) {
            if (state == Searching) {
                if (IsBlock(line, kCountryStart, countryText)) {
                    state = AfterStart;  // held back until the next line tells
                } else {
                    out.Line(line);
                }
            } else if (state == AfterStart) {
                // The block has content. The output already lacks its start line, so it must be
                // discarded, which Keep does.
                if (!StartsWithNoCase(line, kCountryEnd)) return Outcome::Keep;
                state = Copying;  // the empty block is dropped, start and end
            } else {
                out.Line(line);
            }
            return Outcome::Replace;
        },
        [&] { return state == AfterStart ? Outcome::Keep : Outcome::Replace; });
}

}  // namespace layer
