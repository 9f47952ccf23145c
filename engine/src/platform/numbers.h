// Locale-free number formatting and parsing. Numbers in game files are always
// written and read as the C locale has them, whatever the process locale is
// (a Qt program takes LC_NUMERIC from the environment on Linux).
#pragma once

#include <string>

namespace layer::platform {

// printf-style formatting in the C locale, with the C99 conversions (%zu, %lld)
// on every platform.
std::string FormatC(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(gnu_printf, 1, 2)))
#endif
    ;

// Decimal conversion as strtod/atof do it in the C locale: leading blanks are
// skipped, a text that is no number reads as 0. `end` receives the number of
// characters consumed when given.
double ParseDouble(const char* text, std::size_t* consumed = nullptr);

// As atoi in the C locale, with values beyond int clamped instead of undefined.
int ParseInt(const char* text);

}  // namespace layer::platform
