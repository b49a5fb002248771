#include "files/sample_writer.h"

#include <cstring>

#include "files/write_csv.h"
#include "files/write_npy.h"
#include "files/write_raw.h"
#include "files/write_sigmf.h"
#include "files/write_wav.h"
#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"

namespace zy {

namespace {

// Reals read per block, over all channels: large enough for long writes, small enough for the cache.
constexpr si64 kBlockValues = 1 << 17;

struct TWriterEntry {
  const char* ext;
  const char* filter;
  void (*write)(const std::u16string& name, const TSampleSource& src, const TSampleRange& range,
                const TSampleNotes& notes, const TWriteControl& control);
};

const TWriterEntry kWriters[] = {
    {".wav", "WAV audio (*.wav)", WriteWav},
    {".flac", "FLAC audio (*.flac)", WriteFlac},
    {".csv", "CSV table (*.csv)", WriteCsv},
    {".sigmf-meta", "SigMF recording (*.sigmf-meta)", WriteSigmf},
    {".sigmf-data", nullptr, WriteSigmf},
    {".cf32", "Raw I/Q, 32-bit float (*.cf32)", WriteRaw},
    {".cfile", nullptr, WriteRaw},
    {".cs16", "Raw I/Q, 16-bit integer (*.cs16)", WriteRaw},
    {".cs8", nullptr, WriteRaw},
    {".cu8", "Raw I/Q, 8-bit unsigned (*.cu8)", WriteRaw},
    {".npy", "NumPy array (*.npy)", WriteNpy},
};

const TWriterEntry* WriterOf(const std::u16string& name) {
  const std::string ext = LowerAscii(WideToAnsi(name.substr(FileBaseLen(name))));
  for (const TWriterEntry& w : kWriters)
    if (ext == w.ext) return &w;
  return nullptr;
}

}  // namespace

std::vector<std::string> SampleWriteExts() {
  std::vector<std::string> r;
  for (const TWriterEntry& w : kWriters) r.push_back(w.ext);
  return r;
}

std::vector<std::string> SampleWriteFilters() {
  std::vector<std::string> r;
  for (const TWriterEntry& w : kWriters)
    if (w.filter) r.push_back(w.filter);
  return r;
}

void WriteSamples(const std::u16string& name, const TSampleSource& src, const TSampleRange& range,
                  const TSampleNotes& notes, const TWriteControl& control) {
  const TWriterEntry* w = WriterOf(name);
  if (!w) {
    std::string exts;
    for (const TWriterEntry& e : kWriters) exts += (exts.empty() ? "" : ", ") + std::string(e.ext);
    throw NewErrorFmt("cannot save samples as \"%s\": the name must end in one of %s", {name, exts});
  }
  w->write(name, src, CheckedRange(src, range), notes, control);
}

TSampleRange CheckedRange(const TSampleSource& src, const TSampleRange& range) {
  TSampleRange r = range;
  if (r.chans.empty())
    for (int c = 0; c < src.Chan(); ++c) r.chans.push_back(c);
  for (int c : r.chans)
    if (c < 0 || c >= src.Chan())
      throw NewErrorFmt("there is no channel %d (the source has %d)", {c + 1, src.Chan()});
  if (r.n <= 0 || r.first < 0 || r.first > src.Frames() - r.n)
    throw NewErrorFmt("no frames to save: %d from frame %d of %d", {r.n, r.first, src.Frames()});
  return r;
}

void ReadRangeBlocks(const TSampleSource& src, const TSampleRange& range, const TWriteControl& control,
                     const TTakeBlock& take) {
  si64 perFrame = 0;
  for (int c : range.chans) perFrame += src.Values(c);
  const si64 block = Max<si64>(1, kBlockValues / perFrame);
  std::vector<std::vector<Real>> bufs(range.chans.size());
  std::vector<Real*> out(range.chans.size());
  std::vector<const Real*> cols(range.chans.size());
  for (std::size_t i = 0; i < bufs.size(); ++i) {
    bufs[i].resize(std::size_t(Min(block, range.n) * src.Values(range.chans[i])));
    cols[i] = out[i] = bufs[i].data();
  }
  for (si64 at = 0; at < range.n; at += block) {
    if (control.cancel && control.cancel->load(std::memory_order_relaxed)) throw NewError("cancelled");
    const si64 k = Min(block, range.n - at);
    src.ReadChans(range.chans, range.first + at, k, out.data());
    take(cols, at, k);
    if (control.progress) control.progress(Real(at + k) / Real(range.n));
  }
}

void TBlockSink::Put(const void* data, std::size_t n) { std::memcpy(Grow(n), data, n); }

ui08* TBlockSink::Grow(std::size_t n) {
  if (FBuf.size() + n > kSize) Flush();
  const std::size_t at = FBuf.size();
  FBuf.resize(at + n);
  return FBuf.data() + at;
}

void TBlockSink::Flush() {
  FFile.Write(FBuf.data(), si64(FBuf.size()));
  FBuf.clear();
}

bool AllOfKind(const TSampleSource& src, const TSampleRange& range, bool complex) {
  for (int c : range.chans)
    if (src.Complex(c) != complex) return false;
  return true;
}

}  // namespace zy
