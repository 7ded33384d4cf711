#include "viewer3d/city/CityModelFile.h"

#include "viewer3d/city/CityGmlFileReader.h"
#include "viewer3d/city/CityGmlSurfaceDocument.h"
#include "viewer3d/city/CityJsonDiskPart.h"
#include "viewer3d/city/CityJsonIndexRule.h"
#include "viewer3d/city/CityJsonPlacement.h"

namespace Vantrel3D {

std::shared_ptr<const PlacedModel> readPlacedCityJson(const QString& path,
    std::shared_ptr<const SceneReference> reference, const CityJsonImportSettings& settings,
    const std::function<void()>& cancel)
{
    cityjson_detail::poll(cancel);
    // Invalid settings fail here, before any file is read.
    (void)cityJsonImportJson(settings);
    CityJsonDocument document;
    if (settings.sourceCityGml) {
        document = cityGmlSurfaceDocument(readCityGmlFile(path, cancel), cancel);
    } else {
        document = readCityJsonDiskPart(path, settings.objectScope, settings.lod, settings.automaticLod,
            settings.residentObjects, cancel, nullptr, QString());
    }
    return placeCityJson(document, path, std::move(reference), settings, cancel, nullptr);
}

} // namespace Vantrel3D
