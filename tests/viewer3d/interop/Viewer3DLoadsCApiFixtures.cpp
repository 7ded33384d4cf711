#include "Viewer3DLoadsCApiFixtures.h"

#include "support/LasTestWriter.h"
#include "tests/viewer3d/models/DamagedLaz.h"
#include "viewer3d/models/PlacedModel.h"
#include "viewer3d/viewport/VulkanViewport.h"

#include <QGuiApplication>
#include <QString>
#include <QWindow>

extern "C" int viewer3dTestWriteLas(const char* path, unsigned count)
{
    VantrelTest::LasFixture fixture;
    fixture.format = 2;
    fixture.count = count;
    return VantrelTest::writeLasFile(QString::fromUtf8(path), fixture, false) ? 0 : -1;
}

extern "C" int viewer3dTestWriteDamagedLaz(const char* path, int format, unsigned count)
{
    const QString file = QString::fromUtf8(path);
    VantrelTest::LasFixture fixture;
    fixture.format = format;
    fixture.count = count;
    fixture.chunkSize = 20;
    if (!VantrelTest::writeLasFile(file, fixture, true))
        return -1;
    return Vantrel3DTest::damageLazChunk(file, 0, Vantrel3DTest::LazDamage::CodedOnes) ? 0 : -1;
}

extern "C" int viewer3dTestShownVertices(int pointCloudViewer, unsigned long long* terrain, unsigned long long* model)
{
    for (QWindow* window : QGuiApplication::allWindows()) {
        const auto* viewport = dynamic_cast<const Vantrel3D::VulkanViewport*>(window);
        if (!viewport || viewport->preview.modelPreview != (pointCloudViewer != 0))
            continue;
        *terrain = Vantrel3D::terrainVertexCount(viewport->scene.mesh);
        const std::shared_ptr<const Vantrel3D::PlacedModel>& placed = viewport->models.placed.model;
        *model = placed ? placed->vertices.size() : 0;
        return 1;
    }
    return 0;
}
