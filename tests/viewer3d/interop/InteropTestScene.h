#pragma once

// One scene project folder per test program, made with GDAL's tools on first
// use, and a viewer window with a controller that shows a scene loaded from it.

#include "support/viewer3d/viewport/SceneInstallationProject.h"
#include "viewer3d/interop/ViewerController.h"
#include "viewer3d/interop/ViewerWindows.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <gtest/gtest.h>

#include <QWindow>

#include <memory>

namespace Vantrel3D::Testing {

// The 64 x 64 DEM with a road and two buildings; null when GDAL's tools
// failed.
inline const SceneInstallationProject* interopSceneProject()
{
    static const std::unique_ptr<SceneInstallationProject> project = [] {
        auto made = std::make_unique<SceneInstallationProject>();
        if (!made->isValid() || !made->write(64, 64))
            made.reset();
        return made;
    }();
    return project.get();
}

// A fresh load of the project; fails the test when loading fails.
inline std::unique_ptr<LoadedScene> loadInteropScene()
{
    const SceneInstallationProject* project = interopSceneProject();
    if (!project) {
        ADD_FAILURE() << "The scene project could not be written";
        return nullptr;
    }
    QString error;
    std::unique_ptr<LoadedScene> scene = project->load(error);
    EXPECT_TRUE(scene) << error.toStdString();
    return scene;
}

// A viewer window (never shown) with one controller.
class InteropSceneTest : public ::testing::Test {
protected:
    std::unique_ptr<QWindow> window{createViewerWindow(nullptr)};
    ViewerController controller{window.get()};

    VulkanViewport& viewport() { return *dynamic_cast<VulkanViewport*>(window.get()); }

    // Installs a new load of the project and returns its reference.
    std::shared_ptr<const SceneReference> showScene()
    {
        QString error = QStringLiteral("stale");
        const bool installed = controller.setScene(loadInteropScene(), error);
        EXPECT_TRUE(installed) << error.toStdString();
        EXPECT_TRUE(error.isEmpty());
        return controller.reference();
    }
};

} // namespace Vantrel3D::Testing
