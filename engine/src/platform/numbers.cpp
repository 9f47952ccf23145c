#include "platform/numbers.h"

#include <cerrno>
#include <climits>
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
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};
#endif

}  // namespace

#if defined(_WIN32)
namespace {
// The C runtime's printf knows the size_t width as "I", not "z".
std::string WindowsFormat(const char* format) {
    std::string f(format);
    for (std::size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        std::size_t j = i + 1;
        if (j < f.size() && f[j] == '%') {
            i = j;
            continue;
        }
        while (j < f.size() && std::strchr("-+ #0123456789.*", f[j])) ++j;
        if (j < f.size() && f[j] == 'z') f[j] = 'I';
        i = j;
    }
    return f;
}
}  // namespace

std::string FormatC(const char* format, ...) {
    const std::string f = WindowsFormat(format);
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // _vsnprintf_l returns -1 when the text does not fit; _vscprintf_l counts.
    const int n = _vscprintf_l(f.c_str(), CLocale(), args);
    va_end(args);
    std::string result;
    if (n > 0) {
        std::vector<char> buffer(static_cast<std::size_t>(n) + 1);
        _vsnprintf_l(buffer.data(), buffer.size(), f.c_str(), CLocale(), again);
        result.assign(buffer.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return result;
}
#else
std::string FormatC(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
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

double ParseDouble(const char* text, std::size_t* consumed) {
    if (text == nullptr) {
        if (consumed) *consumed = 0;
        return 0.0;
    }
    char* end = nullptr;
#if defined(_WIN32)
    double v = _strtod_l(text, &end, CLocale());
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
            end = const_cast<char*>(p + (startsWith("infinity") ? 8 : 3));
        }
    }
#else
    double v = strtod_l(text, &end, CLocale());
#endif
    if (consumed) *consumed = static_cast<std::size_t>(end - text);
    return v;
}

int ParseInt(const char* text) {
    if (text == nullptr) return 0;
    char* end = nullptr;
    errno = 0;
#if defined(_WIN32)
    long long v = _strtoi64_l(text, &end, 10, CLocale());
#else
    long long v = strtoll_l(text, &end, 10, CLocale());
#endif
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace layer::platform
