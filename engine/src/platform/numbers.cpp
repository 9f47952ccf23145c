#include "platform/numbers.h"

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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

std::string FormatC(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int n;
    {
#if defined(_WIN32)
        n = _vsnprintf_l(small, sizeof small, format, CLocale(), args);
#else
        CLocaleScope scope;
        n = std::vsnprintf(small, sizeof small, format, args);
#endif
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
#if defined(_WIN32)
        _vsnprintf_l(big.data(), big.size(), format, CLocale(), again);
#else
        CLocaleScope scope;
        std::vsnprintf(big.data(), big.size(), format, again);
#endif
        result.assign(big.data(), static_cast<std::size_t>(n));
    }
    va_end(again);
    return result;
}

double ParseDouble(const char* text, std::size_t* consumed) {
    if (text == nullptr) {
        if (consumed) *consumed = 0;
        return 0.0;
    }
    char* end = nullptr;
#if defined(_WIN32)
    double v = _strtod_l(text, &end, CLocale());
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
