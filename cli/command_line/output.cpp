/*
 * Turns game bytes, numbers and paths into text for output, and draws a progress line from a
 * second thread. The JSON builder appends to one string, with a single flag telling whether the
 * next item needs a comma, so calls must come in document order: a key before its value, an end
 * for each begin. Nothing here checks that order. The ticker's thread shares the label and the
 * stop flag with its owner under one mutex, and the destructor joins it before clearing the line.
 */
#include "command_line/output.h"

#include <cmath>
#include <ostream>

#include "platform/numbers.h"
#include "platform/paths.h"

namespace cli {

namespace {

// Length of the UTF-8 sequence at `i`, or 0 when it is not a valid one.
std::size_t Utf8Length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (b < 0x80) return 1;
    if ((b & 0xE0) == 0xC0) n = 2, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) n = 3, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) n = 4, cp = b & 0x07;
    else return 0;
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs n bytes, indexed by n, turns down overlong forms: C0 80
    // decodes to 0, below the 0x80 for two bytes, so the result is 0.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return n;
}

}  // namespace

std::string JsonString(std::string_view s) {
    std::string out = "\"";
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            switch (b) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\r': out += "\\r"; break;
                case '\t': out += "\\t"; break;
                default:
                    if (b < 0x20 || b == 0x7F) out += layer::platform::FormatC("\\u%04x", b);
                    else out += static_cast<char>(b);
            }
            ++i;
            continue;
        }
        // A byte that starts no valid sequence falls through and is widened alone, and the next
        // byte is judged afresh: a lone E9 becomes C3 A9.
        if (std::size_t n = Utf8Length(s, i)) {
            out.append(s.substr(i, n));
            i += n;
            continue;
        }
        // Latin-1: two bytes of UTF-8.
        out += static_cast<char>(0xC0 | (b >> 6));
        out += static_cast<char>(0x80 | (b & 0x3F));
        ++i;
    }
    return out + "\"";
}

void Json::Separate() {
    if (needComma_) text_ += ',';
    needComma_ = true;
}

Json& Json::BeginObject() {
    Separate();
    text_ += '{';
    needComma_ = false;
    return *this;
}

Json& Json::EndObject() {
    text_ += '}';
    needComma_ = true;
    return *this;
}

Json& Json::BeginArray() {
    Separate();
    text_ += '[';
    needComma_ = false;
    return *this;
}

Json& Json::EndArray() {
    text_ += ']';
    needComma_ = true;
    return *this;
}

Json& Json::Key(std::string_view key) {
    Separate();
    text_ += JsonString(key) + ':';
    needComma_ = false;
    return *this;
}

Json& Json::String(std::string_view value) {
    Separate();
    text_ += JsonString(value);
    return *this;
}

Json& Json::Number(double value) {
    Separate();
    text_ += std::isfinite(value) ? layer::platform::FormatC("%.17g", value) : "null";
    return *this;
}

Json& Json::Number(double value, int decimals) {
    // Handed over before Separate, because the other Number writes the comma itself, then null.
    if (!std::isfinite(value)) return Number(value);
    Separate();
    std::string text = layer::platform::FormatC("%.*f", decimals, value);
    // Without a point the zeros belong to the number: 100 with no decimals stays 100, while 2.500
    // becomes 2.5 and 3.000 becomes 3.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    // A small negative value rounds to this: -0.0004 with three decimals prints as -0.000 and is
    // trimmed to -0.
    if (text == "-0") text = "0";
    text_ += text;
    return *this;
}

Json& Json::Integer(long long value) {
    Separate();
    text_ += std::to_string(value);
    return *this;
}

Json& Json::Bool(bool value) {
    Separate();
    text_ += value ? "true" : "false";
    return *this;
}

std::string ShowPath(const std::string& gamePath) {
    return layer::platform::ResolvePath(gamePath).string();
}

Ticker::Ticker(Console& console, std::string label)
    : console_(console), label_(std::move(label)) {
    if (console_.terminal) thread_ = std::thread([this] { Loop(); });
}

Ticker::~Ticker() {
    if (!thread_.joinable()) return;
    {
        // Set under the mutex, so the change cannot fall between the loop's test of stop_ and its
        // going to sleep, which would lose the wake-up.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // Read without the lock, since the join has ended the thread that writes it.
    if (shown_) {
        console_.err << "\r\033[K";
        console_.err.flush();
    }
}

void Ticker::SetLabel(std::string label) {
    std::lock_guard<std::mutex> lock(mutex_);
    label_ = std::move(label);
}

void Ticker::Loop() {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    // Work that ends within a moment shows nothing.
    if (wake_.wait_for(lock, 700ms, [this] { return stop_; })) return;
    static const char spin[] = {'|', '/', '-', '\\'};
    for (unsigned n = 0; !stop_; ++n) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count();
        console_.err << "\r\033[K" << label_ << ' ' << spin[n % 4] << ' ' << seconds << " s";
        console_.err.flush();
        shown_ = true;
        wake_.wait_for(lock, 250ms, [this] { return stop_; });
    }
}

}  // namespace cli
