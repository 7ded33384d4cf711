#include "Viewer3DCApiTestProjects.h"

#include "viewer3d/project/Project.h"
#include "viewer3d/project/ProjectFile.h"

#include <QColor>
#include <QDir>
#include <QGuiApplication>
#include <QSet>
#include <QUuid>
#include <QWindow>

#include <array>
#include <cmath>
#include <cstdio>

namespace {

QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace

extern "C" {

int viewer3dTestWriteProject(const char* folder, const char* path, int kind, float distance)
{
    const QDir sources(QString::fromUtf8(folder));
    Vantrel3D::Project project;
    Vantrel3D::SceneOptions& scene = project.scene;
    scene.terrainPath = sources.filePath(QStringLiteral("dem.tif"));
    scene.imageryPath = sources.filePath(QStringLiteral("ortho.tif"));
    scene.roadsPath = sources.filePath(QStringLiteral("roads.shp"));
    scene.buildingsPath = sources.filePath(QStringLiteral("buildings.shp"));
    scene.terrainResolution = 256;
    scene.sceneId = newId();
    scene.layerIds = {newId(), newId(), newId(), newId()};
    project.camera.distance = distance;
    project.exaggeration = 2.0f;
    if (kind == Viewer3DTestProject_Valid) {
        project.roadsVisible = false;
        project.opacity = {0.75f, 0.5f, 0.25f};
        project.color[0] = QColor(200, 10, 10);
        project.filter[0] = {QStringLiteral("fclass"), QStringLiteral("prim")};
        project.themeField[1] = QStringLiteral("height");
    } else if (kind == Viewer3DTestProject_PointCloud) {
        scene.imageryPath = sources.filePath(QStringLiteral("missing.tif"));
        Vantrel3D::PointCloudSettings points;
        points.source = sources.filePath(QStringLiteral("points.las"));
        points.crs = QStringLiteral("EPSG:32633");
        project.pointCloud = points;
    } else if (kind == Viewer3DTestProject_MissingImagery) {
        scene.imageryPath = sources.filePath(QStringLiteral("missing.tif"));
    } else if (kind == Viewer3DTestProject_Orthometric) {
        scene.height.unit = QStringLiteral("m");
        scene.height.unitAssumed = false;
        scene.height.datum = Vantrel3D::HeightDatum::Orthometric;
        scene.height.geoidModel = QStringLiteral("EGM96");
    } else if (kind == Viewer3DTestProject_BrokenDem) {
        scene.terrainPath = sources.filePath(QStringLiteral("broken.tif"));
    }
    QString error;
    if (!Vantrel3D::writeProject(QString::fromUtf8(path), project, error)) {
        std::fprintf(stderr, "writeProject failed: %s\n", qPrintable(error));
        return -1;
    }
    return 0;
}

int viewer3dTestProjectIsSavedScene(const char* path, float distance)
{
    Vantrel3D::Project project;
    QString error;
    if (!Vantrel3D::readProject(QString::fromUtf8(path), project, error)) {
        std::fprintf(stderr, "readProject failed: %s\n", qPrintable(error));
        return 0;
    }
    const QStringList& ids = project.scene.layerIds;
    const QSet<QString> distinct(ids.begin(), ids.end());
    return !project.scene.sceneId.isEmpty() && ids.size() == 4 && distinct.size() == 4 && !distinct.contains(QString())
        && project.exaggeration == 2.0f && std::fabs(project.camera.distance - distance) < 0.01f;
}

int viewer3dTestProjectKeepsDisplaySettings(const char* path)
{
    Vantrel3D::Project project;
    QString error;
    if (!Vantrel3D::readProject(QString::fromUtf8(path), project, error)) {
        std::fprintf(stderr, "readProject failed: %s\n", qPrintable(error));
        return 0;
    }
    const bool kept = project.imageryVisible && !project.roadsVisible && project.buildingsVisible
        && project.opacity == std::array<float, 3>{0.75f, 0.5f, 0.25f} && project.color[0] == QColor(200, 10, 10)
        && !project.color[1].isValid() && project.filter[0].field == QStringLiteral("fclass")
        && project.filter[0].text == QStringLiteral("prim") && project.filter[1].field.isEmpty()
        && project.themeField[0].isEmpty() && project.themeField[1] == QStringLiteral("height");
    if (!kept)
        std::fprintf(stderr, "display settings were not kept\n");
    return kept;
}

int viewer3dTestViewerWindowSize(int* width, int* height)
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        if (window->parent() && window->parent()->type() == Qt::ForeignWindow) {
            *width = window->width();
            *height = window->height();
            return 1;
        }
    }
    return 0;
}

} // extern "C"
