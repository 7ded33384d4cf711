#include "viewer3d/city/CityJsonReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel3D;

// Small budgets keep every input quick; a refusal is std::invalid_argument,
// anything else escaping is a fault. Accepted documents must survive their
// own serialisation.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const CityJsonInstanceLimits limits {1000, 10000};
    CityJsonDocument document;
    try {
        document = readCityJson(text, {}, limits);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    // Any refusal of the serialised form escapes and fails the run.
    const CityJsonDocument again
        = readCityJsonText(cityJsonDocumentBytes(document, {}), {}, limits, CityJsonVertexText::Payload);
    if (again.vertices.size() != document.vertices.size()
        || expandedCityObjects(again) != expandedCityObjects(document))
        std::abort();
    return 0;
}
