// NumPy ".npy" arrays: the magic "\x93NUMPY", a format version (1.0, 2.0 or 3.0), a header of
// 2 or 4 bytes' length holding a Python dict literal of 'descr', 'fortran_order' and 'shape', then
// the array's elements. Integer and float elements of either byte order are read as the numbers
// they are, complex ones as I/Q; a vector is one channel, a matrix frames × channels in C or
// Fortran order. The file carries no rate: the caller gives one, as for raw I/Q streams.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "files/coded_array.h"
#include "files/record_props.h"
#include "lib/zy_source.h"
#include "lib/zy_lib.h"
#include "lib/zy_sys.h"

namespace zy {

// What the header dict says.
struct TNpyHeader {
  std::string descr;
  bool fortranOrder = false;
  std::vector<si64> shape;
};

class TNpyFile : public TObject {
 public:
  ZY_CLASS(TNpyFile)

  // Reads the header, whose dict must hold 'descr', 'fortran_order' and 'shape' once each and
  // nothing else ("unable to parse header: …" names the fault); raises also when the file is no NumPy array, its element type is not a number,
  // it has more than two dimensions, or its elements need more bytes than the file holds.
  TNpyFile(const std::u16string& Name, Real rate);
  TNpyFile(const TNpyFile&) = delete;
  TNpyFile& operator=(const TNpyFile&) = delete;

  // The next frames of every channel from the position, at most Len; real or complex data only.
  RSet LoadReal(int Len);
  std::vector<CSig> LoadCplx(int Len);
  // Every frame, read in place.
  TSourcePtr Source() const;

  const std::u16string& Name() const { return FName; }
  Real Rate() const { return FArray.rate; }
  int Chan() const { return FArray.chans; }
  bool Complex() const { return FArray.complex; }
  // Frames per channel.
  si64 Size() const { return FArray.frames; }
  si64 Pos() const { return FPos; }
  // "1.0", "2.0" or "3.0".
  const std::string& Version() const { return FVersion; }
  const TNpyHeader& Header() const { return FHeader; }
  // Format, element type, shape and order, for the info page.
  TRecordProps Details() const;

 private:
  void ParseFile(TFile& file);
  void SetLayout(si64 dataOffset, si64 fileSize);

  std::u16string FName;
  // Open from the start: the sources read this file, whatever the path names later.
  std::unique_ptr<TFile> FDump;
  std::string FVersion;
  TNpyHeader FHeader;
  TCodedArray FArray;
  TSourcePtr FSource;
  si64 FPos = 0;
};

}  // namespace zy
