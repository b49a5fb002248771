// The installed desktop entry and MIME types must agree with the file types the viewer reads.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include "tests/app/app_test.h"

namespace zy {
namespace {

QString SourceFile(const char* rel) {
  QFile f(QString::fromUtf8(qgetenv("ZY_SOURCE_DIR")) + "/" + rel);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(DesktopTest, EntryAndMimeTypesCoverTheExtensions) {
  const QString mime = SourceFile("app/desktop/scopelet.xml");
  const QString entry = SourceFile("app/desktop/scopelet.desktop");
  ASSERT_FALSE(mime.isEmpty());
  ASSERT_FALSE(entry.isEmpty());
  QSet<QString> globs, types;
  static const QRegularExpression glob(R"(<glob pattern="\*(\.[\w-]+)\"/>)"), type(R"(<mime-type type="([^"]+)\")");
  for (auto it = glob.globalMatch(mime); it.hasNext();) globs << it.next().captured(1);
  for (auto it = type.globalMatch(mime); it.hasNext();) types << it.next().captured(1);
  EXPECT_EQ(globs, (QSet<QString>{".wav", ".wfm", ".wv", ".std", ".flac", ".aif", ".aiff", ".aifc", ".ogg", ".oga",
                                  ".opus", ".caf", ".w64", ".mp3", ".sigmf-meta", ".sigmf-data", ".cf32", ".cfile",
                                  ".cs16", ".cs8", ".cu8", ".csv"}));
  const QRegularExpressionMatch line = QRegularExpression("^MimeType=(.*)$", QRegularExpression::MultilineOption).match(entry);
  ASSERT_TRUE(line.hasMatch());
  const QStringList listed = line.captured(1).split(';', Qt::SkipEmptyParts);
  for (const QString& t : types) EXPECT_TRUE(listed.contains(t)) << t.toStdString();
  EXPECT_TRUE(entry.contains("\nExec=scopelet %f\n"));
}

}  // namespace
}  // namespace zy
