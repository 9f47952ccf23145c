/*
 * Formats printf-style text and parses numbers as the C locale does, so a decimal point stays a
 * point whatever locale the program runs under. CLocale supplies one shared locale object to both
 * directions. On Windows, FormatC walks the format string itself and sends each conversion through
 * FormatOne or FormatFloating. Elsewhere it hands the whole format to vsnprintf while CLocaleScope
 * has the thread switched over. ParseDouble and ParseInt pass the locale straight to the runtime's
 * strtod and strtoll variants, and both accept a null text as zero.
 */
#include "platform/numbers.h"

#include <cerrno>
#include <climits>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#if defined(_WIN32)
#include <locale.h>
#else
#include <locale.h>
#if __has_include(<xlocale.h>)
#include <xlocale.h>
#endif
#endif

namespace layer::platform {
namespace {

#if defined(_WIN32)
// Created on the first call and kept for the life of the process; initialising a function-local
// static is thread-safe, so threads may race to the first call.
_locale_t CLocale() {
    static _locale_t loc = _create_locale(LC_ALL, "C");
    return loc;
}
#else
locale_t CLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Switches the calling thread to the C locale for its lifetime.
class CLocaleScope {
public:
    CLocaleScope() : previous_(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(previous_); }
    // A copy would restore the previous locale a second time, possibly after the thread had moved
    // on to another one.
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};
#endif

}  // namespace

#if defined(_WIN32)
namespace {

// One conversion, formatted by the C runtime in the C locale.
template <class T>
std::string FormatOne(const std::string& directive, T value) {
    // Measures first: the count excludes the terminator, hence the extra byte in the buffer below.
    // An error and an empty result, such as "%s" with "", both give an empty string.
    const int n = _scprintf_l(directive.c_str(), CLocale(), value);
    if (n <= 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
    _snprintf_l(buffer.data(), buffer.size(), directive.c_str(), CLocale(), value);
    // Built from the count rather than up to a terminator, so "%c" with 0 still yields its one
    // zero byte.
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

// A floating-point conversion as C99 writes it, where the C runtime differs:
// "nan" and "inf" (not "1.#QNAN0", "1.#INF00") and exponents of at least two
// digits (not three: "1e+20", not "1e+020"). `directive` is "%", flags, width,
// precision and the conversion.
std::string FormatFloating(const std::string& directive, double value) {
    const char conversion = directive.back();
    std::size_t i = 1;
    std::string flags;
    while (i < directive.size() && std::strchr("-+ #0", directive[i])) flags.push_back(directive[i++]);
    // The width is needed here because shortening the exponent also shortens a field the runtime
    // has already padded. "%-12.3e" gives flags "-" and width 12; the loop stops at the point, and
    // the precision is left to the runtime.
    std::size_t width = 0;
    while (i < directive.size() && directive[i] >= '0' && directive[i] <= '9')
        width = width * 10 + static_cast<std::size_t>(directive[i++] - '0');
    const bool left = flags.find('-') != std::string::npos;
    std::string text;
    std::size_t zerosAt = std::string::npos;  // where '0' padding goes, when it may
    // Non-finite values never reach the runtime. zerosAt stays npos for them, so a '0' flag pads
    // with spaces: "%08f" of infinity is five spaces and "inf".
    if (!std::isfinite(value)) {
        text = std::isnan(value) ? "nan" : "inf";
        if (std::isupper(static_cast<unsigned char>(conversion)))
            for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::signbit(value)) text.insert(0, "-");
        else if (flags.find('+') != std::string::npos) text.insert(0, "+");
        else if (flags.find(' ') != std::string::npos) text.insert(0, " ");
    } else {
        std::string plain = directive;
        if (conversion == 'F') plain.back() = 'f';  // the same digits; not every runtime knows %F
        text = FormatOne(plain, value);
        // Padding is put back below, after the exponent lost its digit.
        const std::size_t first = text.find_first_not_of(' ');
        if (first != std::string::npos) text.erase(0, first);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // An exponent of three digits takes five characters from the 'e' to the end. In "1e+020" e
        // is 1 and the size 6, so the zero at index 3 goes; "1e+100" has a 1 there and stays.
        // Hexadecimal floats are left out, since 'e' can be a digit in them.
        const std::size_t e = text.find_first_of("eE");
        if (conversion != 'a' && conversion != 'A' && e != std::string::npos && e + 5 == text.size() &&
            text[e + 2] == '0')
            text.erase(e + 2, 1);
        // The runtime's own zero padding is removed and then put back to the full width, after any
        // minus sign. "%010.1e" of 1e20 arrives as "001.0e+020", shrinks to "1.0e+20" and ends as
        // "0001.0e+20". A zero is dropped only when a digit follows, so "0.5" keeps its own.
        if (flags.find('0') != std::string::npos && !left) {
            zerosAt = (text[0] == '-' || text[0] == '+' || text[0] == ' ') ? 1 : 0;
            while (zerosAt < text.size() && text[zerosAt] == '0' && zerosAt + 1 < text.size() &&
                   std::isdigit(static_cast<unsigned char>(text[zerosAt + 1])))
                text.erase(zerosAt, 1);
        }
    }
    if (text.size() < width) {
        const std::size_t pad = width - text.size();
        if (left) text.append(pad, ' ');
        else if (zerosAt != std::string::npos) text.insert(zerosAt, pad, '0');
        else text.insert(0, pad, ' ');
    }
    return text;
}

}  // namespace

// The C runtime's printf lacks C99's conversions ("%zu") and writes non-finite
// numbers and exponents its own way: each conversion is taken apart here and
// handed to it alone, with its argument read by the C99 rules.
std::string FormatC(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string result;
    for (const char* p = format; *p;) {
        if (*p != '%') {
            result.push_back(*p++);
            continue;
        }
        if (p[1] == '%') {
            result.push_back('%');
            p += 2;
            continue;
        }
        std::string directive = "%";
        ++p;
        while (*p && std::strchr("-+ #0", *p)) directive.push_back(*p++);
        // Serves width and precision alike. A '*' takes its int from the arguments at once,
        // because it precedes the value in the list. A width of -8 becomes the text "-8", which
        // reads as the left-align flag and width 8.
        const auto number = [&] {
            if (*p == '*') {
                directive += std::to_string(va_arg(args, int));
                ++p;
            }
            while (*p >= '0' && *p <= '9') directive.push_back(*p++);
        };
        number();
        if (*p == '.') {
            directive.push_back(*p++);
            number();
        }
        // Kept apart from the directive: it decides which type va_arg reads, and the 64-bit
        // lengths are replaced by "I64", so "%zu" is formatted as "%I64u".
        std::string length;
        while (*p && std::strchr("hljztL", *p)) length.push_back(*p++);
        const char conversion = *p;
        // A format that ends inside a conversion, such as "50%", drops the unfinished part and
        // still reaches va_end.
        if (conversion == '\0') break;
        ++p;
        switch (conversion) {
        case 'd':
        case 'i':
            // Each length must be read with its own type, or the later arguments would be misread.
            // long has 32 bits on Windows, so it is read as long and then widened; "h" and "hh"
            // arrive promoted to int and keep their length in the directive.
            if (length == "ll" || length == "j" || length == "z" || length == "t" || length == "l")
                result += FormatOne(directive + "I64" + conversion,
                                    length == "l" ? static_cast<long long>(va_arg(args, long))
                                    : length == "z" || length == "t"
                                        ? static_cast<long long>(va_arg(args, std::ptrdiff_t))
                                        : va_arg(args, long long));
            else
                result += FormatOne(directive + length + conversion, va_arg(args, int));
            break;
        case 'u':
        case 'x':
        case 'X':
        case 'o':
            if (length == "ll" || length == "j" || length == "z" || length == "t" || length == "l")
                result += FormatOne(directive + "I64" + conversion,
                                    length == "l" ? static_cast<unsigned long long>(va_arg(args, unsigned long))
                                    : length == "z" || length == "t"
                                        ? static_cast<unsigned long long>(va_arg(args, std::size_t))
                                        : va_arg(args, unsigned long long));
            else
                result += FormatOne(directive + length + conversion, va_arg(args, unsigned));
            break;
        case 'c':
            result += FormatOne(directive + conversion, va_arg(args, int));
            break;
        case 's':
            result += FormatOne(directive + conversion, va_arg(args, const char*));
            break;
        case 'p':
            result += FormatOne(directive + conversion, va_arg(args, void*));
            break;
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            // A float arrives as a double. A long double is read as such and narrowed, which is
            // why the directive passed on carries no "L".
            result += FormatFloating(directive + conversion,
                                     length == "L" ? static_cast<double>(va_arg(args, long double))
                                                   : va_arg(args, double));
            break;
        default:
            break;  // not a conversion of ours (and never %n)
        }
    }
    va_end(args);
    return result;
}
#else
std::string FormatC(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass over a long text needs its own copy,
    // taken before that call.
    va_copy(again, args);
    int n;
    {
        CLocaleScope scope;
        n = std::vsnprintf(small, sizeof small, format, args);
    }
    va_end(args);
    std::string result;
    if (n < 0) {
        va_end(again);
        return result;
    }
    // Strictly less, because the terminator needs a byte: 255 characters fit in small, while 256
    // go to the heap buffer of 257.
    if (static_cast<std::size_t>(n) < sizeof small) {
        result.assign(small, static_cast<std::size_t>(n));
    } else {
        std::vector<char> big(static_cast<std::size_t>(n) + 1);
        CLocaleScope scope;
        std::vsnprintf(big.data(), big.size(), format, again);
        result.assign(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return result;
}
#endif

// The consumed count tells a parsed zero from no number: "0" gives 1, "abc" gives 0. It includes
// leading white space, so " 2.5x" gives 4.
double ParseDouble(const char* text, std::size_t* consumed) {
    if (text == nullptr) {
        if (consumed) *consumed = 0;
        return 0.0;
    }
    char* end = nullptr;
#if defined(_WIN32)
    double v = _strtod_l(text, &end, CLocale());
    // Nothing was converted. If the text is no "nan" or "inf" either, end stays at text and the
    // count is 0.
    if (end == text) {
        // The C runtime reads neither "nan" nor "inf"; read them as strtod does.
        const char* p = text;
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        const auto startsWith = [p](const char* word) { return _strnicmp(p, word, std::strlen(word)) == 0; };
        if (startsWith("nan")) {
            v = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
            end = const_cast<char*>(p + 3);
        } else if (startsWith("inf")) {
            v = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
            // The longer word is tried first: "-infinity" consumes 9 characters with its sign,
            // "infinite" only the 3 of "inf".
            end = const_cast<char*>(p + (startsWith("infinity") ? 8 : 3));
        }
    }
#else
    double v = strtod_l(text, &end, CLocale());
#endif
    if (consumed) *consumed = static_cast<std::size_t>(end - text);
    return v;
}

// Reads a leading decimal number and ignores what follows: "12abc" gives 12, and text without
// digits gives 0.
int ParseInt(const char* text) {
    if (text == nullptr) return 0;
    char* end = nullptr;
    errno = 0;
#if defined(_WIN32)
    long long v = _strtoi64_l(text, &end, 10, CLocale());
#else
    long long v = strtoll_l(text, &end, 10, CLocale());
#endif
    // Out-of-range values saturate instead of wrapping. Text too large even for long long is
    // already clamped by the runtime to that type's limit, so it ends at INT_MAX or INT_MIN too.
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace layer::platform
