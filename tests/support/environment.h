// Setting and clearing environment variables in tests, on POSIX and Windows.
#pragma once

#include <string>

namespace testing_support {

void SetEnv(const char* name, const std::string& value);
void UnsetEnv(const char* name);

}  // namespace testing_support
