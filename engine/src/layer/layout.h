// Layout files: the editable text form of an object tile.
//
//   V1.0,N50 0.0300,W0 59.9700      reference point: hemisphere letter, whole
//   hangar1,-35.8,-55.6,90.0        degrees, a blank, minutes (4 decimals)
//   tower,35.8,55.6,-45.0           name, metres east, metres north, heading
//
// Lines end in CR LF when written; LF or CR LF are read. Fields are separated
// by commas or blanks. The object list ends at the end of the file or at the
// first line shorter than eight characters (its line end counted as one).
// A layout written by the engine has the centre of its objects as its
// reference point.
//
// Every conversion converts every object: there is no cap on the number of
// objects. A name that is empty or longer than 63 characters, or a layout
// without a first line, makes the conversion fail with nothing written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "layer/status.h"
#include "platform/file.h"

namespace layer {

struct LayoutObject {
    std::string name;
    double east = 0;   // metres east of the reference point (negative: west)
    double north = 0;  // metres north of the reference point (negative: south)
    double heading = 0;
};

// The header line (without its line end) for a reference point.
std::string LayoutHeaderLine(double lat, double lon);
// One object line (without its line end).
std::string LayoutObjectLine(const LayoutObject& object);

// The lines of a text file, each with whether it ended in a line end.
class TextLines {
  public:
    bool Open(std::string_view path);
    bool Seek(std::uint64_t position);
    // Offset of the next line.
    std::uint64_t Position() const { return position_; }
    // One line without its LF or CR LF; false when nothing was left to read.
    bool ReadLine(std::string& line, bool& hadEnd);

  private:
    platform::InFile in_;
    std::vector<char> buffer_;
    std::size_t at_ = 0;
    std::size_t length_ = 0;
    std::uint64_t position_ = 0;
};

// Reads a layout: the reference point from its first line, then its objects
// one at a time.
class LayoutReader {
  public:
    // False when the file cannot be opened or has no first line; Problem()
    // then tells which.
    bool Open(std::string_view path);
    const Status& Problem() const { return problem_; }
    // The file's path as messages show it.
    const std::string& Shown() const { return shown_; }
    // Starts again at the first object line.
    bool Rewind();
    double RefLat() const { return refLat_; }
    double RefLon() const { return refLon_; }
    // The next object; false at the end of the list.
    bool Next(LayoutObject& object);

  private:
    TextLines lines_;
    std::string shown_;
    Status problem_;
    std::uint64_t firstObject_ = 0;
    bool ended_ = false;
    double refLat_ = 0;
    double refLon_ = 0;
};

// The conversions. Each returns Ok on success; a failure leaves the output
// file as it was, and its Status names the file and the reason.
Status Gob2Lay(std::string_view gobPath, std::string_view layoutPath);
Status Lay2Gob(std::string_view layoutPath, std::string_view gobPath);
Status Lays2Gob(std::string_view layout1, std::string_view layout2, std::string_view gobPath);
Status ExtractLayout(std::string_view gobName, std::string_view libraryPath,
                     std::string_view layoutPath);
Status InsertLayout(std::string_view libraryPath, std::string_view layoutPath);
Status MergeGobs(std::string_view outGob, std::string_view gob1, std::string_view gob2);
Status MergeLayouts(std::string_view layout1, std::string_view layout2, std::string_view outLayout);

}  // namespace layer
