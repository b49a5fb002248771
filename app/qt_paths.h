// Paths that reach the viewer through Qt (the open dialog, drops) as the system's bytes. Qt hands
// them over as QString and QUrl; the library's paths are wide texts in which a byte that is not
// UTF-8 is a lone surrogate (PathToWide), so that every name reaches its file.
#pragma once

#include <string>

class QString;
class QUrl;

namespace zy {

// A file name as Qt decoded it, in the library's form.
std::u16string PathOfQ(const QString& name);
// The local path of a file URL, each percent-encoded byte taken as it is (Qt's own toLocalFile
// would turn a byte that is not UTF-8 into U+FFFD); empty for any other URL.
std::u16string PathOfUrl(const QUrl& url);

}  // namespace zy
