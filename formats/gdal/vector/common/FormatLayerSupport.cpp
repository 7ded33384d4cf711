#include "formats/gdal/vector/common/FormatLayerSupport.h"

#include <QFile>
#include <QFileInfo>

#include <gdal_priv.h>

#include <stdexcept>

namespace Vantrel::Formats::Vector {

void FormatLayerSupport::lookUpDriver(const char* name)
{
    (void)GetGDALDriverManager()->GetDriverByName(name);
}

void FormatLayerSupport::refuseWrite(const std::function<void(int)>& progress, const QString& message)
{
    if (progress)
        progress(0);
    throw std::runtime_error(message.toStdString());
}

QString FormatLayerSupport::siblingPath(const QString& path, const QString& suffix)
{
    const QFileInfo info(path);
    return info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + suffix;
}

bool FormatLayerSupport::readSmallFile(const QString& path, qint64 limit, QByteArray& content)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (!file.isSequential() && file.size() > limit)
        return false;
    // One byte past the limit tells an oversize stream whose size is not known in advance.
    content = file.read(limit + 1);
    return content.size() <= limit;
}

} // namespace Vantrel::Formats::Vector
