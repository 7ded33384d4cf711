#pragma once

// A scene of two roads and two buildings (fields "kind", "name" and a
// numeric "height") on the interop DEM, written with GDAL's tools on first
// use, and a viewer window with a controller that shows it.

#include "tests/viewer3d/interop/InteropTestScene.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>

namespace Vantrel3D::Testing {

inline const SceneInstallationProject* controllerLayersProject()
{
    static const std::unique_ptr<SceneInstallationProject> project = [] {
        const QByteArray roads = R"(
{"type": "Feature", "properties": {"kind": "primary", "name": "Main", "height": 0},
 "geometry": {"type": "LineString", "coordinates": [[500030.0, 4999900.0], [500250.0, 4999880.0]]}},
{"type": "Feature", "properties": {"kind": "residential", "name": "Side", "height": 0},
 "geometry": {"type": "LineString", "coordinates": [[500030.0, 4999700.0], [500250.0, 4999690.0]]}})";
        const QByteArray buildings = R"(
{"type": "Feature", "properties": {"kind": "house", "name": "A", "height": 12.0},
 "geometry": {"type": "Polygon", "coordinates": [[[500100.0, 4999950.0], [500120.0, 4999950.0], [500120.0, 4999930.0], [500100.0, 4999930.0], [500100.0, 4999950.0]]]}},
{"type": "Feature", "properties": {"kind": "shed", "name": "B", "height": 6.0},
 "geometry": {"type": "Polygon", "coordinates": [[[500200.0, 4999800.0], [500215.0, 4999800.0], [500215.0, 4999785.0], [500200.0, 4999785.0], [500200.0, 4999800.0]]]}})";
        auto made = std::make_unique<SceneInstallationProject>();
        if (!made->isValid() || !made->writeWithFeatures(64, 64, roads, buildings))
            made.reset();
        return made;
    }();
    return project.get();
}

class ControllerLayersSceneTest : public InteropSceneTest {
protected:
    // Installs a fresh load; false (with a test failure) when that failed.
    bool showLayersScene()
    {
        const SceneInstallationProject* project = controllerLayersProject();
        if (!project) {
            ADD_FAILURE() << "The layers project could not be written";
            return false;
        }
        QString error;
        std::unique_ptr<LoadedScene> loaded = project->load(error);
        if (!loaded) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        const bool installed = controller.setScene(std::move(loaded), error);
        EXPECT_TRUE(installed) << error.toStdString();
        return installed;
    }

    // The id of the first scene layer of `kind` (0 terrain, 2 roads, 3
    // buildings); empty when there is none.
    QString layerId(int kind) const
    {
        const std::shared_ptr<const Scene> shown = controller.scene();
        if (shown) {
            for (const Layer& layer : shown->layers) {
                if (layer.kind == kind)
                    return layer.id;
            }
        }
        return QString();
    }
};

} // namespace Vantrel3D::Testing
