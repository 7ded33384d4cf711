#include "viewer3d/scene/CityJsonImportSettings.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

// Any JSON is either refused with std::invalid_argument or read into a record
// that writes back and reads again to the same JSON.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    const QJsonValue value = document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
    Vantrel3D::CityJsonImportSettings settings;
    try {
        settings = Vantrel3D::readCityJsonImportJson(value);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    const QJsonObject written = Vantrel3D::cityJsonImportJson(settings);
    if (written.size() != 20)
        std::abort();
    if (Vantrel3D::cityJsonImportJson(Vantrel3D::readCityJsonImportJson(written)) != written)
        std::abort();
    return 0;
}
