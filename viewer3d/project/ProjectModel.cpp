#include "viewer3d/project/ProjectModel.h"

#include "viewer3d/scene/EcefModelTransform.h"
#include "viewer3d/scene/ProjectJsonHelpers.h"

#include <QJsonArray>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <stdexcept>

namespace Vantrel3D {

namespace {

const char* const kPlacementKeys[] = {"longitude", "latitude", "height", "heading", "pitch", "roll", "scale"};

// Negative values are as unnamed as values above 2.
bool knownHeightMode(ModelHeightMode mode)
{
    return static_cast<std::uint32_t>(mode) <= 2U;
}

QString heightModeName(ModelHeightMode mode)
{
    switch (mode) {
    case ModelHeightMode::Ellipsoidal:
        return QStringLiteral("ellipsoidal");
    case ModelHeightMode::SceneDatum:
        return QStringLiteral("scene-datum");
    default:
        return QStringLiteral("terrain");
    }
}

} // namespace

QJsonObject modelProjectJson(const ProjectModel& model, const QDir& projectFolder)
{
    if (model.source.isEmpty())
        throw std::runtime_error("Missing model source.");
    const QString stored = storedProjectPath(projectFolder, model.source);
    if (model.cityJson) {
        return QJsonObject{{QStringLiteral("source"), stored},
                           {QStringLiteral("cityJson"), cityJsonImportJson(*model.cityJson)}};
    }

    const double placement[] = {model.longitude, model.latitude, model.height, model.heading,
                                model.pitch,     model.roll,     model.scale};
    for (double value : placement) {
        if (!std::isfinite(value))
            throw std::runtime_error("Invalid model placement.");
    }
    if (std::abs(model.longitude) > 180.0 || std::abs(model.latitude) > 90.0 || std::abs(model.height) > 100000.0
        || !(model.scale > 0.0) || model.scale > 10000.0)
        throw std::runtime_error("Model placement outside supported range.");
    if (!knownHeightMode(model.heightMode))
        throw std::runtime_error("Invalid model height mode.");

    QJsonObject object{{QStringLiteral("source"), stored}};
    for (std::size_t i = 0; i < std::size(kPlacementKeys); ++i)
        object.insert(QLatin1String(kPlacementKeys[i]), placement[i]);
    object.insert(QLatin1String("heightMode"), heightModeName(model.heightMode));

    if (model.hasTileEcefTransform) {
        validateEcefModelTransform(model.tileEcefTransform);
        QJsonArray matrix;
        for (double value : model.tileEcefTransform)
            matrix.append(value);
        object.insert(QLatin1String("tileEcefTransform"), matrix);
    }
    return object;
}

ProjectModel readProjectModel(const QJsonValue& value, const QDir& projectFolder)
{
    if (!value.isObject())
        throw std::runtime_error("Invalid model record.");
    const QJsonObject object = value.toObject();

    const QJsonValue source = object.value(QLatin1String("source"));
    if (!source.isString() || source.toString().isEmpty())
        throw std::runtime_error("Missing model source.");
    ProjectModel model;
    model.source = resolvedProjectPath(projectFolder, source.toString());

    const auto cityJson = object.constFind(QLatin1String("cityJson"));
    if (cityJson != object.constEnd()) {
        if (object.size() != 2)
            throw std::runtime_error("CityJSON model cannot contain glTF placement fields");
        model.cityJson = readCityJsonImportJson(cityJson.value());
        return model;
    }

    double* const placement[] = {&model.longitude, &model.latitude, &model.height, &model.heading,
                                 &model.pitch,     &model.roll,     &model.scale};
    for (std::size_t i = 0; i < std::size(kPlacementKeys); ++i)
        *placement[i] = requiredProjectNumber(object, kPlacementKeys[i]);

    const QString mode = object.value(QLatin1String("heightMode")).toString();
    if (mode == QLatin1String("terrain"))
        model.heightMode = ModelHeightMode::Terrain;
    else if (mode == QLatin1String("ellipsoidal"))
        model.heightMode = ModelHeightMode::Ellipsoidal;
    else if (mode == QLatin1String("scene-datum"))
        model.heightMode = ModelHeightMode::SceneDatum;
    else
        throw std::runtime_error("Invalid model height mode.");

    const auto transform = object.constFind(QLatin1String("tileEcefTransform"));
    if (transform != object.constEnd()) {
        const QJsonValue matrixValue = transform.value();
        const QJsonArray matrix = matrixValue.toArray();
        if (!matrixValue.isArray() || matrix.size() != 16)
            throw std::runtime_error("Invalid tile matrix");
        for (qsizetype i = 0; i < 16; ++i) {
            const QJsonValue element = matrix.at(i);
            if (!element.isDouble() || !std::isfinite(element.toDouble()))
                throw std::runtime_error("Invalid tile matrix value");
            model.tileEcefTransform[std::size_t(i)] = element.toDouble();
        }
        validateEcefModelTransform(model.tileEcefTransform);
        model.hasTileEcefTransform = true;
    }

    (void)modelProjectJson(model, projectFolder);
    return model;
}

} // namespace Vantrel3D
