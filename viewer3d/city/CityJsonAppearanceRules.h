#pragma once

#include "viewer3d/city/CityJsonDocument.h"
#include "viewer3d/city/CityJsonIndexRule.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace Vantrel3D::cityjson_detail {

// The document's "appearance" object, empty when absent.
inline QJsonObject appearanceOf(const CityJsonDocument& document)
{
    const auto found = document.json.constFind(QLatin1String("appearance"));
    if (found == document.json.constEnd())
        return {};
    if (!found.value().isObject())
        refuse("Invalid CityJSON appearance");
    return found.value().toObject();
}

// The theme a geometry's material or texture entry is read under: the
// selected one, else the appearance's default, else the geometry's only one.
inline QString themeName(const QJsonObject& themes, const QString& selected, const QJsonObject& appearance,
    const char* defaultKey, const char* multipleMessage)
{
    QString name = selected;
    if (name.isEmpty())
        name = appearance.value(QLatin1String(defaultKey)).toString();
    if (name.isEmpty()) {
        if (themes.size() != 1)
            refuse(multipleMessage);
        name = themes.begin().key();
    }
    return name;
}

// The "geometry" list of object `id`, kept with the id it was read for:
// surfaces come object by object, so one lookup serves all of an object's.
inline const QJsonArray& objectGeometries(
    const QJsonObject& objects, const QString& id, QString& cachedId, QJsonArray& cached)
{
    if (cachedId.isNull() || cachedId != id) {
        cached = objects.value(id).toObject().value(QLatin1String("geometry")).toArray();
        cachedId = id;
    }
    return cached;
}

} // namespace Vantrel3D::cityjson_detail
