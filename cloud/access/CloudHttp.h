#pragma once

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>

namespace Vantrel::Cloud {

// Checks and text helpers shared by every HTTP exchange of the library.
class VANTREL_CLOUD_EXPORT CloudHttp
{
public:
    // A valid http or https URL. Other schemes would let Qt read local files or
    // resources for what the caller believes is a remote object.
    static bool isHttpUrl(const QUrl& url);

    // Throws std::invalid_argument "HTTP header contains a line break" when a name or
    // value holds CR, LF or NUL (it would split the request).
    static void checkHeaders(const QHash<QByteArray, QByteArray>& headers);

    // The URL as text without its user-info, for messages, progress and operation ids.
    static QString displayUrl(const QUrl& url);

    // The text with every spelling of the URL's user-info removed.
    static QString withoutUserInfo(QString text, const QUrl& url);

    // GDAL's network path "/vsicurl/" + the fully encoded URL; throws std::invalid_argument
    // with the given message unless the URL is valid with scheme "http" or "https".
    static QString vsicurlPath(const QUrl& url, const char* message);

    // Whether two URLs share scheme, host and port.
    static bool sameOrigin(const QUrl& a, const QUrl& b);
};

} // namespace Vantrel::Cloud
