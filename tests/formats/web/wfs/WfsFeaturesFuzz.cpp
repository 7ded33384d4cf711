// Bytes -> JSON -> WFS features and merged attribute types. Reader errors are
// the expected outcome for bad input; anything else is a finding.
#include "formats/web/wfs/WfsFeatureReading.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject())
        return 0;
    try {
        const auto features = Vantrel::Formats::Raster::Wfs::readWfsFeatures(document.object());
        for (const auto& record : features.records)
            (void)record.shape->attributes().size();
    } catch (const std::runtime_error&) {
    }
    return 0;
}
