// The installed desktop entry and MIME types must agree with the file types the viewer reads, the
// manual page with the program's help.
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QXmlStreamReader>

#include "app/cmd_line.h"
#include "app/file_types.h"
#include "tests/app/app_test.h"

namespace zy {
namespace {

QString SourceFile(const char* rel) {
  QFile f(QString::fromUtf8(qgetenv("ZY_SOURCE_DIR")) + "/" + rel);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The types of a shared-mime-info package file: for each its globs' extensions, its aliases and
// whether it is told by content.
struct MimeTypes {
  QMap<QString, QSet<QString>> globs;
  QMap<QString, QString> aliasOf;
  QSet<QString> sniffed;
};

MimeTypes ReadMimeTypes(const QString& xml) {
  MimeTypes m;
  QXmlStreamReader r(xml);
  QString type;
  while (!r.atEnd()) {
    if (r.readNext() != QXmlStreamReader::StartElement) continue;
    const QString pattern = r.attributes().value("pattern").toString();
    if (r.name() == u"mime-type") {
      type = r.attributes().value("type").toString();
      m.globs[type];
    } else if (r.name() == u"glob" && pattern.startsWith("*.")) {
      m.globs[type] << pattern.mid(1).toLower();
    } else if (r.name() == u"alias") {
      m.aliasOf[r.attributes().value("type").toString()] = type;
    } else if (r.name() == u"magic") {
      m.sniffed << type;
    }
  }
  return m;
}

QString ReadFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList ListedTypes(const QString& entry) {
  const QRegularExpressionMatch line = QRegularExpression("^MimeType=(.*)$", QRegularExpression::MultilineOption).match(entry);
  return line.hasMatch() ? line.captured(1).split(';', Qt::SkipEmptyParts) : QStringList();
}

// Every extension the viewer opens has a type that the desktop entry lists: one of ours, or the
// shared database's. Ours redefine none of the shared ones (their names would change for every
// program) and take none of their globs, so that a WavPack file stays WavPack.
TEST(DesktopTest, EntryAndMimeTypesCoverTheExtensions) {
  const QString mime = SourceFile("app/desktop/scopelet.xml");
  const QString entry = SourceFile("app/desktop/scopelet.desktop");
  const QString sharedXml = ReadFile("/usr/share/mime/packages/freedesktop.org.xml");
  ASSERT_FALSE(mime.isEmpty());
  ASSERT_FALSE(entry.isEmpty());
  if (sharedXml.isEmpty()) GTEST_SKIP() << "no shared MIME database here";
  const MimeTypes ours = ReadMimeTypes(mime), shared = ReadMimeTypes(sharedXml);
  const QStringList listed = ListedTypes(entry);
  ASSERT_FALSE(listed.isEmpty());
  QMap<QString, QSet<QString>> sharedOwners;  // extension → shared types
  for (auto it = shared.globs.begin(); it != shared.globs.end(); ++it)
    for (const QString& ext : it.value()) sharedOwners[ext] << it.key();
  for (auto it = ours.globs.begin(); it != ours.globs.end(); ++it) {
    const QString& type = it.key();
    EXPECT_FALSE(shared.globs.contains(type) || shared.aliasOf.contains(type)) << type.toStdString() << " is shared";
    EXPECT_TRUE(listed.contains(type)) << type.toStdString();
    EXPECT_TRUE(!it.value().isEmpty() || ours.sniffed.contains(type)) << type.toStdString() << " is never found";
    for (const QString& ext : it.value()) {
      // StarOffice's drawing templates, zip files, share ".std" and are told apart by content.
      if (ext == ".std") continue;
      EXPECT_FALSE(sharedOwners.contains(ext)) << ext.toStdString() << " belongs to a shared type";
    }
  }
  const auto covered = [&](const QString& ext) {
    for (auto it = ours.globs.begin(); it != ours.globs.end(); ++it)
      if (it.value().contains(ext)) return true;
    for (const QString& type : sharedOwners.value(ext))
      if (listed.contains(type)) return true;
    return false;
  };
  for (const QString ext : {".wav", ".wfm", ".std", ".flac", ".aif", ".aiff", ".aifc", ".ogg", ".oga", ".opus", ".caf",
                            ".w64", ".mp3", ".sigmf-meta", ".sigmf-data", ".cf32", ".cfile", ".cs16", ".cs8", ".cu8", ".csv"})
    EXPECT_TRUE(covered(ext)) << ext.toStdString();
  // So is every extension a type registers that no other program's type claims.
  for (const TFileType& t : FileTypes())
    for (const TFileExt& e : t.exts)
      if (!e.shared) {
        EXPECT_TRUE(covered(QString::fromLatin1(e.ext))) << e.ext;
      }
  // SMU-WV files are known by their header, as WavPack owns ".wv".
  EXPECT_TRUE(ours.sniffed.contains("application/x-smu-wv"));
  EXPECT_TRUE(listed.contains("application/x-smu-wv"));
  EXPECT_TRUE(listed.contains("text/csv"));
  EXPECT_TRUE(entry.contains("\nExec=scopelet %f\n"));
  // The software centre offers what the entry opens.
  static const QRegularExpression provided("<mediatype>([^<]+)</mediatype>");
  for (auto it = provided.globalMatch(SourceFile("app/desktop/scopelet.metainfo.xml")); it.hasNext();) {
    const QString type = it.next().captured(1);
    EXPECT_TRUE(listed.contains(type)) << type.toStdString();
  }
}

// Every option of --help, with its line, is in the manual page.
TEST(DesktopTest, ManualPageSaysWhatTheHelpSays) {
  QString manual = SourceFile("app/desktop/scopelet.1");
  ASSERT_FALSE(manual.isEmpty());
  // The page's text without the font changes and escapes of the roff source.
  manual.remove(QRegularExpression(R"(\\f[BIRP])")).replace("\\-", "-").replace(QRegularExpression("\n\\.B[IR]? "), "\n");
  static const QRegularExpression option(R"(^  (-[^\s,]+)(?:,? (\S+))*\s{2,}(.+)$)", QRegularExpression::MultilineOption);
  int options = 0;
  for (auto it = option.globalMatch(QString::fromStdString(UsageText())); it.hasNext(); ++options) {
    const QRegularExpressionMatch m = it.next();
    EXPECT_TRUE(manual.contains(m.captured(1))) << m.captured(1).toStdString();
    EXPECT_TRUE(manual.contains("\n" + m.captured(3))) << m.captured(0).toStdString();
  }
  EXPECT_GE(options, 9);
}

}  // namespace
}  // namespace zy
