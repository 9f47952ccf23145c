// Shared by the fuzz targets: a private folder for the files an input becomes
// (on a memory file system where there is one), with the engine's work files
// inside it and syncs switched off.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzz_support {

// The folder (ending in '/'), made once per process in /dev/shm when it
// exists (else the temporary folder); TEMP points into it.
const std::string& Folder();

// Writes `size` bytes of `data` to Folder() + name and returns the path.
std::string WriteInput(const std::string& name, const std::uint8_t* data, std::size_t size);
// Writes `bytes` to Folder() + name (folders made as needed); returns the path.
std::string WriteFile(const std::string& name, const std::string& bytes);

// Splits an input into two parts at its first byte's proportion.
std::pair<std::string, std::string> Split(const std::uint8_t* data, std::size_t size);

// The first `count` lines of `text` (missing ones empty).
std::vector<std::string> Lines(const std::string& text, std::size_t count);

}  // namespace fuzz_support
