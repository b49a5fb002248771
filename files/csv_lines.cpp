#include "files/csv_lines.h"

#include <algorithm>
#include <cstring>

#include "files/csv_dialect.h"
#include "lib/zy_str.h"

namespace zy::csv {

namespace {

// A byte that may start a blank line: any other starts a line that is none.
inline bool MayStartBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using Bytes = unsigned char __attribute__((vector_size(16)));
constexpr int kBatch = 256;  // bytes scanned between two looks at the counts

// The newlines among kBatch bytes from q on, and whether one of them starts a line that may be
// blank; reads the byte after them too. Sixteen bytes at a time.
inline int BatchNewlines(const char* q, bool& mayBlank) {
  Bytes count = {}, blank = {};
  for (int i = 0; i < kBatch; i += 16) {
    Bytes v, next;
    std::memcpy(&v, q + i, 16);
    std::memcpy(&next, q + i + 1, 16);
    const Bytes nl = Bytes(v == '\n');
    count -= nl;
    blank |= nl & Bytes((next == ' ') | (next == '\t') | (next == '\r') | (next == '\n'));
  }
  ui64 w[2], b[2];
  std::memcpy(w, &count, 16);
  std::memcpy(b, &blank, 16);
  mayBlank = (b[0] | b[1]) != 0;
  // Each lane holds at most 16: pairs of lanes summed in 16 bits, then the four of them.
  const ui64 x = w[0] + w[1];
  const ui64 pairs = (x & 0x00FF00FF00FF00FF) + ((x >> 8) & 0x00FF00FF00FF00FF);
  return int((pairs * 0x0001000100010001) >> 48);
}

// Takes up to `most` lines from p on, each ending before `e` with its LF, while none may be
// blank; p is left after the last one taken. Answers how many were taken.
si64 PlainLines(const char*& p, const char* e, si64 most) {
  const char* q = p;
  si64 n = 0;
  if (q == e || MayStartBlank(*q)) return 0;
  while (q < e) {
    bool mayBlank = false;
    if (e - q > kBatch) {
      const int c = BatchNewlines(q, mayBlank);
      if (!mayBlank && n + c < most) {
        n += c, q += kBatch;
        continue;
      }
    }
    // Where the run ends is in these bytes: one at a time.
    for (const char* stop = std::min(e, q + kBatch); q < stop; ++q) {
      if (*q != '\n') continue;
      ++n;
      if (n == most || (q + 1 < e && MayStartBlank(q[1]))) {
        p = q + 1;
        return n;
      }
    }
  }
  // e is the end of a line.
  p = q;
  return n;
}

}  // namespace

bool TLineReader::Next(std::string_view& line) {
  for (;;) {
    const char* b = FBuf.get() + FBeg;
    const std::size_t avail = FEnd - FBeg;
    if (const void* nl = std::memchr(b, '\n', avail)) {
      const std::size_t len = static_cast<const char*>(nl) - b;
      FBeg += len + 1;
      return Give(b, len, line);
    }
    if (FEof) {
      FBeg = FEnd;
      return avail > 0 && !FLong && Give(b, avail, line);
    }
    Refill();
  }
}

bool TLineReader::NextLines(std::string_view& lines) {
  if (FView) return NextLinesInPlace(lines);
  for (;;) {
    const char* b = FBuf.get() + FBeg;
    const std::size_t avail = FEnd - FBeg;
    if (const void* nl = avail ? memrchr(b, '\n', avail) : nullptr) {
      const std::size_t len = static_cast<const char*>(nl) - b + 1;
      FBeg += len;
      lines = std::string_view(b, len);
      return true;
    }
    if (FEof) {
      FBeg = FEnd;
      lines = std::string_view(b, avail);
      return avail > 0 && !FLong;
    }
    Refill();
  }
}

bool TLineReader::NextLinesInPlace(std::string_view& lines) {
  constexpr si64 kPiece = 1 << 20;
  const si64 left = FTo - FPos;
  const char* const b = FView + FPos;
  const si64 piece = Min(left, kPiece);
  const void* last = piece > 0 ? memrchr(b, '\n', std::size_t(piece)) : nullptr;
  // A line longer than the piece ends within what the buffer would hold, or is too long.
  const si64 reach = Min(left, si64(FSize));
  if (!last && reach > piece) last = std::memchr(b + piece, '\n', std::size_t(reach - piece));
  if (last) {
    const std::size_t len = static_cast<const char*>(last) - b + 1;
    FPos += si64(len);
    lines = std::string_view(b, len);
    return true;
  }
  // What is left is one line without LF, or nothing: read through the buffer from here on.
  FView = nullptr;
  if (left >= si64(FSize)) {
    if (!FQuiet) throw LongLineError(FLine + 1, Size(), FOwner, FRoutine);
    FLong = FLine + 1;
    FEof = true;
    return false;
  }
  std::memcpy(FBuf.get(), b, std::size_t(left));
  FEnd = std::size_t(left);
  FBuf[FEnd] = '\0';
  FPos = FTo;
  FEof = true;
  return NextLines(lines);
}

void TLineReader::Allocate() {
  FSize = BufferSize(Size());
  // One more byte for the NUL after the last line.
  FBuf = std::make_unique_for_overwrite<char[]>(FSize + 1);
}

bool TLineReader::Give(const char* b, std::size_t len, std::string_view& line) {
  line = WithoutCr(std::string_view(b, len));
  ++FLine;
  return true;
}

void TLineReader::Refill() {
  std::memmove(FBuf.get(), FBuf.get() + FBeg, FEnd - FBeg);
  FEnd -= FBeg;
  FBeg = 0;
  if (FEnd == FSize) {
    if (!FQuiet) throw LongLineError(FLine + 1, Size(), FOwner, FRoutine);
    FLong = FLine + 1;
    FEof = true;
    return;
  }
  const si64 want = Min<si64>(Min<si64>(si64(FSize - FEnd), kFill), FTo - FPos);
  const si64 n = want > 0 ? Fill(FBuf.get() + FEnd, want) : 0;
  if (n <= 0) {
    FEof = true;
  } else {
    FEnd += std::size_t(n);
    FPos += n;
  }
  // A line that the file ends without LF ends in a byte that no number holds, as all others.
  FBuf[FEnd] = '\0';
}

si64 TLineReader::Fill(char* to, si64 want) {
  const si64 n = Min(want, FMap->Size() - FPos);
  if (n > 0 && !FMap->Copy(FPos, std::size_t(n), to)) {
    if (FName) throw NewErrorFmt("file changed while open: %s", {*FName}, FOwner, FRoutine);
    throw NewError("the file changed while it was read", FRoutine, FOwner);
  }
  if (FCr && n > 0) std::replace(to, to + n, '\r', '\n');
  return n;
}

const TMark& MarkBefore(const std::vector<TMark>& marks, si64 row) {
  const auto after =
      std::upper_bound(marks.begin(), marks.end(), row, [](si64 r, const TMark& m) { return r < m.row; });
  return *std::prev(after);
}

Exception LongLineError(si64 line, si64 fileSize, const TObject* owner, const char* routine) {
  return NewErrorFmt("line %d is longer than %d bytes", {line, si64(BufferSize(fileSize))}, owner, routine);
}

void CountLines(TLineReader& in, si64 limit, si64 every, TTally& t) {
  for (std::string_view lines; t.rows < limit && in.NextLines(lines);) {
    const char* p = lines.data();
    const char* const end = p + lines.size();
    // Where the lines that end in LF end: all but a last line without one.
    const char* const ended = end[-1] == '\n' ? end : p;
    while (p < end && t.rows < limit) {
      // The rows before the next mark, counted in bulk while no line among them may be blank.
      if (t.rows % every != 0) {
        const si64 n = PlainLines(p, ended, std::min(every - t.rows % every, limit - t.rows));
        t.rows += n;
        in.Passed(n);
        if (n > 0) continue;
      }
      const char* const nl = static_cast<const char*>(std::memchr(p, '\n', end - p));
      const std::string_view line = WithoutCr(std::string_view(p, (nl ? nl : end) - p));
      p = nl ? nl + 1 : end;
      in.Passed(1);
      if (IsBlankLine(line)) continue;
      const TMark here{in.Offset(line), t.rows, in.Line()};
      if (t.rows % every == 0) t.marks.push_back(here);
      if (!nl) t.open = here;
      ++t.rows;
    }
  }
  t.lines = in.Line();
  t.longLine = in.LongLine();
}

}  // namespace zy::csv
