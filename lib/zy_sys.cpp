#include "lib/zy_sys.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "lib/zy_str.h"
#include "platform/pf_image.h"
#include "platform/pf_os.h"
#include "platform/pf_text.h"

namespace zy {

namespace {

const char16_t* const StdDevNames[3] = {u"<stdin>", u"<stdout>", u"<stderr>"};

// Block transfers pass only the low 32 bits of the size, as the original interface does.
std::size_t Low32(si64 size) { return static_cast<ui32>(static_cast<ui64>(size) & 0xFFFFFFFFu); }

int Fd(THandle h) { return static_cast<int>(h); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Errors

void WinCheck(bool ok, std::string_view routine, const TObject* obj) {
  if (!ok) throw NewError(LastErrorText(), routine, obj);
}

std::string WinErrorText(ui32 code) {
  std::string text = pf::ErrorText(static_cast<int>(code));
  while (!text.empty() && (static_cast<unsigned char>(text.back()) <= 32 || text.back() == '.'))
    text.pop_back();
  if (text.empty()) return "Windows error 0x" + BinToHex(&code, 4, 4, "");
  return text;
}

std::string LastErrorText() { return WinErrorText(static_cast<ui32>(pf::LastError())); }

// ---------------------------------------------------------------------------------------------
// TFile

TFile::TFile(const std::u16string& name, TFileMode mode) : FName(name) {
  std::string path = WideToAnsi(name);
  // A reader shares the file with everyone; a writer lets others only read (an advisory lock
  // keeps a second writer out).
  int fd = mode == fmLoad ? pf::OpenForRead(path) : pf::OpenForReadWrite(path);
  if (fd < 0) {
    std::string err = LastErrorText();
    throw NewErrorFmt("cannot open \"%s\" (%s)", {name, err}, this, "Create");
  }
  FFile = fd;
}

TFile::TFile(TStdDev dev) : FSDev(dev) {
  int fd = dev == sdIn ? 0 : dev == sdOut ? 1 : 2;
  if (pf::ValidFd(fd)) {
    FFile = fd;
  } else {
    std::string err = LastErrorText();
    throw NewErrorFmt("cannot open %s (%s)", {StdDevNames[dev], err}, this, "Create");
  }
}

TFile::~TFile() noexcept(false) {
  if (FName.empty() || FFile == InvalidHandle) return;
  pf::CloseFile(Fd(FFile));
  FFile = InvalidHandle;
  if (FTemp && !DelFile(FName)) {
    Exception e = NewError(LastErrorText(), "Destroy", this);
    // Never throw while another exception unwinds the stack.
    if (std::uncaught_exceptions() == 0) throw e;
  }
}

std::u16string TFile::Name() const { return FName.empty() ? std::u16string(StdDevNames[FSDev]) : FName; }

std::string TFile::MsgName() const {
  return FName.empty() ? WideToAnsi(StdDevNames[FSDev]) : "\"" + WideToAnsi(FName) + "\"";
}

si64 TFile::Load(void* buff, si64 size) {
  si64 n = pf::ReadFile(Fd(FFile), buff, Low32(size));
  WinCheck(n >= 0, "Load", this);
  return n;
}

si64 TFile::Save(const void* buff, si64 size) {
  si64 n = pf::WriteFile(Fd(FFile), buff, Low32(size));
  WinCheck(n >= 0, "Save", this);
  return n;
}

void TFile::LoadBuf(void* buff, si64 size) {
  si64 n = Load(buff, size);
  if (n < size) throw NewErrorFmt("%s read error (%d<%d)", {MsgName(), n, size}, this, "LoadBuf");
}

void TFile::SaveBuf(const void* buff, si64 size) {
  si64 n = Save(buff, size);
  if (n < size) throw NewErrorFmt("%s write error (%d<%d)", {MsgName(), n, size}, this, "SaveBuf");
}

si64 Seek(THandle handle, int origin, si64 distance) {
  si64 pos = pf::SeekFile(Fd(handle), origin, distance);
  WinCheck(pos >= 0, "Seek");
  return pos;
}

si64 TFile::Pos() const { return Seek(FFile, 1, 0); }
void TFile::SetPos(si64 pos) { Seek(FFile, 0, pos); }

si64 TFile::Size() const {
  si64 pos = Pos();
  si64 size = Seek(FFile, 2, 0);
  Seek(FFile, 0, pos);
  return size;
}

void TFile::SetSize(si64 size) {
  si64 pos = Pos();
  bool ok = pf::SeekFile(Fd(FFile), 0, size) >= 0 && pf::TruncateFile(Fd(FFile), size);
  int err = pf::LastError();
  Seek(FFile, 0, pos);
  pf::SetLastError(err);
  WinCheck(ok, "SetSize", this);
}

// ---------------------------------------------------------------------------------------------
// Files and folders

bool DelFile(const std::u16string& path, bool folder) { return pf::DeletePath(WideToAnsi(path), folder); }

void ListFiles(const std::u16string& dir, const std::u16string& mask, bool folders, Wides& list) {
  list.Clear(true);
  std::u16string folder = dir;
  // The search pattern is dir + separator + mask; the folder part is what we open.
  while (folder.size() > 1 && (folder.back() == u'/' || folder.back() == u'\\')) folder.pop_back();
  for (auto& name : pf::ListFolder(WideToAnsi(folder), WideToAnsi(mask), folders)) list.Add(AnsiToWide(name));
  list.Pack();
}

int FileDirLen(std::u16string_view path) {
  for (std::size_t i = path.size(); i > 0; --i)
    if (path[i - 1] == u'/' || path[i - 1] == u'\\') return static_cast<int>(i);
  return 0;
}

int FileBaseLen(std::u16string_view name) {
  for (std::size_t i = name.size(); i > 0; --i)
    if (name[i - 1] == u'.') return i >= 2 ? static_cast<int>(i) - 1 : static_cast<int>(name.size());
  return static_cast<int>(name.size());
}

int CompareWide(const char16_t* s1, const char16_t* s2, int len1, int len2, bool caseSens, bool digits) {
  return pf::CollateCompare(std::u16string_view(s1, Max(len1, 0)), std::u16string_view(s2, Max(len2, 0)),
                            caseSens, digits);
}

// ---------------------------------------------------------------------------------------------
// Dynamic libraries

TProc LoadProc(const std::u16string& lib, const std::string& proc, THandle& handle) {
  if (!handle) handle = reinterpret_cast<THandle>(pf::LoadLibrary(WideToAnsi(lib)));
  if (!handle) throw NewErrorFmt("cannot find \"%s\"", {lib}, nullptr, "LoadProc");
  void* p = pf::FindProc(reinterpret_cast<void*>(handle), proc);
  if (!p) throw NewErrorFmt("cannot find \"%s\" in \"%s\"", {proc, lib}, nullptr, "LoadProc");
  return p;
}

bool FreeLib(THandle handle) { return handle && pf::FreeLibrary(reinterpret_cast<void*>(handle)); }

// ---------------------------------------------------------------------------------------------
// Bitmaps

THandle CreateBitmap(int width, int height, const void* bits) {
  void* bmp = pf::NewBitmap32(width, height, bits);
  if (!bmp) pf::SetLastError(EINVAL);
  WinCheck(bmp != nullptr, "CreateBitmap");
  return reinterpret_cast<THandle>(bmp);
}

void DeleteBitmap(THandle bitmap) { pf::FreeBitmap32(reinterpret_cast<void*>(bitmap)); }

// ---------------------------------------------------------------------------------------------
// Clocks

namespace {
// Days from 1899-12-30 to 1970-01-01.
constexpr Real kUnixEpochDays = 25569.0;
}  // namespace

Real NowUTC() { return pf::UnixTimeNow() / 86400.0 + kUnixEpochDays; }

Real GetLocalTime() {
  double now = pf::UnixTimeNow();
  long offset = 0;
  WinCheck(pf::LocalOffset(now, offset), "GetLocalTime");
  return (now + static_cast<double>(offset)) / 86400.0 + kUnixEpochDays;
}

}  // namespace zy
