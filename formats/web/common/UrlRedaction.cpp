#include "formats/web/common/UrlRedaction.h"

#include <QRegularExpression>

namespace Vantrel::Formats::Web {

QString redactedUrl(const QString& url)
{
    // Text-based, so that URLs Qt would reject or normalise keep their shape.
    static const QRegularExpression userInfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)[^/?#@\s]*@)"));
    static const QRegularExpression secret(
        QStringLiteral(R"(([?&;])(key|apikey|api_key|access_token|token|sig|signature|password)=[^&#;\s]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString text = url;
    text.replace(userInfo, QStringLiteral("\\1"));
    text.replace(secret, QStringLiteral("\\1\\2=***"));
    return text;
}

} // namespace Vantrel::Formats::Web
