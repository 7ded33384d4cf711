// Arbitrary bytes parsed as JSON and read as a scene time series; a series
// that reads must also write and read back.
#include "viewer3d/scene/SceneTimeSeries.h"

#include <QByteArray>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument document = QJsonDocument::fromJson(
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QJsonValue value = document.isObject() ? QJsonValue(document.object())
        : document.isArray()                     ? QJsonValue(document.array())
                                                 : QJsonValue();
    const QDir base(QStringLiteral("/fuzz/series"));
    try {
        const Vantrel3D::SceneTimeSeries series = Vantrel3D::SceneTimeSeries::fromJson(value, base);
        (void)series.indexAt(series.instant);
        const Vantrel3D::SceneTimeSeries back = Vantrel3D::SceneTimeSeries::fromJson(series.json(base), base);
        if (back.samples.size() != series.samples.size())
            std::abort();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
