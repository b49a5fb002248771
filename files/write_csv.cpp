#include "files/write_csv.h"

#include <charconv>

namespace zy {

namespace {

// A header cell, quoted where a comma or a quote in it would split it.
std::string Cell(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string r = "\"";
  for (char c : text) r += c == '"' ? std::string("\"\"") : std::string(1, c);
  return r + "\"";
}

std::string Titled(const std::string& name, const std::string& unit) {
  return Cell(unit.empty() ? name : name + " (" + unit + ")");
}

std::string HeaderRow(const TSampleSource& src, const TSampleRange& range, const TSampleNotes& notes) {
  std::string row = "time (s)";
  for (int c : range.chans) {
    const std::string name = std::size_t(c) < notes.names.size() ? notes.names[c] : "ch" + std::to_string(c + 1);
    const std::string unit = std::size_t(c) < notes.units.size() ? notes.units[c] : "";
    if (src.Complex(c))
      row += "," + Titled(name + " re", unit) + "," + Titled(name + " im", unit);
    else
      row += "," + Titled(name, unit);
  }
  return row + "\n";
}

// Room for the longest shortest form of a double, its separator and a line end.
constexpr std::size_t kNumberRoom = 32;

char* PutNumber(char* at, Real v) { return std::to_chars(at, at + kNumberRoom, v).ptr; }

}  // namespace

void WriteCsv(const std::u16string& name, const TSampleSource& src, const TSampleRange& range,
              const TSampleNotes& notes, const TWriteControl& control) {
  TFileReplacement file(name, {});
  TBlockSink sink(file);
  sink.Put(HeaderRow(src, range, notes));
  std::size_t values = 1;
  for (int c : range.chans) values += std::size_t(src.Values(c));
  const Real rate = src.Rate();
  std::string line(values * kNumberRoom, '\0');
  ReadRangeBlocks(src, range, control, [&](const std::vector<const Real*>& cols, si64 at, si64 count) {
    for (si64 i = 0; i < count; ++i) {
      char* p = PutNumber(line.data(), Real(range.first + at + i) / rate);
      for (std::size_t c = 0; c < cols.size(); ++c) {
        const int v = src.Values(range.chans[c]);
        for (int k = 0; k < v; ++k) {
          *p++ = ',';
          p = PutNumber(p, cols[c][i * v + k]);
        }
      }
      *p++ = '\n';
      sink.Put(line.data(), std::size_t(p - line.data()));
    }
  });
  sink.Flush();
  file.Commit();
}

}  // namespace zy
