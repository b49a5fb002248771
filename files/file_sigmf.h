// SigMF recordings: a JSON metadata file NAME.sigmf-meta beside its samples in NAME.sigmf-data.
// The metadata give the sample type, rate and channels, the first capture's centre frequency,
// descriptive texts and the annotations; the data file is read as a raw sample stream.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/file_raw.h"
#include "lib/zy_lib.h"

namespace zy {

// An annotation: count samples from start (to the end of the data when count is empty), with
// its label (or comment) and optional frequency edges in Hz.
struct TSigmfMark {
  si64 start = 0;
  std::optional<si64> count;
  std::string label;
  std::optional<Real> freqLo, freqHi;
};

struct TSigmfMeta {
  TSampleType type;
  int chans = 1;
  std::optional<Real> rate;
  std::optional<Real> frequency;  // of the first capture
  std::string datetime, description, author, hw, recorder;
  std::vector<TSigmfMark> marks;
};

class TSigmfFile : public TObject {
 public:
  ZY_CLASS(TSigmfFile)

  // Whether ext (with its dot, any case) is one of the pair's.
  static bool IsPairExt(std::string_view ext);
  // NAME.sigmf-meta for NAME.sigmf-data; any other name as it is.
  static std::u16string MetaName(const std::u16string& name);
  // The path by which a folder lists the file at path: its metadata file when that exists.
  static std::u16string ListedPath(const std::u16string& path);
  // Reads the metadata text; raises with the offending field.
  static TSigmfMeta ParseMeta(std::string_view json);

  // Opens the pair from the name of either of its files.
  explicit TSigmfFile(const std::u16string& Name);
  TSigmfFile(const TSigmfFile&) = delete;
  TSigmfFile& operator=(const TSigmfFile&) = delete;

  // The metadata file's path.
  const std::u16string& Name() const { return FName; }
  const TSigmfMeta& Meta() const { return FMeta; }
  TRawFile& Data() { return *FData; }
  const TRawFile& Data() const { return *FData; }
  // Samples per second; 1 when the metadata give none, so that the time axis counts samples.
  Real Rate() const { return FMeta.rate.value_or(1); }

 private:
  std::u16string FName;
  TSigmfMeta FMeta;
  std::unique_ptr<TRawFile> FData;
};

}  // namespace zy
