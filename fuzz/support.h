// Shared by the fuzz targets: a private folder for the files an input becomes,
// with the engine's work files inside it and syncs switched off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// The folder (ending in '/'), made once per process; TEMP points into it.
const std::string& Folder();

// Writes `size` bytes of `data` to Folder() + name and returns the path.
std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size);

// Splits an input into two parts at its first byte's proportion.
std::pair<std::string, std::string> Split(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz_support
