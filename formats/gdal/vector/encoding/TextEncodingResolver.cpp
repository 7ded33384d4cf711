#include "formats/gdal/vector/encoding/TextEncodingResolver.h"

#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFile>

namespace Vantrel::Formats::Common {

QString TextEncodingResolver::resolveForShapefile(const QString& path)
{
    QFile file(cpgPathForShapefile(path));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QString text = QString::fromUtf8(file.readAll()).trimmed();
    text.remove(QChar(0xFEFF));
    text.remove(QLatin1Char('"'));
    text.remove(QLatin1Char('\''));
    return normalizeEncodingName(text);
}

QString TextEncodingResolver::normalizeEncodingName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString key = trimmed.toUpper().replace(QLatin1Char('_'), QLatin1Char('-'));
    const auto isOneOf = [&key](std::initializer_list<const char*> names) {
        for (const char* candidate : names) {
            if (key == QLatin1String(candidate))
                return true;
        }
        return false;
    };

    if (isOneOf({"UTF8", "UTF-8", "65001"}))
        return QStringLiteral("UTF-8");
    if (isOneOf({"ANSI", "ACP", "SYSTEM"}))
        return QStringLiteral("System");
    if (isOneOf({"LATIN1", "LATIN-1", "ISO-8859-1"}))
        return QStringLiteral("ISO-8859-1");
    if (key.startsWith(QLatin1String("CP"))) {
        const QString rest = key.mid(2);
        if (rest.toInt() > 0)
            return QStringLiteral("Windows-%1").arg(rest);
    }
    if (key.startsWith(QLatin1String("WINDOWS-")))
        return QStringLiteral("windows-") + key.mid(8);
    if (key.toInt() > 0)
        return QStringLiteral("Windows-%1").arg(key);
    return trimmed;
}

QString TextEncodingResolver::cpgPathForShapefile(const QString& path)
{
    return Vector::FormatLayerSupport::siblingPath(path, QStringLiteral(".cpg"));
}

} // namespace Vantrel::Formats::Common
