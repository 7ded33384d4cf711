#include "viewer3d/project/ProjectHeight.h"

#include "viewer3d/scene/ProjectJsonHelpers.h"

#include <stdexcept>

namespace Vantrel3D {

namespace {

QString heightDatumName(HeightDatum datum)
{
    switch (datum) {
    case HeightDatum::Ellipsoidal:
        return QStringLiteral("ellipsoidal");
    case HeightDatum::Orthometric:
        return QStringLiteral("orthometric");
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace

QJsonObject projectHeightJson(const HeightReference& height, const QDir& projectFolder)
{
    return QJsonObject{
        {QStringLiteral("unit"), height.unit},
        {QStringLiteral("unitAssumed"), height.unitAssumed},
        {QStringLiteral("datum"), heightDatumName(height.datum)},
        {QStringLiteral("scale"), height.scale},
        {QStringLiteral("offset"), height.offset},
        {QStringLiteral("geoidGrid"), storedProjectPath(projectFolder, height.geoidGrid)},
        {QStringLiteral("geoidModel"), height.geoidModel},
    };
}

HeightReference readProjectHeight(const QJsonValue& value, const QDir& projectFolder)
{
    const QJsonObject object = value.toObject();
    HeightReference height;
    height.unit = object.value(QLatin1String("unit")).toString();

    const QJsonValue unitAssumed = object.value(QLatin1String("unitAssumed"));
    if (!unitAssumed.isBool())
        throw std::runtime_error("Missing height unit status.");
    height.unitAssumed = unitAssumed.toBool();

    const QString datum = object.value(QLatin1String("datum")).toString();
    if (datum == QLatin1String("unknown"))
        height.datum = HeightDatum::Unknown;
    else if (datum == QLatin1String("ellipsoidal"))
        height.datum = HeightDatum::Ellipsoidal;
    else if (datum == QLatin1String("orthometric"))
        height.datum = HeightDatum::Orthometric;
    else
        throw std::runtime_error("Invalid height datum.");

    height.scale = requiredProjectNumber(object, "scale");
    height.offset = requiredProjectNumber(object, "offset");
    // The unit and the scaling are checked the way every sample is converted.
    height.metres(0.0);

    height.geoidGrid = resolvedProjectPath(projectFolder, object.value(QLatin1String("geoidGrid")).toString());
    height.geoidModel = object.value(QLatin1String("geoidModel")).toString();
    return height;
}

} // namespace Vantrel3D
