// Host texts through the JSON and WKT helpers of the viewer's C functions:
// any input is read, refused with an exception of the documented kind, or
// ignored, never a crash. The first byte picks the coordinate count ('0'-'7').
#include "viewer/interop/ViewerJsonConversions.h"

#include "core/foundation/shapes/GisShape.h"

#include <QJsonDocument>
#include <QString>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace Vantrel::Viewer::Interop;
    if (size == 0 || size > (1u << 20))
        return 0;
    const int expectedCount = data[0] % 8;
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size - 1));
    const QString text = QString::fromUtf8(bytes);

    bool ok = false;
    const std::wstring wide = text.toStdWString();
    const QHash<QString, QVariant> attributes = parseAttributesJson(wide.c_str(), &ok);
    if (ok) {
        // What was read writes back to text that reads again.
        const std::wstring written = attributesToJson(attributes).toStdWString();
        bool again = false;
        if (parseAttributesJson(written.c_str(), &again).size() != attributes.size() || !again)
            std::abort();
    }

    try {
        const std::unique_ptr<Vantrel::Core::Shapes::GisShape> shape = readSimpleWktShape(text);
        if (shape)
            (void)shape->extent();
    } catch (const std::exception&) {
        // Refused WKT is the documented outcome.
    }

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonValue value = document.isArray() ? QJsonValue(document.array())
        : document.isObject()                    ? QJsonValue(document.object())
                                                 : QJsonValue();
    try {
        const QJsonArray array = checkedCoordinateArray(value, expectedCount);
        if (array.size() != expectedCount)
            std::abort();
        for (const QJsonValue& element : array) {
            if (!std::isfinite(element.toDouble()))
                std::abort();
        }
    } catch (const std::invalid_argument&) {
        // Wrong count or a non-finite coordinate.
    }
    return 0;
}
