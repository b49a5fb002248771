#include "app/qt_paths.h"

#include <QFile>
#include <QUrl>

#include "lib/zy_sys.h"

namespace zy {

std::u16string PathOfQ(const QString& name) { return PathToWide(QFile::encodeName(name).toStdString()); }

std::u16string PathOfUrl(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  // A host other than this one names a network share, as toLocalFile writes it.
  const QString host = url.host();
  const std::string share =
      host.isEmpty() || host == QLatin1String("localhost") ? "" : "//" + host.toStdString();
  return PathToWide(share + path.toStdString());
}

}  // namespace zy
