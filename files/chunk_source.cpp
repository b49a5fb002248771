#include "files/chunk_source.h"

#include <algorithm>

#include "files/mapped_source.h"
#include "lib/zy_sys.h"
#include "platform/os/pf_map.h"

namespace zy {

namespace {

class TChunkSource : public TSampleSource {
 public:
  ZY_CLASS(TChunkSource)

  TChunkSource(const std::u16string& name, int fd, const std::vector<TChunkChan>& chans, Real rate)
      : FName(name), FChans(chans), FRate(rate) {
    if (chans.empty()) throw NewError("no channels", "Create", this);
    if (!FMap.OpenFile(fd)) {
      std::string err = LastErrorText();
      throw NewErrorFmt("cannot open \"%s\" (%s)", {name, err}, this, "Create");
    }
    FStarts.resize(chans.size());
    FFrames = INT64_MAX;
    for (std::size_t c = 0; c < chans.size(); ++c) {
      si64 total = 0;
      for (const TChunk& k : chans[c].chunks) {
        const si64 extent = k.Extent();
        if (!k.code.Valid() || k.frames < 0 || k.runs < 0 || k.stride < 1 || extent < 0 || k.offset < 0 ||
            (k.Frames() > 0 && extent > FMap.Size() - k.offset))
          throw NewError("invalid sample layout", "Create", this);
        FStarts[c].push_back(total);
        total += k.Frames();
      }
      FStarts[c].push_back(total);
      FFrames = Min(FFrames, total);
    }
  }

  int Chan() const override { return int(FChans.size()); }
  si64 Frames() const override { return FFrames; }
  Real Rate() const override { return FRate; }
  bool Complex(int) const override { return false; }

  void Read(int chan, si64 first, si64 n, Real* out) const override {
    CheckRange(chan, first, n);
    const std::vector<si64>& starts = FStarts[chan];
    std::size_t k = std::upper_bound(starts.begin(), starts.end(), first) - starts.begin() - 1;
    for (si64 done = 0; done < n; ++k) {
      const TChunk& c = FChans[chan].chunks[k];
      const si64 from = first + done - starts[k], take = Min(n - done, c.Frames() - from);
      ReadChunk(c, from, take, out + done);
      done += take;
    }
  }

 private:
  // Codes from … from + n − 1 of one piece, run by run and a step at a time.
  void ReadChunk(const TChunk& c, si64 from, si64 n, Real* out) const {
    const si64 step = Max<si64>(1, kMapStepBytes / c.stride);
    for (si64 done = 0; done < n;) {
      const si64 i = from + done;
      const si64 k = Min(Min(step, n - done), c.frames - i % c.frames);
      const std::size_t bytes = std::size_t((k - 1) * c.stride + c.code.bytes);
      ui08* buf = RawScratch(bytes);
      if (!FMap.Copy(c.At(i), bytes, buf)) throw NewErrorFmt("file changed while open: %s", {FName}, this, "Read");
      DecodeStrided(c.code, buf, c.stride, k, out + done);
      done += k;
    }
  }

  std::u16string FName;
  pf::TFileMap FMap;
  std::vector<TChunkChan> FChans;
  std::vector<std::vector<si64>> FStarts;
  si64 FFrames = 0;
  Real FRate;
};

}  // namespace

si64 TChunk::Extent() const {
  if (Frames() == 0) return 0;
  const __int128 last = __int128(runs - 1) * runStep + __int128(frames - 1) * stride + code.bytes;
  return last < 0 || last > INT64_MAX ? -1 : si64(last);
}

TSourcePtr ChunkSource(const std::u16string& name, int fd, const std::vector<TChunkChan>& chans, Real rate) {
  return std::make_unique<TChunkSource>(name, fd, chans, rate);
}

}  // namespace zy
