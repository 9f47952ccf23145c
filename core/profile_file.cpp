/*
 * Parses INI text once and answers lookups from memory. Load or Parse fills text_, then ParseText
 * walks it line by line and records section and key names and values as offsets into that string,
 * so text_ must stay as parsed for as long as the spans are used. Each section owns one unbroken
 * run of keys_, and slots_ is a hash table that leads from a section name to its index. Get finds
 * the section through that table and hands over to GetIn, which scans the section's keys in file
 * order.
 */
#include "core/profile_file.h"

#include "platform/file.h"

namespace quarvel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The carriage return goes only from the end, which is how CR LF files lose it. The result is
// still a view into the caller's buffer, which SpanOf relies on when it turns pieces into offsets.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// One pair of enclosing quotes, single or double, is removed.
std::string_view Unquote(std::string_view s) {
    // The size test keeps a lone quote character, which is both front and back, from being taken
    // as a pair. A value such as "abc' with unlike quotes stays as it is.
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

// Upper-cases just as NoCaseEqual does, so names that compare equal start probing at the same
// slot.
std::size_t NoCaseHash(std::string_view text) {
    std::size_t h = 1469598103934665603ull;  // FNV-1a over the upper-cased bytes
    for (char c : text) h = (h ^ static_cast<unsigned char>(Upper(c))) * 1099511628211ull;
    return h;
}

bool NoCaseEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

}  // namespace

std::string FoldUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ProfileFile::Load(const std::filesystem::path& path) {
    text_.clear();
    sections_.clear();
    keys_.clear();
    slots_.clear();
    layer::platform::InFile in(path);
    if (!in.IsOpen()) return false;
    text_.resize(static_cast<std::size_t>(in.Size()));
    // Cut to the count Read returned, so that no filler bytes are parsed when fewer arrive than
    // Size announced.
    text_.resize(in.Read(text_.data(), text_.size()));
    ParseText();
    return true;
}

void ProfileFile::Parse(std::string_view text) {
    // Copied before text_ changes, so the argument may itself be a view into this object's text.
    std::string copy(text);
    text_.swap(copy);
    ParseText();
}

const ProfileFile::Section* ProfileFile::FindSection(std::string_view name) const {
    // Without a table, as before a parse or after a failed Load, the mask below would wrap round
    // and index nothing.
    if (slots_.empty()) return nullptr;
    const std::size_t mask = slots_.size() - 1;
    // The probe ends at an empty slot, which exists because ParseText keeps the table at most half
    // full.
    for (std::size_t slot = NoCaseHash(name) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
        const Section& section = sections_[slots_[slot] - 1];
        if (NoCaseEqual(View(section.name), name)) return &section;
    }
    return nullptr;
}

void ProfileFile::ParseText() {
    sections_.clear();
    keys_.clear();
    slots_.assign(64, 0);
    std::string_view text = text_;
    // A file saved with a UTF-8 byte-order mark reads like any other.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Section* current = nullptr;  // null outside a section, or in a repeated one
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            // A header without "]" takes the rest of the line as its name, and text after "]" is
            // dropped: "[ Main ] x" gives "Main".
            const std::string_view name =
                Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
            // A section that occurs again adds nothing: the first one counts.
            current = nullptr;
            // With current left null, the keys under a repeated header are skipped too.
            if (FindSection(name)) continue;
            if ((sections_.size() + 1) * 2 > slots_.size()) {  // the table grows before it fills
                // The 33rd section gives 66 > 64 and doubles the table to 128; the mask changes
                // with the size, so all earlier sections are entered anew.
                slots_.assign(slots_.size() * 2, 0);
                for (std::size_t i = 0; i < sections_.size(); ++i) AddSlot(i);
            }
            // The keys of this section start at the present end of keys_ and stay together, since
            // no other section takes keys until the next header.
            sections_.push_back({SpanOf(name), keys_.size(), 0});
            AddSlot(sections_.size() - 1);
            current = &sections_.back();
            continue;
        }
        if (current == nullptr) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = Trim(line.substr(0, eq));
        if (key.empty()) continue;
        std::string_view value = Unquote(Trim(line.substr(eq + 1)));
        if (value.size() > kMaxProfileValue) value = value.substr(0, kMaxProfileValue);
        // Every occurrence is kept; a lookup meets the first one first.
        keys_.push_back({SpanOf(key), SpanOf(value)});
        ++current->keyCount;
    }
}

void ProfileFile::AddSlot(std::size_t section) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = NoCaseHash(View(sections_[section].name)) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(section + 1);
}

std::string ProfileFile::Get(std::string_view section, std::string_view key,
                             std::string_view fallback) const {
    const Section* s = FindSection(section);
    if (s == nullptr) return std::string(fallback);
    return GetIn(static_cast<std::size_t>(s - sections_.data()), key, fallback);
}

std::string ProfileFile::GetIn(std::size_t section, std::string_view key, std::string_view fallback) const {
    // The index is not checked; it must be below SectionCount().
    const Section& s = sections_[section];
    for (std::size_t k = s.firstKey; k < s.firstKey + s.keyCount; ++k)
        if (NoCaseEqual(View(keys_[k].name), key)) return std::string(View(keys_[k].value));
    return std::string(fallback);
}

}  // namespace quarvel
