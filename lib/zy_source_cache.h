// A source over a source whose random reads are dear (a codec's seek, a text parse): short reads
// are served from a few recently decoded blocks of all channels, each decoded in one read of every
// channel, so that the reads of a frame around the same place decode it once.
#pragma once

#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "lib/zy_source.h"

namespace zy {

class TCachedSource : public TSampleSource {
 public:
  ZY_CLASS(TCachedSource)
  // Blocks of blockFrames frames, at most maxBlocks of them kept.
  static constexpr si64 DefaultBlock = 4096;
  static constexpr std::size_t DefaultBlocks = 64;
  explicit TCachedSource(TSourceRef src, si64 blockFrames = DefaultBlock, std::size_t maxBlocks = DefaultBlocks);

  int Chan() const override { return FSrc->Chan(); }
  si64 Frames() const override { return FSrc->Frames(); }
  Real Rate() const override { return FSrc->Rate(); }
  bool Complex(int chan) const override { return FSrc->Complex(chan); }
  TAccess Access() const override { return FSrc->Access(); }
  // Reads of a block or more go straight to the source (a pass over the file would only push
  // out what the view reads again); shorter ones through the blocks.
  void Read(int chan, si64 first, si64 n, Real* out) const override;
  void ReadChans(const std::vector<int>& chans, si64 first, si64 n, Real* const* out) const override;
  bool BlockExtremes(const std::vector<int>& chans, si64 first, si64 blocks, si64 len,
                     Span* const* out) const override {
    return FSrc->BlockExtremes(chans, first, blocks, len, out);
  }
  void Measure(si64 first, si64 n, TSourceStats& into) const override { FSrc->Measure(first, n, into); }

 private:
  // Every channel's values of one block, channel after channel.
  using TBlock = std::vector<Real>;
  std::shared_ptr<const TBlock> Block(si64 b) const;
  std::shared_ptr<const TBlock> Decode(si64 b) const;

  TSourceRef FSrc;
  si64 FLen;
  std::size_t FMax;
  // Where each channel's values start within a block.
  std::vector<std::size_t> FOffset;
  mutable std::mutex FLock;
  // Most recently used first.
  mutable std::list<std::pair<si64, std::shared_ptr<const TBlock>>> FUsed;
  mutable std::unordered_map<si64, decltype(FUsed)::iterator> FIndex;
};

}  // namespace zy
