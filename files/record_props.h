// The record details that a capture reader lists on the info page, one label and text a line, in
// the order the reader gives them (as "Length", "Samples", "Sample Rate" are listed).
#pragma once

#include <string>
#include <vector>

namespace zy {

struct TRecordProp {
  std::string label;
  std::string text;
  bool operator==(const TRecordProp&) const = default;
};

using TRecordProps = std::vector<TRecordProp>;

}  // namespace zy
