#include "lib/zy_str.h"

#include <cstdio>

namespace zy {

// Interim formatter: handles %s, %d and %.p only, until the full engine lands.
std::string Format(std::string_view fmt, TArgs args) {
  std::string out;
  auto arg = args.begin();
  for (std::size_t i = 0; i < fmt.size(); ++i) {
    if (fmt[i] != '%') {
      out += fmt[i];
      continue;
    }
    if (i + 1 < fmt.size() && fmt[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < fmt.size() && std::string_view("sdp").find(fmt[j]) == std::string_view::npos) ++j;
    if (j >= fmt.size() || arg == args.end()) break;
    const TVarRec& a = *arg++;
    if (fmt[j] == 'd') {
      out += std::to_string(a.kind == TArgKind::Int ? a.i : a.i64);
    } else if (fmt[j] == 'p') {
      if (!a.p) {
        out += "Nil";
      } else {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(a.p)));
        out += buf;
      }
    } else {
      out += a.kind == TArgKind::WideText ? WideToAnsi(a.wide) : std::string(a.ansi);
    }
    i = j;
  }
  return out;
}

std::u16string FormatW(std::u16string_view fmt, TArgs args) { return AnsiToWide(Format(WideToAnsi(fmt), args)); }

std::string IntToStr(si64 v, int, int, bool) { return std::to_string(v); }

}  // namespace zy

namespace zy {
std::string BinToHex(const void* bytes, int size, int group, std::string_view sep) {
  if (group <= 0) group = size;
  std::string out;
  auto b = static_cast<const unsigned char*>(bytes);
  for (int g = 0; g < size / group; ++g) {
    if (g) out += sep;
    for (int i = group - 1; i >= 0; --i) {
      char buf[3];
      std::snprintf(buf, sizeof buf, "%02X", b[g * group + i]);
      out += buf;
    }
  }
  return out;
}
}  // namespace zy
