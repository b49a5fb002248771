// The system unit: files with 64-bit positions and exact-count block transfers, deleting,
// folder listing, path splitting, locale comparison, error texts, dynamic libraries, a 32-bit
// bitmap handle and the clocks. Threads and locks are in zy_sys_thread.h.
#pragma once

#include <string>
#include <string_view>

#include "lib/zy_lib.h"

namespace zy {

enum TFileMode { fmLoad, fmSave };
enum TStdDev { sdIn, sdOut, sdErr };

class TFile : public TObject {
 public:
  ZY_CLASS(TFile)

  TFile(const std::u16string& name, TFileMode mode);
  explicit TFile(TStdDev dev);
  ~TFile() noexcept(false) override;
  TFile(const TFile&) = delete;
  TFile& operator=(const TFile&) = delete;

  // The path, or the display name of the standard device.
  std::u16string Name() const;
  bool Temp() const { return FTemp; }
  void SetTemp(bool t) { FTemp = t; }
  THandle Handle() const { return FFile; }

  si64 Load(void* buff, si64 size);
  si64 Save(const void* buff, si64 size);
  void LoadBuf(void* buff, si64 size);
  void SaveBuf(const void* buff, si64 size);

  si64 Pos() const;
  void SetPos(si64 pos);
  // Never moves the position.
  si64 Size() const;
  void SetSize(si64 size);

 private:
  // Quoted path, or the device name: how messages name the file.
  std::string MsgName() const;

  bool FTemp = false;
  std::u16string FName;
  THandle FFile = InvalidHandle;
  TStdDev FSDev = sdIn;
};

// origin: 0 from the start, 1 from the current position, 2 from the end.
si64 Seek(THandle handle, int origin, si64 distance);

void WinCheck(bool ok, std::string_view routine = {}, const TObject* obj = nullptr);
std::string WinErrorText(ui32 code);
std::string LastErrorText();

bool DelFile(const std::u16string& path, bool folder = false);
void ListFiles(const std::u16string& dir, const std::u16string& mask, bool folders, Wides& list);
int FileDirLen(std::u16string_view path);
int FileBaseLen(std::u16string_view name);

int CompareWide(const char16_t* s1, const char16_t* s2, int len1, int len2, bool caseSens, bool digits);

using TProc = void*;
TProc LoadProc(const std::u16string& lib, const std::string& proc, THandle& handle);
bool FreeLib(THandle handle);

// A 32 bits-per-pixel bitmap of width x height pixels from `bits` (rows top-down, 4 bytes each);
// freed with DeleteBitmap.
THandle CreateBitmap(int width, int height, const void* bits);
void DeleteBitmap(THandle bitmap);

// Days since 1899-12-30 00:00, fraction = time of day.
Real NowUTC();
Real GetLocalTime();

}  // namespace zy
