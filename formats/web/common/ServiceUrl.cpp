#include "formats/web/common/ServiceUrl.h"

#include <QUrl>

namespace Vantrel::Formats::Web {

QString appendQueryItems(QString serviceUrl, const QStringList& items)
{
    QString base = serviceUrl.trimmed();
    if (base.isEmpty())
        return {};
    if (!base.contains(u'?'))
        base += u'?';
    else if (!base.endsWith(u'?') && !base.endsWith(u'&'))
        base += u'&';
    return base + items.join(u'&');
}

QString percentEncoded(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, QByteArray(), QByteArray()));
}

} // namespace Vantrel::Formats::Web
