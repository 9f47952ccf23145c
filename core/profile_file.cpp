#include "core/profile_file.h"

#include "platform/file.h"

namespace quarvel {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && (IsBlank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// One pair of enclosing quotes, single or double, is removed.
std::string_view Unquote(std::string_view s) {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
        return s.substr(1, s.size() - 2);
    return s;
}

}  // namespace

std::size_t ProfileFile::NoCaseHash::operator()(std::string_view text) const {
    std::size_t h = 1469598103934665603ull;  // FNV-1a over the upper-cased bytes
    for (char c : text) h = (h ^ static_cast<unsigned char>(Upper(c))) * 1099511628211ull;
    return h;
}

bool ProfileFile::NoCaseEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i])) return false;
    return true;
}

std::string FoldUpper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

bool ProfileFile::Load(const std::filesystem::path& path) {
    sections_.clear();
    layer::platform::InFile in(path);
    if (!in.IsOpen()) return false;
    std::string text(static_cast<std::size_t>(in.Size()), '\0');
    text.resize(in.Read(text.data(), text.size()));
    Parse(text);
    return true;
}

void ProfileFile::Parse(std::string_view text) {
    sections_.clear();
    // A file saved with a UTF-8 byte-order mark reads like any other.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    Keys* current = nullptr;  // null outside a section, or in a repeated one
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[') {
            std::size_t close = line.find(']');
            std::string name(Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos
                                                                               : close - 1)));
            // A section that occurs again adds nothing: the first one counts.
            auto [it, inserted] = sections_.try_emplace(std::move(name));
            current = inserted ? &it->second : nullptr;
            continue;
        }
        if (current == nullptr) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key(Trim(line.substr(0, eq)));
        if (key.empty()) continue;
        std::string_view value = Unquote(Trim(line.substr(eq + 1)));
        if (value.size() > kMaxProfileValue) value = value.substr(0, kMaxProfileValue);
        current->try_emplace(std::move(key), value);  // the first occurrence counts
    }
}

std::string ProfileFile::Get(std::string_view section, std::string_view key,
                             std::string_view fallback) const {
    auto s = sections_.find(section);
    if (s == sections_.end()) return std::string(fallback);
    auto k = s->second.find(key);
    if (k == s->second.end()) return std::string(fallback);
    return k->second;
}

}  // namespace quarvel
