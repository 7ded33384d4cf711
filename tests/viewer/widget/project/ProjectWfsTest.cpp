#include "LoopbackHttpServer.h"
#include "ProjectTestFiles.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/spatial/index/SpatialIndexType.h"
#include "formats/web/wfs/GisLayerWFS.h"
#include "viewer/widget/GisViewer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace Vantrel::Viewer;
using Vantrel::Core::Spatial::SpatialIndexType;
using Vantrel::Formats::Raster::Wfs::GisLayerWFS;
using Vantrel::Formats::Web::Testing::LoopbackHttpServer;
using Vantrel::Viewer::Tests::readFile;

// The service layer is saved from its settings alone; reopening fetches the
// features again from the (loopback) service.
TEST(ProjectWfs, SaveWithoutNetworkAndReopenFromTheService)
{
    LoopbackHttpServer server;
    QTemporaryDir dir;
    const QString serviceUrl = server.baseUrl() + QStringLiteral("/wfs");

    GisViewer first;
    first.resize(400, 300);
    auto wfs = std::make_unique<GisLayerWFS>(QStringLiteral("Parcels"), serviceUrl, QStringLiteral("mixed"),
                                             QStringLiteral("2.0.0"), QStringLiteral("EPSG:4326"),
                                             QStringLiteral("application/json"), 25);
    // Never opened: one shape in memory so the list takes the layer.
    wfs->addShape(std::make_unique<Vantrel::Core::Shapes::GisShapePoint>(1.0, 2.0));
    GisLayerWFS* raw = wfs.get();
    first.addLayer(std::unique_ptr<Vantrel::Core::Layers::GisLayer>(std::move(wfs)));
    ASSERT_EQ(first.layerCount(), 1);
    raw->setVisible(false);
    raw->setMinVisibleScale(10.0);
    raw->setMaxVisibleScale(5000.25);
    raw->setUseSpatialIndex(false);
    raw->setSpatialIndexType(SpatialIndexType::QuadTree);
    raw->style().setLineColor(QStringLiteral("#0a0b0c"));

    const QString project = dir.filePath(QStringLiteral("web/maps/wfs.vproj"));
    // The viewer's feature source may have read the service when the layer
    // was added; saving itself asks nothing.
    const int requestsBeforeSave = server.requestCount();
    ASSERT_TRUE(first.saveProject(project));
    EXPECT_EQ(server.requestCount(), requestsBeforeSave);
    const QByteArray xml = readFile(project);
    for (const char* attribute : {"type=\"wfs\"", "provider=\"wfs\"", "typeName=\"mixed\"", "version=\"2.0.0\"",
                                  "srsName=\"EPSG:4326\"", "outputFormat=\"application/json\"",
                                  "maxFeatures=\"25\"", "useSpatialIndex=\"false\""})
        EXPECT_TRUE(xml.contains(attribute)) << attribute;

    GisViewer second;
    second.resize(400, 300);
    ASSERT_TRUE(second.openProject(project));
    ASSERT_EQ(second.layerCount(), 1);
    auto* opened = dynamic_cast<GisLayerWFS*>(second.mapLayerAt(0));
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->isOpen());
    EXPECT_EQ(opened->count(), 3);
    EXPECT_EQ(opened->name(), QStringLiteral("Parcels"));
    EXPECT_EQ(opened->serviceUrl(), serviceUrl);
    EXPECT_EQ(opened->typeName(), QStringLiteral("mixed"));
    EXPECT_EQ(opened->version(), QStringLiteral("2.0.0"));
    EXPECT_EQ(opened->srsName(), QStringLiteral("EPSG:4326"));
    EXPECT_EQ(opened->outputFormat(), QStringLiteral("application/json"));
    EXPECT_EQ(opened->maxFeatures(), 25);
    EXPECT_FALSE(opened->visible());
    EXPECT_EQ(opened->minVisibleScale(), 10.0);
    EXPECT_EQ(opened->maxVisibleScale(), 5000.25);
    EXPECT_FALSE(opened->useSpatialIndex());
    EXPECT_EQ(opened->spatialIndexType(), SpatialIndexType::QuadTree);
    EXPECT_EQ(opened->style().lineColor(), QStringLiteral("#0a0b0c"));
    const QList<Vantrel::Formats::Web::Testing::LoopbackRequest> requests = server.requests();
    ASSERT_GT(requests.size(), requestsBeforeSave);
    for (qsizetype i = requestsBeforeSave; i < requests.size(); ++i) {
        const QByteArray& query = requests[i].rawQuery;
        EXPECT_EQ(requests[i].path, QByteArray("/wfs"));
        for (const char* item : {"VERSION=2.0.0", "TYPENAMES=mixed", "SRSNAME=EPSG%3A4326", "COUNT=25"})
            EXPECT_TRUE(query.contains(item)) << item << " in " << query.constData();
    }
}

TEST(ProjectWfs, FailingServiceLeavesThePreviousProject)
{
    LoopbackHttpServer server;
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.vproj"));
    const QString bad = dir.filePath(QStringLiteral("bad.vproj"));
    const QByteArray record = "<P><Layer provider=\"wfs\" serviceUrl=\"" + server.baseUrl().toUtf8()
        + "/wfs\" typeName=\"%1\" name=\"%1\"/></P>";
    for (const auto& [path, type] : {std::pair{good, "mixed"}, std::pair{bad, "error"}}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString::fromUtf8(record).arg(QString::fromLatin1(type)).toUtf8());
    }

    GisViewer viewer;
    viewer.resize(400, 300);
    ASSERT_TRUE(viewer.openProject(good));
    ASSERT_EQ(viewer.layerCount(), 1);
    bool opened = true;
    try {
        opened = viewer.openProject(bad);
    } catch (const std::runtime_error&) {
        opened = false;
    }
    EXPECT_FALSE(opened);
    ASSERT_EQ(viewer.layerCount(), 1);
    EXPECT_EQ(viewer.mapLayerAt(0)->name(), QStringLiteral("mixed"));
}
