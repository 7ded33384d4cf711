#include "viewer3d/city/CityJsonSourceStamp.h"

#include "core/foundation/serialization/JsonText.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <stdexcept>

namespace Vantrel3D {

QByteArray cityJsonSourceStamp(const QString& sourcePath)
{
    const QFileInfo info(sourcePath);
    if (sourcePath.isEmpty() || !info.exists() || !info.isFile() || info.size() <= 0 || info.size() > 67108864)
        throw std::runtime_error("CityJSON source missing or exceeds 64 MiB input limit");
    const QString canonical = info.canonicalFilePath();
    if (canonical.isEmpty())
        throw std::runtime_error("CityJSON source missing or exceeds 64 MiB input limit");
    const QJsonArray stamp {QDir::fromNativeSeparators(canonical), QString::number(info.size()),
        QString::number(info.lastModified().toMSecsSinceEpoch())};
    return Vantrel::Core::Serialization::JsonText::write(QJsonDocument(stamp), QJsonDocument::Compact);
}

} // namespace Vantrel3D
