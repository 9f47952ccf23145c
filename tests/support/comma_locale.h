// Puts the process into a locale whose decimal separator is a comma, as a
// German or French desktop would, generating one with localedef when the
// system has none installed. The C locale comes back when the scope ends.
#pragma once

namespace testing_support {

class CommaLocale {
public:
    CommaLocale();
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    // True when the process now formats 2.5 as "2,5".
    bool Active() const { return active_; }

private:
    bool active_ = false;
};

}  // namespace testing_support
