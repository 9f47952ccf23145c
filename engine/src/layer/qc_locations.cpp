/*
 * Adds and removes airbases, cities and countries in an XML location list while leaving the rest
 * of its text as it stands. An edit parses the list, finds blocks by tag index, records byte
 * splices in a ListEdit and applies them, and the result must parse before it replaces the list.
 * QuickCombatParse carries that parse to the next edit, which works only while the text stays at
 * the same address with the same bytes. QuickCombatEdit goes further and holds back simple
 * additions, then writes them in one pass when the text is asked for or another kind of edit
 * comes. The path-taking functions at the end wrap single edits in a read and an atomic write.
 */
#include "layer/qc_locations.h"


#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "layer/fac_diagnosis.h"
#include "layer/text_fields.h"
#include "layer/values.h"
#include "layer/xml_layout.h"
#include "platform/file.h"
#include "platform/numbers.h"
#include "platform/paths.h"

namespace layer {
namespace {


// Converting a double outside the 64-bit range is undefined, so values are cut off at 9.2e18, just
// under 2^63. NaN and both infinities give 0.
std::int64_t TruncToward0(double v) {
    if (!std::isfinite(v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<std::int64_t>(v);
}

// The sign is carried by the hemisphere letter alone, as the three parts use the absolute value.
// Longitude -1.2578125 is 75.46875 minutes, so 1 degree, 15 minutes and 0.46875 * 60 seconds:
// W1*15'28.1250.
std::string Dms(const std::string& hemisphere, double x) {
    return platform::FormatC("%s%lld*%lld'%0.4f", hemisphere.c_str(),
                             static_cast<long long>(WholeDegrees(x)),
                             static_cast<long long>(WholeMinutes(x)), Seconds(x));
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// Zero counts as north and east. NaN fails the comparison and gives S and W.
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

// Single quotes stay, since the lines built here put values in double quotes. Text that is already
// escaped is escaped again (&amp; becomes &amp;amp;), so callers must pass plain values. Names and
// IDs are searched for in this escaped form, against the attribute text of the list.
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

// Reads one line without the XML parser and returns the ID as it stands between its quotes, not
// unescaped; compare it with an XmlEscape result. The element name matches in any letter case, the
// attribute name ID only in capitals. A tag whose ID stands on a later line yields nothing.
std::optional<std::string> AirbaseId(std::string_view line) {
    if (!StartsWithNoCase(line, "<Airbase")) return std::nullopt;
    // Finds where the tag begins. As signed char, bytes from 0x80 up are negative, so they are
    // skipped here along with blanks and control characters.
    std::size_t start = 0;
    while (start < line.size() && static_cast<signed char>(line[start]) <= 32) ++start;
    // 8 is the length of "<Airbase"; the next character must end the name.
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
        // An empty name means the walk has reached '/', '>' or a stray '=', so a tag without an ID
        // ends here with nothing.
        if (name.empty() || i >= line.size() || line[i] != '=') return std::nullopt;
        ++i;
        while (i < line.size() && IsSpace(line[i])) ++i;
        if (i >= line.size() || (line[i] != '"' && line[i] != '\'')) return std::nullopt;
        // The value ends at the same kind of quote that opened it, so a '>' or the other quote
        // inside it does not end the walk.
        const char quote = line[i++];
        std::size_t close = line.find(quote, i);
        if (close == std::string_view::npos) return std::nullopt;
        if (name == "ID") return std::string(line.substr(i, close - i));
        i = close + 1;
    }
    return std::nullopt;
}

// Takes plain values and escapes them itself. The three leading tabs are the indentation of a
// whole line; ListEdit::ReplaceElement strips them when the element shares its line.
std::string AirbaseLine(std::string_view id, std::string_view terrain, double lat, double lon) {
    const std::string idText = XmlEscape(id), terrainText = XmlEscape(terrain);
    const std::string latText = DmsLatitude(lat), lonText = DmsLongitude(lon);
    return platform::FormatC(
        "\t\t\t<Airbase ID=\"%s\" Lat=\"%s\" Lon=\"%s\" Terrain=\"%s\" GlobalLayer=\"CFS3Europe1943\"/>",
        idText.c_str(), latText.c_str(), lonText.c_str(), terrainText.c_str());
}

namespace {

using Kind = XmlTag::Kind;

// End tags carry the same name, so without the kind test each block would be met twice.
bool IsElement(const XmlTag& t, std::string_view name) {
    return (t.kind == Kind::Start || t.kind == Kind::Empty) && platform::EqualsNoCase(t.name, name);
}

// The block element (Country or City) whose Name equals `escapedName` (letter
// case aside), among tags [from, to); nothing when none does.
std::optional<std::size_t> FindBlock(const std::vector<XmlTag>& tags, std::size_t from, std::size_t to,
                                     std::string_view element, std::string_view escapedName) {
    // Document order decides: the first match wins when names repeat, at any depth within the
    // range. Elements without a Name are passed over.
    for (std::size_t i = from; i < to; ++i) {
        if (!IsElement(tags[i], element)) continue;
        auto name = tags[i].Attribute("Name", true);
        if (name && platform::EqualsNoCase(*name, escapedName)) return i;
    }
    return std::nullopt;
}

// An Airbase element whose ID attribute is `escapedId`.
bool IsAirbaseOf(const XmlTag& t, std::string_view escapedId) {
    // IDs match exactly, letter case included, unlike the names of countries and cities. A missing
    // ID never matches.
    return IsElement(t, "Airbase") && t.Attribute("ID") == escapedId;
}

// Every line of a list that is written ends in CR LF, the last one too. False
// when every line did already (then `text` is left as it is).
bool EndLinesInCrLf(std::string& text) {
    // A last line without any line break counts as bare too; an empty text does not.
    bool bare = !text.empty() && text.back() != '\n';
    for (std::size_t lf = text.find('\n'); !bare && lf != std::string::npos; lf = text.find('\n', lf + 1))
        bare = lf == 0 || text[lf - 1] != '\r';
    if (!bare) return false;
    std::string out;
    out.reserve(text.size() + text.size() / 16 + 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a LF without a CR before it gains one, so "a\nb\r\n" becomes "a\r\nb\r\n". A CR
        // standing alone stays as it is.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    if (!out.empty() && out.back() != '\n') out += "\r\n";
    text = std::move(out);
    return true;
}

// Changes to a list's bytes, applied together: each replaces [begin, end).
struct Splice {
    // Byte offsets in the text before any change; begin == end is a pure insertion.
    std::size_t begin, end;
    std::string text;
};

// Collects changes as offsets into the parsed text, which stays untouched until Apply builds a new
// one. The layout is held by reference, so it and its text must outlive the edit.
class ListEdit {
public:
    explicit ListEdit(const XmlLayout& x) : x_(x) {}

    // Lines that go before the end tag `end`: at the start of its line when
    // it stands first on it, else right before it on lines of their own.
    void InsertLinesBefore(const XmlTag& end, const std::vector<std::string>& lines) {
        const std::string_view br = "\r\n";
        const std::size_t lineStart = x_.LineStart(end.begin);
        const bool first = x_.Text().substr(lineStart, end.begin - lineStart)
                               .find_first_not_of(" \t") == std::string_view::npos;
        // In <City></City> on one line the end tag is not first, so the text opens with a line
        // break. The new lines then stand on their own and the end tag starts the line after them.
        std::string text = first ? std::string() : std::string(br);
        for (const std::string& line : lines) text += line + std::string(br);
        splices_.push_back({first ? lineStart : end.begin, first ? lineStart : end.begin, text});
    }
    // The element [begin, end) gives way to `line` (with its indentation):
    // the whole line when the element stands alone on it.
    void ReplaceElement(std::size_t begin, std::size_t end, const std::string& line) {
        // Only an element on a single line of its own is replaced as a line. One that spans lines,
        // or shares its line, keeps the indentation in front of it and is replaced from its first
        // byte to its last.
        if (x_.AloneOnLines(begin, end) && x_.Text().substr(begin, end - begin).find('\n') == std::string_view::npos) {
            // Steps back over the LF and then the CR, so the line keeps its own break; `line`
            // brings none. The test against `end` keeps the step from reaching into the element.
            std::size_t contentEnd = x_.LineEndAfterBreak(end);
            const std::string_view text = x_.Text();
            if (contentEnd > 0 && text[contentEnd - 1] == '\n') --contentEnd;
            if (contentEnd > 0 && contentEnd > end && text[contentEnd - 1] == '\r') --contentEnd;
            splices_.push_back({x_.LineStart(begin), contentEnd, line});
        } else {
            // The text in front of the element stays, so the tabs of `line` would be doubled or
            // land in mid-line.
            splices_.push_back({begin, end, line.substr(line.find_first_not_of('\t'))});
        }
    }
    // Drops the element [begin, end), with its lines when it stands alone on them.
    void Drop(std::size_t begin, std::size_t end) {
        // Taking the line break along leaves no blank line behind. An element that shares its line
        // loses only its own bytes.
        if (x_.AloneOnLines(begin, end))
            splices_.push_back({x_.LineStart(begin), x_.LineEndAfterBreak(end), {}});
        else
            splices_.push_back({begin, end, {}});
    }
    bool Empty() const { return splices_.empty(); }
    // The edited text, checked to read as XML again: `check` is its parse.
    Status Apply(std::string& out, XmlLayout& check) const {
        // Changes may have been recorded in any order, but the copy below runs once from front to
        // back. Sorting a copy keeps the method const.
        std::vector<Splice> ordered = splices_;
        std::sort(ordered.begin(), ordered.end(),
                  [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
        out.clear();
        std::size_t at = 0;
        const std::string_view text = x_.Text();
        for (const Splice& s : ordered) {
            // `at` is the end of the last change in the old text. A change that begins before it
            // would touch bytes already replaced, as when a city and an airbase inside it are both
            // dropped.
            if (s.begin < at) return Status::Error(ErrorCode::Internal, {}, "edits overlap");
            out.append(text.substr(at, s.begin - at));
            out += s.text;
            at = s.end;
        }
        out.append(text.substr(at));
        // The list's parse, where its line ends stayed as they were, is the
        // last one's with the edit's elements put in its place.
        if (!EndLinesInCrLf(out)) {
            // Splice offsets describe `out` only while no CR was added to it, hence the condition
            // above. When Resplice declines, the full parse below decides.
            std::vector<XmlSplice> made;
            made.reserve(ordered.size());
            for (const Splice& s : ordered) made.push_back({s.begin, s.end, s.text});
            if (check.Resplice(x_, made, out)) return Status::Ok();
        }
        if (Status s = check.Parse(out); !s)
            return s.WithContext("the edited list would not be well-formed, so it is not written");
        return Status::Ok();
    }

private:
    // Borrowed, not owned.
    const XmlLayout& x_;
    std::vector<Splice> splices_;
};

// True when the element tags[i] holds nothing but blanks and the elements
// `dropped` marks.
bool EmptyBut(const XmlLayout& x, std::size_t i, const std::vector<bool>& dropped) {
    // `at` follows the end of the last accepted child, and each gap between children must be
    // blank. Any other text or any unmarked element makes the answer false. An element written as
    // an empty tag is empty whatever is marked.
    const std::vector<XmlTag>& tags = x.Tags();
    if (tags[i].kind == Kind::Empty) return true;
    std::size_t at = tags[i].end;
    for (std::size_t k = i + 1; k < tags[i].match;) {
        if (!dropped[k]) return false;
        if (x.Text().substr(at, tags[k].begin - at).find_first_not_of(" \t\r\n") != std::string_view::npos)
            return false;
        at = tags[k].ElementEnd(tags);
        // Jumps past a dropped element's end tag, so its own children need no mark.
        k = tags[k].kind == Kind::Start ? tags[k].match + 1 : k + 1;
    }
    return x.Text().substr(at, tags[tags[i].match].begin - at).find_first_not_of(" \t\r\n") ==
           std::string_view::npos;
}

// True when the start tag `t` ends its line and the next line begins with
// its end tag: nothing but blanks and one line break lie between the two.
bool StartLineThenEndLine(const XmlLayout& x, const XmlTag& t) {
    // <Country Name="X"></Country> on one line has no line break between its tags and so does not
    // count.
    if (t.kind != Kind::Start) return false;
    const std::string_view between = x.Text().substr(t.end, x.Tags()[t.match].begin - t.end);
    return std::count(between.begin(), between.end(), '\n') == 1 &&
           between.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The file name is left empty here because the edits work on text alone; EditListFile puts it in
// with WithFile.
Status RefuseAt(const XmlLayout& x, const XmlTag& t, const std::string& why) {
    return Status::Error(ErrorCode::Malformed, {},
                         platform::FormatC("line %d: ", x.LineOf(t.begin)) + why);
}

// Reads the list, lets `edit` change its text, and writes it back when it
// changed. Ok when the list was read and (where it changed) replaced; else
// the reason, naming the list.
Status EditListFile(std::string_view list, const std::function<Status(std::string&)>& edit) {
    // The writer is opened before the list is read, so a list that cannot be written is reported
    // before any edit is tried. Every return ahead of Commit gives up the new content.
    const platform::Path path = platform::ResolvePath(list);
    const std::string shown = path.string();
    platform::InFile in(path);
    if (!in.IsOpen()) return Status::Error(ErrorCode::Unreadable, shown, "cannot be opened");
    platform::AtomicWriter out;
    if (!out.Open(path)) return ExplainWriteFailure(shown, errno);
    std::string text(static_cast<std::size_t>(in.Size()), '\0');
    if (!in.ReadExact(text.data(), text.size()))
        return Status::Error(ErrorCode::Unreadable, shown, "cannot be read to its end");
    // Kept to tell a real change from none, since an edit reports Ok in both cases.
    const std::string before = text;
    if (Status s = edit(text); !s) return s.WithFile(shown);
    if (text == before) return Status::Ok();  // nothing to change: the list stays as it is
    if (!out.Write(text)) return ExplainWriteFailure(shown, errno);
    // Windows can refuse to replace a file that is still open, so the reader is closed before the
    // commit.
    in.Close();
    if (!out.Commit()) return ExplainWriteFailure(shown, errno);
    return Status::Ok();
}

Status RefuseValue(const std::string& what) {
    return Status::Error(ErrorCode::Invalid, "", what);
}

}  // namespace

// The parse refers to bytes at a fixed address. Moving a long string hands its buffer over, but a
// short one kept inside the string object is copied to a new address. Comparing the addresses
// detects that, and the list is then parsed again at the next use.
void QuickCombatParse::Take(XmlLayout&& checked, const std::string& list) {
    // The edited text moved into the list keeps its bytes where they were.
    kept_ = checked.Text().data() == list.data() && checked.Text().size() == list.size();
    if (kept_) layout_ = std::move(checked);
}

// Does not check that `list` is the text the kept parse belongs to; whoever changes the list must
// call Take or Forget. A failed parse is not kept.
Status QuickCombatParse::Of(const std::string& list) {
    if (kept_) return Status::Ok();
    Status s = layout_.Parse(list);
    kept_ = s.ok();
    return s;
}

namespace {

// Ends the list's lines in CR LF, where the kept parse goes when it changed.
void EndListLinesInCrLf(std::string& list, QuickCombatParse& parse) {
    // The rewritten list lies in a new buffer with shifted offsets, so the old parse no longer
    // fits it.
    if (EndLinesInCrLf(list)) parse.Forget();
}

// The edit made: the list becomes `out`, whose parse `checked` is kept.
void TakeEdited(std::string& list, std::string& out, XmlLayout& checked, QuickCombatParse& parse) {
    // The move must come first, because Take compares the parse's address with where the text has
    // ended up.
    list = std::move(out);
    parse.Take(std::move(checked), list);
}

// Looks for the country, then the city within it, then the airbase within that, and adds whatever
// is missing from there down. The list is assigned only at the very end, so each refusal leaves it
// as it was.
Status AddQCLocationOn(std::string& list, QuickCombatParse& parse, std::string_view country,
                       std::string_view town, std::string_view id, std::string_view terrain,
                       double lat, double lon) {
    if (!IsUsableId(id)) return Status::Error(ErrorCode::Invalid, {}, "the ID is empty or too long");
    if (Status s = CheckPosition(lat, lon); !s) return s;
    for (std::string_view v : {country, town, id, terrain}) {
        if (HasLineBreak(v) || v.find('\0') != std::string_view::npos)
            return Status::Error(ErrorCode::Invalid, {}, "a value holds a line break or a zero byte");
    }
    if (Status s = parse.Of(list); !s) return s;
    const XmlLayout& x = parse.Layout();
    const std::vector<XmlTag>& tags = x.Tags();
    const std::string countryText = XmlEscape(country), townText = XmlEscape(town);
    const std::string idText = XmlEscape(id);
    const std::string airbase = AirbaseLine(id, terrain, lat, lon);
    const std::string countryStart = "\t<Country Name=\"" + countryText + "\">";
    const std::string cityStart = "\t\t<City Name=\"" + townText + "\">";
    const std::string cityEnd = "\t\t</City>", countryEnd = "\t</Country>";

    // The first </Locations> also bounds the country search, so a Country after it is not found.
    // tags.size() stands for none; countries are then sought in the whole list, and only a new one
    // is refused.
    std::size_t locationsEnd = tags.size();
    for (std::size_t i = 0; i < tags.size() && locationsEnd == tags.size(); ++i)
        if (tags[i].kind == Kind::End && platform::EqualsNoCase(tags[i].name, "Locations")) locationsEnd = i;
    ListEdit edit(x);
    const auto c = FindBlock(tags, 0, locationsEnd, "Country", countryText);
    if (!c) {
        if (locationsEnd == tags.size())
            return Status::Error(ErrorCode::Malformed, {},
                                 "the list has no </Locations> end tag, so no new country can be added");
        edit.InsertLinesBefore(tags[locationsEnd], {countryStart, cityStart, airbase, cityEnd, countryEnd});
    } else if (tags[*c].kind == Kind::Empty) {
        return RefuseAt(x, tags[*c], "the country " + countryText + " is an empty element, which cannot take a city");
    } else if (const auto t = FindBlock(tags, *c + 1, tags[*c].match, "City", townText); !t) {
        edit.InsertLinesBefore(tags[tags[*c].match], {cityStart, airbase, cityEnd});
    } else if (tags[*t].kind == Kind::Empty) {
        return RefuseAt(x, tags[*t], "the city " + townText + " is an empty element, which cannot take an airbase");
    } else {
        // Only this city is searched, so the same ID in another city stays and the new element is
        // added here as well. If the ID occurs twice in the city, the first is replaced.
        std::optional<std::size_t> old;
        for (std::size_t i = *t + 1; i < tags[*t].match && !old; ++i)
            if (IsAirbaseOf(tags[i], idText)) old = i;
        if (old)  // the airbase's old element gives way to the new one
            edit.ReplaceElement(tags[*old].begin, tags[*old].ElementEnd(tags), airbase);
        else
            edit.InsertLinesBefore(tags[tags[*t].match], {airbase});
    }
    std::string out;
    XmlLayout checked;
    if (Status s = edit.Apply(out, checked); !s) return s;
    TakeEdited(list, out, checked, parse);
    return Status::Ok();
}

// Goes through every city of that name, in whichever country it lies.
Status RemoveQCLocationOn(std::string& list, QuickCombatParse& parse, std::string_view town,
                          std::string_view id) {
    if (!IsUsableId(id) || HasLineBreak(town) || HasLineBreak(id))
        return Status::Error(ErrorCode::Invalid, {}, "the town or the ID cannot be in the list");
    if (Status s = parse.Of(list); !s) return s;
    const XmlLayout& x = parse.Layout();
    const std::vector<XmlTag>& tags = x.Tags();
    const std::string townText = XmlEscape(town), idText = XmlEscape(id);
    std::vector<bool> dropped(tags.size(), false);
    ListEdit edit(x);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (!IsElement(tags[i], "City")) continue;
        auto name = tags[i].Attribute("Name", true);
        if (!name || !platform::EqualsNoCase(*name, townText)) continue;
        // An empty City tag has no matching end; its own index leaves the inner loop nothing to
        // visit.
        const std::size_t end = tags[i].kind == Kind::Start ? tags[i].match : i;
        std::vector<std::size_t> airbases;
        for (std::size_t k = i + 1; k < end; ++k) {
            if (!IsAirbaseOf(tags[k], idText)) continue;
            airbases.push_back(k);
            dropped[k] = true;
            // Going to the end tag keeps anything nested in the airbase from being dropped a
            // second time.
            if (tags[k].kind == Kind::Start) k = tags[k].match;
        }
        // A city left without content goes with its airbases.
        if (EmptyBut(x, i, dropped)) {
            // Either the city or its airbases are dropped, never both, as Apply refuses
            // overlapping changes. A city of that name that was already blank goes too, even if it
            // held no such airbase.
            edit.Drop(tags[i].begin, tags[i].ElementEnd(tags));
        } else {
            for (std::size_t k : airbases) edit.Drop(tags[k].begin, tags[k].ElementEnd(tags));
        }
        // Continues after the city, so a City nested in it is not handled separately.
        i = end;
    }
    if (edit.Empty()) {
        EndListLinesInCrLf(list, parse);  // rewritten all the same, as every removal rewrites the list
        return Status::Ok();
    }
    std::string out;
    XmlLayout checked;
    if (Status s = edit.Apply(out, checked); !s) return s;
    TakeEdited(list, out, checked, parse);
    return Status::Ok();
}

// Handles one country, the first of that name in the whole list, and only when nothing is in it.
Status RemoveQCCountryOn(std::string& list, QuickCombatParse& parse, std::string_view country) {
    if (HasLineBreak(country)) return Status::Error(ErrorCode::Invalid, {}, "the country holds a line break");
    if (Status s = parse.Of(list); !s) return s;
    const XmlLayout& x = parse.Layout();
    const std::vector<XmlTag>& tags = x.Tags();
    const auto c = FindBlock(tags, 0, tags.size(), "Country", XmlEscape(country));
    if (!c) {
        EndListLinesInCrLf(list, parse);  // rewritten as an identical copy, every line ending in CR LF
        return Status::Ok();
    }
    // Only a start line followed directly by its end line is an empty block:
    // a blank line or a comment between them keeps it, as do cities.
    if (!StartLineThenEndLine(x, tags[*c])) return Status::Ok();
    ListEdit edit(x);
    edit.Drop(tags[*c].begin, tags[*c].ElementEnd(tags));
    std::string out;
    XmlLayout checked;
    if (Status s = edit.Apply(out, checked); !s) return s;
    TakeEdited(list, out, checked, parse);
    return Status::Ok();
}

// Works on IDs alone, across all cities and also outside them. First every matching airbase is
// marked, then the cities are judged; EmptyBut needs the complete marks to see a city holding the
// airbase twice as empty.
Status RemoveQCAirbaseOn(std::string& list, QuickCombatParse& parse, std::string_view id) {
    if (!IsUsableId(id) || HasLineBreak(id))
        return Status::Error(ErrorCode::Invalid, {}, "the ID cannot be in the list");
    if (Status s = parse.Of(list); !s) return s;
    const XmlLayout& x = parse.Layout();
    const std::vector<XmlTag>& tags = x.Tags();
    const std::string idText = XmlEscape(id);
    std::vector<bool> dropped(tags.size(), false);
    std::vector<std::size_t> airbases;
    for (std::size_t k = 0; k < tags.size(); ++k) {
        if (!IsAirbaseOf(tags[k], idText)) continue;
        airbases.push_back(k);
        dropped[k] = true;
        if (tags[k].kind == Kind::Start) k = tags[k].match;
    }
    // Here the list stays byte for byte as it was, bare line ends included, unlike
    // RemoveQCLocationOn, which mends them even without a match.
    if (airbases.empty()) return Status::Ok();
    ListEdit edit(x);
    // A city that held one of the airbases and holds nothing else goes with them.
    std::vector<std::pair<std::size_t, std::size_t>> droppedCities;
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (!IsElement(tags[i], "City") || tags[i].kind != Kind::Start) continue;
        // Cities that were blank beforehand hold none of the airbases and are left alone.
        const bool held = std::any_of(airbases.begin(), airbases.end(),
                                      [&](std::size_t k) { return k > i && k < tags[i].match; });
        if (held && EmptyBut(x, i, dropped)) {
            edit.Drop(tags[i].begin, tags[i].ElementEnd(tags));
            droppedCities.emplace_back(tags[i].begin, tags[i].ElementEnd(tags));
        }
    }
    for (std::size_t k : airbases) {
        // An airbase inside a dropped city has already gone with it; dropping it again would make
        // the changes overlap.
        const bool inDroppedCity = std::any_of(droppedCities.begin(), droppedCities.end(), [&](const auto& c) {
            return tags[k].begin >= c.first && tags[k].begin < c.second;
        });
        if (!inDroppedCity) edit.Drop(tags[k].begin, tags[k].ElementEnd(tags));
    }
    std::string out;
    XmlLayout checked;
    if (Status s = edit.Apply(out, checked); !s) return s;
    TakeEdited(list, out, checked, parse);
    return Status::Ok();
}

}  // namespace

// The four Text functions parse the list afresh on every call. For a run of edits, QuickCombatEdit
// saves those parses.
Status AddQCLocationText(std::string& list, std::string_view country, std::string_view town,
                         std::string_view id, std::string_view terrain, double lat, double lon) {
    QuickCombatParse parse;
    return AddQCLocationOn(list, parse, country, town, id, terrain, lat, lon);
}
Status RemoveQCLocationText(std::string& list, std::string_view town, std::string_view id) {
    QuickCombatParse parse;
    return RemoveQCLocationOn(list, parse, town, id);
}
Status RemoveQCCountryText(std::string& list, std::string_view country) {
    QuickCombatParse parse;
    return RemoveQCCountryOn(list, parse, country);
}
Status RemoveQCAirbaseText(std::string& list, std::string_view id) {
    QuickCombatParse parse;
    return RemoveQCAirbaseOn(list, parse, id);
}

// What a QuickCombatEdit keeps beside its text: the count of each ID's
// Airbase lines, and, while additions are held back, where the blocks of the
// parsed text lie and the additions made into them.
struct QuickCombatEdit::Held {
    // Counted line by line with AirbaseId, not from the parsed elements, and including additions
    // still held back.
    std::unordered_map<std::string, int> lines;  // escaped ID -> its Airbase lines

    // The lookups below are of the kept parse; `regular` when the list can
    // take held additions: it parses, its lines all end in CR LF, and no
    // Country lies in a Country nor City in a City.
    bool built = false, regular = false;
    // A tag index, as are the values of the maps below and the keys of citiesIn and airbasesIn.
    // They mean something only while the parse they came from is kept. The number of tags stands
    // for no such end tag.
    std::size_t locationsEnd = 0;                                     // the first </Locations>
    std::unordered_map<std::string, std::size_t> countries;          // folded name -> first Country before it
    std::map<std::pair<std::size_t, std::string>, std::size_t> cities;  // (country, folded name) -> first City in it
    std::unordered_map<std::string, std::vector<std::size_t>> airbases;  // escaped ID -> its Airbase elements

    // Additions held back, each block's in the order they came.
    struct NewCity {
        // The indented start tag, without a line break; Flush adds the breaks and the end tag.
        std::string start;
        std::vector<std::string> airbases;
    };
    struct NewCountry {
        std::string start;
        std::vector<NewCity> cities;
        // Positions rather than pointers, since the vectors move their elements as they grow.
        std::unordered_map<std::string, std::size_t> cityByName;
    };
    std::vector<NewCountry> newCountries;                      // before </Locations>
    std::unordered_map<std::string, std::size_t> newCountryByName;
    std::map<std::size_t, std::vector<NewCity>> citiesIn;     // existing Country -> new cities before its end
    std::map<std::pair<std::size_t, std::string>, std::size_t> newCityByName;
    std::map<std::size_t, std::vector<std::string>> airbasesIn;  // existing City -> new lines before its end
    // Escaped IDs. A second addition of a held ID may have to replace the first, which can be done
    // only once that one is in the text.
    std::unordered_set<std::string> heldIds;

    bool Holding() const { return !heldIds.empty(); }
    // Leaves `lines` alone: writing the held additions out changes where they are, not how many
    // there are.
    void ForgetBlocks() {
        built = regular = false;
        countries.clear();
        cities.clear();
        airbases.clear();
        newCountries.clear();
        newCountryByName.clear();
        citiesIn.clear();
        newCityByName.clear();
        airbasesIn.clear();
        heldIds.clear();
    }
};

namespace {

// Makes names usable as map keys where FindBlock compares them one by one. Only A to Z are folded;
// other bytes stay as they are.
std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// True when some line of `text` does not end in CR LF (as EndLinesInCrLf finds).
bool HasBareLineEnd(std::string_view text) {
    if (!text.empty() && text.back() != '\n') return true;
    for (std::size_t lf = text.find('\n'); lf != std::string_view::npos; lf = text.find('\n', lf + 1))
        if (lf == 0 || text[lf - 1] != '\r') return true;
    return false;
}

// True when the end tag stands first on its line (lines go before it at the line's start).
bool FirstOnLine(const XmlLayout& x, const XmlTag& end) {
    // Flush inserts at the start of the end tag's line. If something stood before the tag there,
    // the new lines would land ahead of it and possibly outside the block.
    const std::size_t lineStart = x.LineStart(end.begin);
    return x.Text().substr(lineStart, end.begin - lineStart).find_first_not_of(" \t") == std::string_view::npos;
}

// Held additions reach the parser only in Flush, which cannot refuse them any more, so each
// fragment is tried on its own beforehand.
bool ParsesAlone(const std::string& text) {
    XmlLayout alone;
    return alone.Parse(text).ok();
}

}  // namespace

QuickCombatEdit::QuickCombatEdit(std::string text) : text_(std::move(text)) {}
// Defaulted at this point because Held is a complete type only here, and a unique_ptr needs that
// to destroy it.
QuickCombatEdit::QuickCombatEdit(QuickCombatEdit&&) noexcept = default;
QuickCombatEdit& QuickCombatEdit::operator=(QuickCombatEdit&&) noexcept = default;
QuickCombatEdit::~QuickCombatEdit() = default;

// Writes the held additions first, so a caller cannot tell that they were held back.
const std::string& QuickCombatEdit::Text() const {
    Flush();
    return text_;
}

// Built on first use and kept until held_ is reset. Whatever changes the text must therefore reset
// it or keep the counts in step, as Add does with its increment.
QuickCombatEdit::Held& QuickCombatEdit::Index() const {
    if (held_) return *held_;
    held_ = std::make_unique<Held>();
    const std::string_view text = text_;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t lf = text.find('\n', pos);
        // A last line without a LF ends at the end of the text; `pos` then passes the size and the
        // loop stops.
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = text.substr(pos, lf - pos);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto id = AirbaseId(line)) ++held_->lines[*id];
        pos = lf + 1;
    }
    return *held_;
}

// Needs no Flush, because held additions are counted as they are accepted.
int QuickCombatEdit::AirbaseLines(std::string_view id) const {
    const Held& h = Index();
    auto it = h.lines.find(XmlEscape(id));
    return it == h.lines.end() ? 0 : it->second;
}

// Turns the held additions into insertions at their blocks' end tags and rebuilds the text once,
// however many there are. It is const because the content seen from outside does not change.
void QuickCombatEdit::Flush() const {
    if (!held_ || !held_->Holding()) return;
    Held& h = *held_;
    const XmlLayout& x = parse_.Layout();
    const std::vector<XmlTag>& tags = x.Tags();
    const std::string br = "\r\n";
    auto cityText = [&](std::string& out, const Held::NewCity& city) {
        out += city.start + br;
        for (const std::string& a : city.airbases) out += a + br;
        out += "\t\t</City>" + br;
    };
    std::vector<Splice> splices;
    // Add has checked with FirstOnLine that only blanks precede each of these end tags, so whole
    // lines can go in here and the tag keeps its indentation.
    auto before = [&](std::size_t endTag) { return x.LineStart(tags[endTag].begin); };
    if (!h.newCountries.empty()) {
        std::string text;
        for (const Held::NewCountry& c : h.newCountries) {
            text += c.start + br;
            for (const Held::NewCity& city : c.cities) cityText(text, city);
            text += "\t</Country>" + br;
        }
        splices.push_back({before(h.locationsEnd), before(h.locationsEnd), std::move(text)});
    }
    for (const auto& [country, cities] : h.citiesIn) {
        std::string text;
        for (const Held::NewCity& city : cities) cityText(text, city);
        const std::size_t at = before(tags[country].match);
        splices.push_back({at, at, std::move(text)});
    }
    for (const auto& [city, lines] : h.airbasesIn) {
        std::string text;
        for (const std::string& a : lines) text += a + br;
        const std::size_t at = before(tags[city].match);
        splices.push_back({at, at, std::move(text)});
    }
    // The three groups were gathered separately and the copy runs from front to back. No two
    // insertions share an offset, as only one end tag can be first on a line.
    std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
    std::size_t grown = 0;
    for (const Splice& s : splices) grown += s.text.size();
    std::string out;
    out.reserve(text_.size() + grown);
    std::size_t at = 0;
    for (const Splice& s : splices) {
        out.append(text_, at, s.begin - at);
        out += s.text;
        at = s.end;
    }
    out.append(text_, at, std::string::npos);
    std::vector<XmlSplice> made;
    made.reserve(splices.size());
    for (const Splice& s : splices) made.push_back({s.begin, s.end, s.text});
    XmlLayout checked;
    // Must run before text_ is overwritten, because `x` still describes the old text. Resplice is
    // tried first and the full parse is the fallback.
    const bool parsed = checked.Resplice(x, made, out) || checked.Parse(out).ok();
    text_ = std::move(out);
    if (parsed)
        parse_.Take(std::move(checked), text_);
    else
        parse_.Forget();
    // The text has moved on, so the tag indexes are stale. The next Add builds the lookups again,
    // but the counts need no new scan.
    h.ForgetBlocks();  // the counts stay those of the text
}

// Gives the result AddQCLocationOn would give, including its refusals: every doubtful case goes to
// onText, which runs that function. All such returns come before anything is stored, so an
// addition is never held in part.
Status QuickCombatEdit::Add(std::string_view country, std::string_view town, std::string_view id,
                            std::string_view terrain, double lat, double lon) {
    // Held back only where the checks an addition makes pass and its lines
    // go into blocks as whole lines; anything else is the addition on the
    // text written so far.
    auto onText = [&]() {
        // Earlier additions must be in the text first, since this one may belong in a block they
        // create. Afterwards held_ is dropped, because counts and lookups describe the text before
        // the change.
        Flush();
        Status s = AddQCLocationOn(text_, parse_, country, town, id, terrain, lat, lon);
        held_.reset();
        return s;
    };
    bool valuesFit = IsUsableId(id) && CheckPosition(lat, lon).ok();
    for (std::string_view v : {country, town, id, terrain})
        valuesFit = valuesFit && !HasLineBreak(v) && v.find('\0') == std::string_view::npos;
    if (!valuesFit) return onText();
    Held& h = Index();
    // Marked as built even when the list turns out unsuitable, so the scan is not repeated for
    // each addition on the same text.
    if (!h.built) {
        h.built = true;
        if (!HasBareLineEnd(text_) && parse_.Of(text_).ok()) {
            const std::vector<XmlTag>& tags = parse_.Layout().Tags();
            h.regular = true;
            h.locationsEnd = tags.size();
            for (std::size_t i = 0; i < tags.size() && h.locationsEnd == tags.size(); ++i)
                if (tags[i].kind == Kind::End && platform::EqualsNoCase(tags[i].name, "Locations")) h.locationsEnd = i;
            // Tag indexes of the latest Country and City ends. If a Country starts at tag 3 and
            // ends at 10, a City at 4 is filed under 3, a Country at 7 is nested and rules holding
            // out, and one at 11 is fine.
            std::size_t countryEnd = 0, cityEnd = 0, inCountry = 0;
            for (std::size_t i = 0; i < tags.size() && h.regular; ++i) {
                const XmlTag& t = tags[i];
                if (IsElement(t, "Country")) {
                    if (i < countryEnd) h.regular = false;
                    if (t.kind == Kind::Start) {
                        countryEnd = t.match;
                        inCountry = i;
                        // A country that reaches past </Locations> is left to the edit on the
                        // text.
                        if (i < h.locationsEnd && t.match > h.locationsEnd) h.regular = false;
                    }
                    auto name = t.Attribute("Name", true);
                    // emplace keeps the first entry, so repeated names resolve to the same block
                    // FindBlock would pick.
                    if (name && i < h.locationsEnd) h.countries.emplace(Folded(*name), i);
                } else if (IsElement(t, "City")) {
                    if (i < cityEnd) h.regular = false;
                    if (t.kind == Kind::Start) cityEnd = t.match;
                    auto name = t.Attribute("Name", true);
                    if (name && i < countryEnd) h.cities.emplace(std::make_pair(inCountry, Folded(*name)), i);
                } else if (IsElement(t, "Airbase")) {
                    if (auto a = t.Attribute("ID")) h.airbases[std::string(*a)].push_back(i);
                }
            }
        }
    }
    if (!h.regular) return onText();
    const XmlLayout& x = parse_.Layout();
    const std::vector<XmlTag>& tags = x.Tags();
    const std::string countryText = XmlEscape(country), townText = XmlEscape(town);
    const std::string idText = XmlEscape(id);
    const std::string countryKey = Folded(countryText), townKey = Folded(townText);
    const std::string airbase = AirbaseLine(id, terrain, lat, lon);
    const std::string countryStart = "\t<Country Name=\"" + countryText + "\">";
    const std::string cityStart = "\t\t<City Name=\"" + townText + "\">";
    // Checked before any lookup, as it applies wherever the airbase would go.
    if (h.heldIds.count(idText) || !ParsesAlone(airbase)) return onText();
    auto newCity = [&]() -> std::optional<Held::NewCity> {
        if (!ParsesAlone(cityStart + "\r\n" + airbase + "\r\n\t\t</City>")) return std::nullopt;
        return Held::NewCity{cityStart, {airbase}};
    };
    if (auto c = h.countries.find(countryKey); c != h.countries.end()) {
        const XmlTag& ct = tags[c->second];
        // An empty Country tag cannot take a city; the edit on the text produces the refusal with
        // its line number.
        if (ct.kind != Kind::Start) return onText();
        if (auto t = h.cities.find({c->second, townKey}); t != h.cities.end()) {
            const XmlTag& tt = tags[t->second];
            if (tt.kind != Kind::Start || !FirstOnLine(x, tags[tt.match])) return onText();
            // Only an old element within this city matters, since it would have to be replaced and
            // not added to. The same ID in another city does not stop the addition from being
            // held.
            if (auto old = h.airbases.find(idText); old != h.airbases.end())
                for (std::size_t k : old->second)
                    if (k > t->second && k < tt.match) return onText();  // its old element gives way
            h.airbasesIn[t->second].push_back(airbase);
        } else if (auto n = h.newCityByName.find({c->second, townKey}); n != h.newCityByName.end()) {
            // The city is itself still held, so the airbase joins it and no end tag in the text
            // has to be checked.
            h.citiesIn[c->second][n->second].airbases.push_back(airbase);
        } else {
            if (!FirstOnLine(x, tags[ct.match])) return onText();
            auto city = newCity();
            if (!city) return onText();
            std::vector<Held::NewCity>& in = h.citiesIn[c->second];
            // The size before the push is the position the new city will have.
            h.newCityByName.emplace(std::make_pair(c->second, townKey), in.size());
            in.push_back(std::move(*city));
        }
    } else if (auto n = h.newCountryByName.find(countryKey); n != h.newCountryByName.end()) {
        Held::NewCountry& nc = h.newCountries[n->second];
        if (auto t = nc.cityByName.find(townKey); t != nc.cityByName.end()) {
            nc.cities[t->second].airbases.push_back(airbase);
        } else {
            auto city = newCity();
            if (!city) return onText();
            nc.cityByName.emplace(townKey, nc.cities.size());
            nc.cities.push_back(std::move(*city));
        }
    } else {
        // Without </Locations> the edit on the text gives the refusal; with an end tag that shares
        // its line, it makes the insertion.
        if (h.locationsEnd == tags.size() || !FirstOnLine(x, tags[h.locationsEnd])) return onText();
        auto city = newCity();
        if (!city || !ParsesAlone(countryStart + "\r\n" + cityStart + "\r\n" + airbase + "\r\n\t\t</City>\r\n\t</Country>"))
            return onText();
        Held::NewCountry nc{countryStart, {std::move(*city)}, {}};
        nc.cityByName.emplace(townKey, 0);
        h.newCountryByName.emplace(countryKey, h.newCountries.size());
        h.newCountries.push_back(std::move(nc));
    }
    // Reached only once the addition is stored. From here on AirbaseLines counts it, though the
    // text does not hold it yet.
    h.heldIds.insert(idText);
    ++h.lines[idText];
    return Status::Ok();
}
// Held additions may be what is to be removed, so they are written first. The reset comes before
// the removal because the counts would no longer fit; they are rebuilt when next needed.
Status QuickCombatEdit::RemoveLocation(std::string_view town, std::string_view id) {
    Flush();
    held_.reset();
    return RemoveQCLocationOn(text_, parse_, town, id);
}
Status QuickCombatEdit::RemoveCountry(std::string_view country) {
    Flush();
    held_.reset();
    return RemoveQCCountryOn(text_, parse_, country);
}
Status QuickCombatEdit::RemoveAirbase(std::string_view id) {
    Flush();
    held_.reset();
    return RemoveQCAirbaseOn(text_, parse_, id);
}

// The values are checked only after the list has been opened and read, so an unreadable list is
// reported ahead of an unusable value.
Status AddQCLocation(std::string_view list, std::string_view country, std::string_view town,
                  std::string_view id, std::string_view terrain, double lat, double lon) {
    return EditListFile(list, [&](std::string& text) {
        return AddQCLocationText(text, country, town, id, terrain, lat, lon);
    });
}

// Checks the values before opening the list, so a bad one is refused without touching the file,
// and the message can quote the ID.
Status RemoveQCLocation(std::string_view list, std::string_view town, std::string_view id) {
    if (!IsUsableId(id)) return RefuseValue("the ID \"" + std::string(id) + "\" is empty or unusable");
    if (HasLineBreak(town) || HasLineBreak(id)) return RefuseValue("the town or the ID holds a line break");
    return EditListFile(list, [&](std::string& text) { return RemoveQCLocationText(text, town, id); });
}

Status RemoveQCCountry(std::string_view list, std::string_view country) {
    if (HasLineBreak(country)) return RefuseValue("the country holds a line break");
    return EditListFile(list, [&](std::string& text) { return RemoveQCCountryText(text, country); });
}

}  // namespace layer
