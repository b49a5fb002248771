// The installed desktop entry and MIME types must agree with the file types the viewer reads, the
// manual page with the program's help.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QString>

#include "app/cmd_line.h"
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
  // CSV has its type in the shared database already.
  EXPECT_TRUE(listed.contains("text/csv"));
  EXPECT_TRUE(entry.contains("\nExec=scopelet %f\n"));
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
