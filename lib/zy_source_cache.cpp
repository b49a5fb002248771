/*
 * Cuts short reads at block boundaries and copies each piece out of a decoded block of all
 * channels. Read asks Block for the piece's block, which is found through an index into a list in
 * order of use, or else made by Decode and put in front. FLock guards the list and the index only;
 * blocks are const once shared, so copying from them needs no lock.
 */
#include "lib/zy_source_cache.h"

#include <cstring>

namespace zy {

TCachedSource::TCachedSource(TSourceRef src, si64 blockFrames, std::size_t maxBlocks)
    : FSrc(std::move(src)), FLen(Max<si64>(1, blockFrames)), FMax(Max<std::size_t>(1, maxBlocks)) {
  std::size_t at = 0;
  for (int c = 0; c < FSrc->Chan(); ++c) {
    FOffset.push_back(at);
    at += std::size_t(FLen * FSrc->Values(c));
  }
  // One extra entry holds the size of a whole block: channels of 1 and 2 values with FLen 4096
  // give 0, 4096, 12288.
  FOffset.push_back(at);
}

std::shared_ptr<const TCachedSource::TBlock> TCachedSource::Decode(si64 b) const {
  const int chans = Chan();
  // The last block may be short: of 10000 frames, block 2 at 4096 a block reads 1808. The buffer
  // keeps its full size, so FOffset holds there too.
  const si64 first = b * FLen, n = Min(FLen, Frames() - first);
  auto block = std::make_shared<TBlock>(FOffset.back());
  std::vector<int> all(static_cast<std::size_t>(chans));
  std::vector<Real*> to(static_cast<std::size_t>(chans));
  for (int c = 0; c < chans; ++c) {
    all[std::size_t(c)] = c;
    to[std::size_t(c)] = block->data() + FOffset[std::size_t(c)];
  }
  FSrc->ReadChans(all, first, n, to.data());
  return block;
}

std::shared_ptr<const TCachedSource::TBlock> TCachedSource::Block(si64 b) const {
  {
    std::lock_guard<std::mutex> g(FLock);
    if (auto it = FIndex.find(b); it != FIndex.end()) {
      // Splicing relinks the node without invalidating iterators, so FIndex stays right.
      FUsed.splice(FUsed.begin(), FUsed, it->second);
      return it->second->second;
    }
  }
  // Decoded without the lock, so that readers of other blocks go on; a block decoded twice at
  // once is kept once.
  std::shared_ptr<const TBlock> block = Decode(b);
  std::lock_guard<std::mutex> g(FLock);
  if (auto it = FIndex.find(b); it != FIndex.end()) return it->second->second;
  FUsed.emplace_front(b, block);
  FIndex[b] = FUsed.begin();
  if (FUsed.size() > FMax) {
    // The index entry goes first, while the key can still be read; readers holding the evicted
    // block keep it alive.
    FIndex.erase(FUsed.back().first);
    FUsed.pop_back();
  }
  return block;
}

void TCachedSource::Read(int chan, si64 first, si64 n, Real* out) const {
  CheckRange(chan, first, n);
  if (n >= FLen) return FSrc->Read(chan, first, n, out);
  const int values = Values(chan);
  for (si64 done = 0; done < n;) {
    // With FLen 4096, 200 frames from 4000 take 96 from block 0, then 104 from the start of block
    // 1.
    const si64 at = first + done, b = at / FLen, from = at - b * FLen, k = Min(n - done, FLen - from);
    const std::shared_ptr<const TBlock> block = Block(b);
    std::memcpy(out + done * values, block->data() + FOffset[std::size_t(chan)] + from * values,
                std::size_t(k * values) * sizeof(Real));
    done += k;
  }
}

void TCachedSource::ReadChans(const std::vector<int>& chans, si64 first, si64 n, Real* const* out) const {
  if (n >= FLen) return FSrc->ReadChans(chans, first, n, out);
  for (std::size_t i = 0; i < chans.size(); ++i) Read(chans[i], first, n, out[i]);
}

}  // namespace zy
