#include "files/file_sigmf.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <cmath>

#include <unistd.h>

#include "files/rate_range.h"
#include "lib/zy_str.h"
#include "lib/zy_str_scan.h"

namespace zy {

namespace {

constexpr char16_t kMetaExt[] = u".sigmf-meta";
constexpr char16_t kDataExt[] = u".sigmf-data";
// Metadata beyond this are not a recording's: refused before they are read into memory.
constexpr si64 kMaxMetaBytes = 64 << 20;
// Whole sample indices that a double holds exactly.
constexpr Real kMaxIndex = 9007199254740992.0;

[[noreturn]] void Fail(const std::string& msg) { throw NewError(msg); }

QJsonObject ObjectField(const QJsonObject& parent, const char* key, const std::string& where) {
  const QJsonValue v = parent.value(QLatin1String(key));
  if (!v.isObject()) Fail(v.isUndefined() ? "missing object \"" + std::string(key) + "\"" : where + " is not an object");
  return v.toObject();
}

std::optional<Real> NumberField(const QJsonObject& o, const char* key, const std::string& where) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined()) return std::nullopt;
  if (!v.isDouble() || !std::isfinite(v.toDouble())) Fail("invalid " + std::string(key) + " in " + where);
  return v.toDouble();
}

std::optional<si64> IndexField(const QJsonObject& o, const char* key, const std::string& where) {
  const std::optional<Real> v = NumberField(o, key, where);
  if (v && !(*v >= 0 && *v <= kMaxIndex && std::floor(*v) == *v)) Fail("invalid " + std::string(key) + " in " + where);
  if (!v) return std::nullopt;
  return static_cast<si64>(*v);
}

std::string TextField(const QJsonObject& o, const char* key, const std::string& where) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined()) return "";
  if (!v.isString()) Fail("invalid " + std::string(key) + " in " + where + " (not a text)");
  return v.toString().toStdString();
}

QJsonArray ArrayField(const QJsonObject& o, const char* key) {
  const QJsonValue v = o.value(QLatin1String(key));
  if (v.isUndefined()) return {};
  if (!v.isArray()) Fail("\"" + std::string(key) + "\" is not an array");
  return v.toArray();
}

void ReadGlobal(const QJsonObject& root, TSigmfMeta& m) {
  const std::string where = "global";
  const QJsonObject g = ObjectField(root, "global", where);
  const QJsonValue type = g.value(QLatin1String("core:datatype"));
  if (type.isUndefined()) Fail("missing core:datatype in global");
  const std::string name = type.toString().toStdString();
  if (!type.isString() || !ParseSampleType(name, m.type))
    Fail("unknown core:datatype \"" + (type.isString() ? name : std::string("(not a text)")) + "\"");
  m.rate = NumberField(g, "core:sample_rate", where);
  // The viewer divides by the rate and places every sample by it.
  if (m.rate && !RateInRange(*m.rate)) Fail("invalid core:sample_rate in global");
  const std::optional<si64> chans = IndexField(g, "core:num_channels", where);
  if (chans && !InRange<si64>(*chans, 1, 65535)) Fail("invalid core:num_channels in global");
  if (chans) m.chans = static_cast<int>(*chans);
  if (m.type.complex && m.chans != 1) Fail("complex data of more than one channel (core:num_channels)");
  m.datetime = TextField(g, "core:datetime", where);
  m.description = TextField(g, "core:description", where);
  m.author = TextField(g, "core:author", where);
  m.hw = TextField(g, "core:hw", where);
  m.recorder = TextField(g, "core:recorder", where);
}

void ReadFirstCapture(const QJsonObject& root, TSigmfMeta& m) {
  const QJsonArray caps = ArrayField(root, "captures");
  if (caps.isEmpty()) return;
  const std::string where = "captures[0]";
  if (!caps[0].isObject()) Fail(where + " is not an object");
  const QJsonObject c = caps[0].toObject();
  m.frequency = NumberField(c, "core:frequency", where);
  // The capture's time is the recording's (SigMF puts it there); a global one is the fallback.
  const std::string when = TextField(c, "core:datetime", where);
  if (!when.empty()) m.datetime = when;
}

