#pragma once

#include "viewer3d/city/CityJsonInstanceLimits.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <stdexcept>
#include <string>

namespace Vantrel3DTest {

// A 2.0 document with the given city objects, vertices and extra members.
inline QJsonObject cityJsonRoot(const QJsonObject& cityObjects, const QJsonArray& vertices,
    const QJsonObject& extra = {})
{
    QJsonObject root {{"type", "CityJSON"}, {"version", "2.0"}, {"CityObjects", cityObjects},
        {"vertices", vertices},
        {"transform", QJsonObject {{"scale", QJsonArray {1, 1, 1}}, {"translate", QJsonArray {0, 0, 0}}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        root.insert(it.key(), it.value());
    return root;
}

inline QByteArray bytesOf(const QJsonObject& root)
{
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

inline QJsonArray unitCubeVertices()
{
    return QJsonArray {QJsonArray {0, 0, 0}, QJsonArray {1, 0, 0}, QJsonArray {1, 1, 0}, QJsonArray {0, 1, 0},
        QJsonArray {0, 0, 1}, QJsonArray {1, 0, 1}, QJsonArray {1, 1, 1}, QJsonArray {0, 1, 1}};
}

// A building with a LoD 1 MultiSurface and a LoD 2.2 Solid with semantics.
inline QJsonObject buildingObject()
{
    const QJsonArray ring {QJsonValue(QJsonArray {0, 3, 2, 1})};
    const QJsonArray roof {QJsonValue(QJsonArray {4, 5, 6, 7})};
    const QJsonArray wall {QJsonValue(QJsonArray {0, 1, 5, 4})};
    const QJsonObject lod1 {{"type", "MultiSurface"}, {"lod", "1"}, {"boundaries", QJsonArray {ring, roof, wall}}};
    const QJsonObject lod22 {{"type", "Solid"}, {"lod", "2.2"},
        {"boundaries", QJsonArray {QJsonValue(QJsonArray {ring, roof, wall})}},
        {"semantics",
            QJsonObject {{"surfaces",
                             QJsonArray {QJsonObject {{"type", "GroundSurface"}}, QJsonObject {{"type", "RoofSurface"}},
                                 QJsonObject {{"type", "WallSurface"}}}},
                {"values", QJsonArray {QJsonValue(QJsonArray {0, 1, 2})}}}}};
    return QJsonObject {{"type", "Building"}, {"geometry", QJsonArray {lod1, lod22}}};
}

// The text and dynamic type of what `call` throws.
struct Thrown {
    std::string message;
    std::string kind;
};

template <typename F>
Thrown thrownBy(F&& call)
{
    try {
        call();
    } catch (const std::invalid_argument& error) {
        return {error.what(), "invalid_argument"};
    } catch (const std::overflow_error& error) {
        return {error.what(), "overflow_error"};
    } catch (const std::runtime_error& error) {
        return {error.what(), "runtime_error"};
    } catch (const std::exception& error) {
        return {error.what(), "exception"};
    }
    return {"no exception", ""};
}

// Instance limits roomy enough for every fixture document.
inline const Vantrel3D::CityJsonInstanceLimits kLimits {100000, 1000000};

} // namespace Vantrel3DTest
