#pragma once

// A large one-tile tileset for tests and benchmarks of tile uploads: the GLB,
// the east-north-up frame it stands in and the manifest.

#include <QByteArray>
#include <QString>

#include <array>

namespace Vantrel3D {
class SceneReference;
}

namespace VantrelTest {

// `triangles` small triangles (3 vertices each) covering a 100 x 100 m patch
// half a metre above the origin (glTF y up).
QByteArray largeTileGlb(int triangles);

// Column-major east-north-up to ECEF matrix at `height` metres over the
// scene's origin.
std::array<double, 16> sceneGroundFrame(const Vantrel3D::SceneReference& scene, double height);

// A tileset of one tile placed by `frame` whose content is `uri`; its bounds
// hold the patch of largeTileGlb.
QByteArray oneTileManifest(const std::array<double, 16>& frame, const QString& uri);

// A 3D project of the DEM `dem` alone (a path relative to the project's
// folder) whose heights are ellipsoidal metres, so that tiles may stand on it.
QByteArray ellipsoidalTerrainProject(const QString& dem);

} // namespace VantrelTest
