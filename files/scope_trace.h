// One channel of scaled codes from an oscilloscope capture: what the Tektronix and LeCroy readers
// share once their header has said where the codes lie and what they stand for. The loads go
// through the whole-file source, so that both modes decode the codes the same way.
#pragma once

#include <memory>
#include <string>

#include "files/coded_array.h"
#include "files/record_props.h"
#include "lib/zy_source.h"
#include "lib/zy_lib.h"

namespace zy {

class TScopeTrace : public TObject {
 public:
  ZY_CLASS(TScopeTrace)

  TScopeTrace(const TScopeTrace&) = delete;
  TScopeTrace& operator=(const TScopeTrace&) = delete;

  // The next samples from the position, at most Len, in ValueUnit.
  RSig Load(int Len);
  // Every sample, read in place.
  TSourcePtr Source() const;

  const std::u16string& Name() const { return FName; }
  si64 Size() const { return FArray.frames; }
  si64 Pos() const { return FPos; }
  Real Rate() const { return FArray.rate; }
  // The time of the first sample, in TimeUnit.
  Real Time0() const { return FTime0; }
  const std::string& TimeUnit() const { return FTimeUnit; }
  const std::string& ValueUnit() const { return FValueUnit; }
  // The instrument's record details for the info page.
  const TRecordProps& Details() const { return FDetails; }

 protected:
  // Opens the file: the header is parsed from it, and the sources read it whatever the path
  // names later.
  explicit TScopeTrace(const std::u16string& name) : FName(name), FDump(std::make_unique<TFile>(name, fmLoad)) {}
  // Maps the codes that the header has placed in FArray.
  void MapCodes();

  std::u16string FName;
  std::unique_ptr<TFile> FDump;
  TCodedArray FArray;
  Real FTime0 = 0;
  std::string FTimeUnit, FValueUnit;
  TRecordProps FDetails;

 private:
  TSourcePtr FSource;
  si64 FPos = 0;
};

}  // namespace zy
