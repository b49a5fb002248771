// Lines of a text table, read through the map of its file: in place where the file is mapped,
// else a piece at a time into a buffer that holds the longest line taken, and counted in bulk
// where no line among them may be blank.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/zy_lib.h"
#include "platform/os/pf_map.h"

namespace zy::csv {

constexpr si64 kBlock = 4 << 20;  // the longest line taken
constexpr si64 kFill = 1 << 17;   // bytes read at a time: few enough to stay in the cache while parsed

// The reader's buffer: a small file's own size.
inline std::size_t BufferSize(si64 fileSize) {
  return std::size_t(Clamp<si64>(fileSize + 1, 1 << 16, kBlock));
}

// A line that does not fit the reader's buffer.
Exception LongLineError(si64 line, si64 fileSize, const TObject* owner, const char* routine = "Create");

// A line without the CR of a CR LF end.
inline std::string_view WithoutCr(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// Where a run of rows starts: its byte offset, the rows before it and its line number.
struct TMark {
  si64 offset = 0, row = 0, line = 0;
};

// The rows (lines that are not blank) of a stretch of the file, and marks to split it by.
struct TTally {
  si64 rows = 0;
  si64 lines = 0;            // the number of the last line read
  si64 longLine = 0;         // the line that was too long to read, where the count ended; 0 when none
  std::vector<TMark> marks;  // the first row's, then then one every so many rows
  // The row of the last line when the file ends inside it, without a line end.
  std::optional<TMark> open;
};

// Lines of a file, or of a mapped file, read a piece at a time into a buffer that holds the
// longest line taken; a line is a view into the buffer, valid until the next call. A reader may take the
// lines that start in a byte range of the file only, numbered from a given line on.
class TLineReader {
 public:
  // The lines that start in bytes [from, to) of a file, copied out of its map a piece at a time
  // into a buffer of the file's own size when it is small; numbered on from line lineBase + 1.
  // `quiet`: a line too long for the buffer ends the lines instead of raising, and LongLine tells
  // it. `cr`: lines end in CR alone. A copy that fails names the file as changed, by `name` when
  // given.
  TLineReader(const pf::TFileMap& map, si64 from, si64 to, si64 lineBase, const TObject* owner,
              const char* routine, bool quiet, bool cr, const std::u16string* name = nullptr)
      : FMap(&map),
        FName(name),
        FOwner(owner),
        FRoutine(routine),
        FPos(from),
        FTo(to),
        FLine(lineBase),
        FQuiet(quiet),
        FCr(cr) {
    Allocate();
  }

  // The lines that start in bytes [from, to) of a mapped file of `size` bytes, looked at in place
  // rather than copied: only inside the map's guard, once View has said where the bytes are. A
  // last line without LF is copied, so that a NUL can follow it.
  TLineReader(si64 size, si64 from, si64 to, si64 lineBase, const TObject* owner, const char* routine,
              bool quiet)
      : FViewSize(size),
        FOwner(owner),
        FRoutine(routine),
        FPos(from),
        FTo(to),
        FLine(lineBase),
        FQuiet(quiet) {
    Allocate();
  }
  // Where the mapped file's first byte is.
  void View(const char* base) { FView = base; }

  // The next line without its end (LF or CR LF), which stays behind it in the buffer, as a NUL
  // does behind a last line without one; false at the end of the file or range.
  bool Next(std::string_view& line);

  // The whole lines the buffer holds, ends included; the last line of the file may lack its LF.
  // The lines count once told with Passed. False at the end of the file or range.
  bool NextLines(std::string_view& lines);
  // Lines of what NextLines gave that the caller has taken.
  void Passed(si64 lines) { FLine += lines; }

  si64 Size() const { return FMap ? FMap->Size() : FViewSize; }
  // Number of the line Next gave last.
  si64 Line() const { return FLine; }
  // Number of the line that did not fit the buffer, in a quiet reader; 0 when none did.
  si64 LongLine() const { return FLong; }
  // Where in the file a line that Next gave starts.
  si64 Offset(std::string_view line) const {
    return FView ? line.data() - FView : FPos - si64(FEnd) + (line.data() - FBuf.get());
  }

 private:
  // Whole lines from FPos on, up to a piece at a time, ending at an LF: as NextLines.
  bool NextLinesInPlace(std::string_view& lines);

  void Allocate();

  bool Give(const char* b, std::size_t len, std::string_view& line);

  void Refill();

  // Up to `want` bytes from FPos on, each CR an LF in a file of CR-only line ends; a map cut
  // short since the reader began reads as a change.
  si64 Fill(char* to, si64 want);

  const pf::TFileMap* FMap = nullptr;
  const char* FView = nullptr;
  si64 FViewSize = 0;
  const std::u16string* FName = nullptr;
  std::size_t FSize = 0;
  std::unique_ptr<char[]> FBuf;
  const TObject* FOwner;
  const char* FRoutine;
  std::size_t FBeg = 0, FEnd = 0;
  si64 FPos, FTo;  // file position after the buffer's bytes; the end of the range
  si64 FLine;
  si64 FLong = 0;
  bool FQuiet;
  bool FCr = false;
  bool FEof = false;
};

// The last of the marks (which start with row 0's) at or before data row `row`.
const TMark& MarkBefore(const std::vector<TMark>& marks, si64 row);

// Adds to t the rows among the lines the reader has left, up to limit, with a mark every `every`
// rows.
void CountLines(TLineReader& in, si64 limit, si64 every, TTally& t);

// Calls use(reader) with the lines that start in bytes [from, to) of a mapped file, looked at in
// place under the map's guard; false when a page of them could no longer be read.
template <class Use>
bool LookAtLines(const pf::TFileMap& map, si64 from, si64 to, si64 lineBase, const TObject* owner,
                 const char* routine, bool quiet, Use&& use) {
  // Made outside the guard, which a page lost under the mapping leaves without destroying what it
  // made. Inside it, only the results that the caller holds grow.
  TLineReader in(map.Size(), from, to, lineBase, owner, routine, quiet);
  return map.Look(from, std::size_t(to - from), nullptr, [&](const unsigned char* bytes) {
    in.View(reinterpret_cast<const char*>(bytes) - from);
    use(in);
  });
}

}  // namespace zy::csv
