#pragma once

#include <QString>
#include <QStringList>

namespace Vantrel::Formats::Web {

// The trimmed service URL with the items appended as its query ("?" or "&"
// only where needed); empty when the service URL is blank. Internal.
QString appendQueryItems(QString serviceUrl, const QStringList& items);

// UTF-8 bytes with everything but A-Z, a-z, 0-9, "-", ".", "_", "~" written as
// "%XX" (upper-case hex). Used for query values only. Internal.
QString percentEncoded(const QString& value);

} // namespace Vantrel::Formats::Web
