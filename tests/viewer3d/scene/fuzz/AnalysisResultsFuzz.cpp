// Bytes -> JSON -> saved analysis results gate. An array is validated as it
// stands, an object as a one-record array so mutations reach the record
// checks. A runtime error is an expected outcome; anything else is a finding.
#include "viewer3d/scene/AnalysisResults.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QJsonArray results;
    if (document.isArray())
        results = document.array();
    else if (document.isObject())
        results = QJsonArray{QJsonValue(document.object())};
    else
        return 0;
    try {
        Vantrel3D::validateAnalysisResults(results);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
