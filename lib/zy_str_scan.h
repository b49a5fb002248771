// Text scanning below the formatter: a cursor scanner for numbers with SI prefixes and simple field
// syntaxes, text-to-number conversion, small text operations, compiled date-time formats and
// writing a text file in a chosen encoding. Positions in texts are 1-based.
#pragma once

#include <string>
#include <string_view>

#include "lib/zy_lib.h"

namespace zy {

// A cursor over an ANSI text; callers read the public fields after each operation. Nothing here
// raises: a failed read answers false and leaves xp as documented.
class TParser : public TObject {
 public:
  ZY_CLASS(TParser)

  std::string xx;   // the text being scanned
  int xi = 0;       // position found by the last SeekIn / SeekEx
  int xp = 1;       // current position
  int xq = 1;       // one past the last position still scanned
  char cr = 0;      // last character read by RdChar (0 after RdSign found no sign)
  std::string sr;   // last word read by RdWord
  int ir = 0;       // last integer read, or 3 x group of the last prefix read by RdPref
  Real rr = 0;      // last real read
  bool br = false;  // after RdSign: the sign was "-"; after RdReal: no prefix letter ended it

  explicit TParser(std::string x);

  bool Init();
  bool Done() const { return xp >= xq; }
  // The character at i minus "0" (0 minus "0" outside the text).
  int Digi(int i) const { return At(i) - '0'; }
  std::string Rest() const;

  bool Trim(const TCharSet& incl);
  bool SeekIn(const TCharSet& cs);
  bool SeekEx(const TCharSet& cs);
  bool RdChar(const TCharSet& cs);
  bool RdWord(const TCharSet& cs);
  bool RdSign();
  bool RdPref(int pl, int ph);
  bool RdUint();
  bool RdSint();
  bool RdFltH();
  bool RdFltL();
  bool RdFltE();
  bool RdReal(bool en, int pl, int ph);
  // As above, then also RdWord(skip) after success.
  bool RdUint(const TCharSet& skip);
  bool RdSint(const TCharSet& skip);
  bool RdReal(const TCharSet& skip, bool en, int pl, int ph);

 private:
  // The character at position i, or 0 outside the text.
  char At(int i) const;
  // First position from xp on (below xq) that is not a decimal digit.
  int DigitRunEnd() const;
  bool RdPrefix(std::string_view prefix);
};

// Text to number. A Try function never raises: overflow answers false like any other bad text.
bool TryStrToInt(std::string_view x, si64& v, int base = 10);
bool TryStrToInt(std::u16string_view x, si64& v, int base = 10);
si64 StrToInt(std::string_view x, int base = 10);
bool TryStrToFlt(std::string_view x, Real& v, int pl = 0, int ph = 0);
Real StrToFlt(std::string_view x, int pl = 0, int ph = 0);

// Text operations
std::string UpperAscii(std::string s);
std::string LowerAscii(std::string_view s);
int PosFrom(std::string_view sub, std::string_view s, int from);
std::string StrOfChar(int n, char c);
std::u16string StrOfChar(int n, char16_t c);
std::u16string StrOfStr(int n, std::u16string_view s);
std::string TrimSet(std::string_view s, const TCharSet& set);
std::u16string TrimSet(std::u16string_view s, const TCharSet& set);
void TrimSpan(std::u16string_view s, int& first, int& last);
int FirstNonBlank(std::u16string_view s);
int LenNoTrail(std::u16string_view s);

// Date-time formats
enum TTimeFld { tfY, tfM, tfD, tfH, tfN, tfS, tfF, tfX };

struct TTimeFmt {
  struct TField {
    TTimeFld kind = tfX;
    int width = 0;
    std::string text;  // separator printed after the field
  };
  int num = 0;
  TField fmt[9];
  std::string mon[12];
};

struct TDateRec {
  ui16 year = 0;
  ui16 month = 0;
  si32 day = 0;  // a day count in duration mode
  ui16 hour = 0;
  ui16 minute = 0;
  ui16 second = 0;
  ui16 msec = 0;
};

// An empty fmt gives the default fields ("yyyy-mm-dd hh:nn:ss.fff"), empty months the English
// abbreviations.
TTimeFmt TimeFmt(std::string_view fmt = {}, std::string_view months = {});
// x counts days since 1899-12-30, its fraction is the time of day; with dur the date part is a
// plain day count.
std::string TimeStr(const TTimeFmt& tf, bool dur, Real x);
TDateRec TimeSplit(Real x, bool dur);
int DaysInMonth(int m, int y);

// Text files
enum TTextEnc { teAnsi, teUtf16, teUtf16BE, teUtf8 };

// Writes text to the file name; with append an existing non-empty file keeps its contents and the
// encoding its byte-order mark names.
void SaveText(std::u16string_view text, const std::u16string& name, bool append, TTextEnc enc);
// The bytes SaveText writes to a new file: the encoding's byte-order mark and the text (nothing
// for an empty text).
std::string TextBytes(std::u16string_view text, TTextEnc enc);

}  // namespace zy