void ReadAnnotations(const QJsonObject& root, TSigmfMeta& m) {
  const QJsonArray list = ArrayField(root, "annotations");
  for (qsizetype i = 0; i < list.size(); ++i) {
    const std::string where = "annotations[" + std::to_string(i) + "]";
    if (!list[i].isObject()) Fail(where + " is not an object");
    const QJsonObject a = list[i].toObject();
    TSigmfMark k;
    const std::optional<si64> start = IndexField(a, "core:sample_start", where);
    if (!start) Fail("missing core:sample_start in " + where);
    k.start = *start;
    k.count = IndexField(a, "core:sample_count", where);
    k.label = TextField(a, "core:label", where);
    if (k.label.empty()) k.label = TextField(a, "core:comment", where);
    k.freqLo = NumberField(a, "core:freq_lower_edge", where);
    k.freqHi = NumberField(a, "core:freq_upper_edge", where);
    m.marks.push_back(std::move(k));
  }
}

bool EndsWithNoCase(std::u16string_view s, std::u16string_view end) {
  if (s.size() < end.size()) return false;
  return LowerAscii(WideToAnsi(s.substr(s.size() - end.size()))) == WideToAnsi(end);
}

std::u16string BaseOf(const std::u16string& path) { return path.substr(FileDirLen(path)); }

bool Exists(const std::u16string& path) { return ::access(WideToPath(path).c_str(), F_OK) == 0; }

}  // namespace

bool TSigmfFile::IsPairExt(std::string_view ext) {
  const std::string e = LowerAscii(std::string(ext));
  return e == WideToAnsi(kMetaExt) || e == WideToAnsi(kDataExt);
}

std::u16string TSigmfFile::MetaName(const std::u16string& name) {
  if (!EndsWithNoCase(name, kDataExt)) return name;
  return name.substr(0, name.size() - std::u16string_view(kDataExt).size()) + kMetaExt;
}

std::u16string TSigmfFile::ListedPath(const std::u16string& path) {
  const std::u16string meta = MetaName(path);
  return Exists(meta) ? meta : path;
}

TSigmfMeta TSigmfFile::ParseMeta(std::string_view json) {
  QJsonParseError err{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &err);
  if (err.error != QJsonParseError::NoError)
    Fail(Format("malformed JSON (%s at offset %d)", {err.errorString().toStdString(), si64(err.offset)}));
  if (!doc.isObject()) Fail("malformed metadata (not a JSON object)");
  const QJsonObject root = doc.object();
  TSigmfMeta m;
  ReadGlobal(root, m);
  ReadFirstCapture(root, m);
  ReadAnnotations(root, m);
  return m;
}

TSigmfFile::TSigmfFile(const std::u16string& Name) : FName(MetaName(Name)) {
  const std::u16string dataName = FName.substr(0, FName.size() - std::u16string_view(kMetaExt).size()) + kDataExt;
  if (!EndsWithNoCase(FName, kMetaExt)) throw NewError("not a SigMF file name", "Create", this);
  if (!Exists(FName)) throw NewErrorFmt("missing metadata file %s", {BaseOf(FName)}, this, "Create");
  if (!Exists(dataName)) throw NewErrorFmt("missing data file %s", {BaseOf(dataName)}, this, "Create");
  std::string text;
  {
    TFile meta(FName, fmLoad);
    if (meta.Size() > kMaxMetaBytes)
      throw NewErrorFmt("%s: metadata file too large (%d bytes)", {BaseOf(FName), meta.Size()}, this, "Create");
    text.resize(static_cast<std::size_t>(meta.Size()));
    meta.LoadBuf(text.data(), si64(text.size()));
  }
  try {
    FMeta = ParseMeta(text);
  } catch (const Exception& e) {
    throw NewErrorFmt("%s: %s", {BaseOf(FName), e.Message()}, this, "Create");
  }
  FData = std::make_unique<TRawFile>(dataName, FMeta.type, Rate(), FMeta.chans);
}

}  // namespace zy
