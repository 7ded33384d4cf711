#include "viewer3d/scene/VectorLayerReader.h"

#include "core/foundation/shapes/GisShapePolyline.h"
#include "formats/gdal/common/GdalVectorReader.h"
#include "viewer3d/scene/Layer.h"
#include "viewer3d/scene/VectorDetailReader.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <sys/stat.h>

namespace {

using Vantrel::Core::Shapes::GisShapePolyline;
using Vantrel3D::Layer;
using Vantrel3D::readVectorLayer;
using Vantrel3D::VectorDetail;

// Roads with a class, a tunnel flag and an OSM id spelled in capitals; the
// second has a null id, the third no geometry, the fourth is a multi-line.
const char* const vectorLayerRoadsJson = R"({"type": "FeatureCollection", "features": [
{"type": "Feature", "properties": {"fclass": "primary", "tunnel": "F", "OSM_ID": "4711"},
 "geometry": {"type": "LineString", "coordinates": [[500010.125, 5000020.5, 101.5], [500030.0, 5000020.5, 102.0]]}},
{"type": "Feature", "properties": {"fclass": "residential", "tunnel": "yes", "OSM_ID": null},
 "geometry": {"type": "LineString", "coordinates": [[500040.0, 5000040.0, 90.0], [500045.0, 5000060.0, 91.0], [500050.0, 5000070.0, 92.0]]}},
{"type": "Feature", "properties": {"fclass": "path", "tunnel": "F", "OSM_ID": "13"}, "geometry": null},
{"type": "Feature", "properties": {"fclass": "footway", "tunnel": "F", "OSM_ID": "99"},
 "geometry": {"type": "MultiLineString", "coordinates": [[[500000.0, 5000000.0, 1.0], [500001.0, 5000001.0, 2.0]], [[500002.0, 5000002.0, 3.0], [500003.0, 5000004.0, 4.0]]]}}
]})";

bool vectorLayerRun(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QString vectorLayerShapefile(const QTemporaryDir& folder, const QString& name = QStringLiteral("roads"))
{
    const QString json = folder.filePath(name + QStringLiteral(".geojson"));
    QFile file(json);
    if (!file.open(QIODevice::WriteOnly) || file.write(vectorLayerRoadsJson) < 0)
        return {};
    file.close();
    const QString shp = folder.filePath(name + QStringLiteral(".shp"));
    if (!vectorLayerRun(QStringLiteral("ogr2ogr"),
                        {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), shp, json, QStringLiteral("-a_srs"),
                         QStringLiteral("EPSG:32633"), QStringLiteral("-nlt"), QStringLiteral("MULTILINESTRING25D")}))
        return {};
    return shp;
}

struct VectorLayerReads {
    GdalVectorOpenResult shapes;
    std::vector<VectorDetail> details;
};

VectorLayerReads vectorLayerRead(const QString& shp)
{
    VectorLayerReads reads;
    reads.shapes = Vantrel::Formats::Common::Gdal::readVectorDataset(shp, {});
    reads.details = Vantrel3D::readVectorDetails(shp, nullptr, {});
    return reads;
}

QString vectorLayerError(const QString& shp, VectorLayerReads& reads)
{
    Layer layer;
    std::vector<std::int64_t> kept;
    try {
        readVectorLayer(layer, shp, 2, reads.shapes, kept, reads.details);
    } catch (const std::runtime_error& error) {
        return QString::fromUtf8(error.what());
    }
    return QStringLiteral("no error");
}

class VectorLayerReaderTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        shp = vectorLayerShapefile(folder);
        ASSERT_FALSE(shp.isEmpty());
    }
    QTemporaryDir folder;
    QString shp;
};

TEST_F(VectorLayerReaderTest, MergesBothReadsAndKeepsEmptyGeometries)
{
    VectorLayerReads reads = vectorLayerRead(shp);
    ASSERT_EQ(reads.shapes.shapes.size(), 3u);
    ASSERT_EQ(reads.details.size(), 4u);
    Layer layer;
    layer.id = QStringLiteral("roads-id");
    std::vector<std::int64_t> kept;
    readVectorLayer(layer, shp, 2, reads.shapes, kept, reads.details);
    EXPECT_TRUE(reads.details.empty());
    EXPECT_EQ(layer.name, QStringLiteral("roads"));
    EXPECT_EQ(layer.path, QFileInfo(shp).absoluteFilePath());
    QFile prj(folder.filePath(QStringLiteral("roads.prj")));
    ASSERT_TRUE(prj.open(QIODevice::ReadOnly));
    EXPECT_EQ(layer.crsWkt, QString::fromUtf8(prj.readAll()));
    EXPECT_TRUE(layer.crsWkt.contains(QStringLiteral("UTM")));
    EXPECT_EQ(layer.kind, 2);
    EXPECT_EQ(layer.buildingLayer, 0);
    EXPECT_EQ(kept, (std::vector<std::int64_t>{0, 1, 3}));
    ASSERT_EQ(layer.features.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const auto& feature = layer.features[i];
        EXPECT_EQ(feature.readIndex, std::int64_t(i));
        EXPECT_TRUE(feature.hasFid);
        EXPECT_EQ(feature.id, QStringLiteral("roads-id/fid/") + QString::number(feature.fid));
        EXPECT_EQ(feature.status.isEmpty(), i != 2);
    }
    EXPECT_EQ(layer.features[2].status, QStringLiteral("Empty source geometry"));
    EXPECT_EQ(layer.features[2].attributes.value(QStringLiteral("fclass")).toString(), QStringLiteral("path"));
    EXPECT_EQ(layer.features[2].osmId, QStringLiteral("13"));
    // "OSM_ID" counts as the source id; a null value leaves it empty.
    EXPECT_EQ(layer.features[0].osmId, QStringLiteral("4711"));
    EXPECT_EQ(layer.features[0].osmIdField, QStringLiteral("OSM_ID"));
    EXPECT_TRUE(layer.features[1].osmId.isEmpty());
    EXPECT_TRUE(layer.features[1].osmIdField.isEmpty());
    // The detail read's geometry replaces the shape's, Z included.
    const auto& line = layer.features[0].geometry;
    EXPECT_EQ(line.kind, 2);
    ASSERT_EQ(line.parts.size(), 1u);
    ASSERT_EQ(line.parts[0].size(), 2u);
    EXPECT_TRUE(line.parts[0][0].hasZ);
    EXPECT_EQ(line.parts[0][0].z, 101.5);
    EXPECT_EQ(line.parts[0][0].x, 500010.125);
    EXPECT_EQ(layer.features[3].geometry.parts.size(), 2u);

    Layer buildings;
    VectorLayerReads again = vectorLayerRead(shp);
    kept.clear();
    readVectorLayer(buildings, shp, 3, again.shapes, kept, again.details);
    EXPECT_EQ(buildings.kind, 3);
    EXPECT_EQ(buildings.buildingLayer, 1);
    EXPECT_EQ(buildings.features[0].id, QStringLiteral("/fid/0"));
}

TEST_F(VectorLayerReaderTest, IdsComeFromTheFidOrTheReadIndex)
{
    VectorLayerReads reads = vectorLayerRead(shp);
    reads.details[0].fid = 17;
    reads.details[3].hasFid = false;
    reads.details[2].hasFid = false;
    Layer layer;
    layer.id = QStringLiteral("L");
    std::vector<std::int64_t> kept;
    readVectorLayer(layer, shp, 2, reads.shapes, kept, reads.details);
    EXPECT_EQ(layer.features[0].id, QStringLiteral("L/fid/17"));
    EXPECT_EQ(layer.features[0].fid, 17);
    EXPECT_EQ(layer.features[2].id, QStringLiteral("L/read/2"));
    EXPECT_EQ(layer.features[3].id, QStringLiteral("L/read/3"));
    EXPECT_FALSE(layer.features[3].hasFid);
}

TEST_F(VectorLayerReaderTest, ReadsThatDisagreeAreRefused)
{
    const QString mismatch =
        QStringLiteral("Source geometry/attributes differ between reads; refusing mismatched FID or Z/M: ") + shp;
    struct Case {
        const char* name;
        std::function<void(VectorLayerReads&)> change;
        QString message;
    };
    const Case cases[] = {
        {"a shape fewer", [](VectorLayerReads& r) { r.shapes.shapes.pop_back(); },
         QStringLiteral("Source changed or Vantrel omitted a geometry: ") + shp},
        {"a shape more", [](VectorLayerReads& r) { r.shapes.shapes.push_back(r.shapes.shapes[0]->clone()); },
         QStringLiteral("Source record count changed while loading: ") + shp},
        {"x differs in the last bit",
         [](VectorLayerReads& r) {
             auto& point = dynamic_cast<GisShapePolyline&>(*r.shapes.shapes[1]).parts()[0][1];
             point.setX(std::nextafter(point.x(), 1e9));
         },
         mismatch},
        {"a vertex more",
         [](VectorLayerReads& r) {
             auto& part = dynamic_cast<GisShapePolyline&>(*r.shapes.shapes[0]).parts()[0];
             part.append(part.last());
         },
         mismatch},
        {"a part fewer",
         [](VectorLayerReads& r) { dynamic_cast<GisShapePolyline&>(*r.shapes.shapes[2]).parts().removeLast(); },
         mismatch},
        {"another kind", [](VectorLayerReads& r) { r.details[3].geometry.kind = 3; }, mismatch},
        {"an attribute differs",
         [](VectorLayerReads& r) {
             r.shapes.shapes[1]->attributes().insert(QStringLiteral("fclass"), QStringLiteral("secondary"));
         },
         mismatch},
        {"an attribute more",
         [](VectorLayerReads& r) { r.details[0].attributes.insert(QStringLiteral("extra"), 1); }, mismatch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VectorLayerReads reads = vectorLayerRead(shp);
        c.change(reads);
        EXPECT_EQ(vectorLayerError(shp, reads), c.message);
    }
}

TEST_F(VectorLayerReaderTest, SourceCrsMustBeASmallRegularFile)
{
    // Both reads happen before the ".prj" is replaced: GDAL reads it too.
    std::vector<VectorLayerReads> reads(4);
    for (auto& r : reads)
        r = vectorLayerRead(shp);
    const QString prj = folder.filePath(QStringLiteral("roads.prj"));
    const QString message = QStringLiteral("Cannot read source CRS: ") + shp;
    ASSERT_TRUE(QFile::remove(prj));
    EXPECT_EQ(vectorLayerError(shp, reads[0]), message);
    // A FIFO with no writer would block a plain open forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(prj).constData(), 0600), 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(vectorLayerError(shp, reads[1]), message);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    ASSERT_TRUE(QFile::remove(prj));
    QFile big(prj);
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    ASSERT_EQ(big.write(QByteArray(2 * 1024 * 1024, 'G')), 2 * 1024 * 1024);
    big.close();
    EXPECT_EQ(vectorLayerError(shp, reads[2]), message);
    // Exactly 1 MiB is still read.
    ASSERT_TRUE(big.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(big.write(QByteArray(1024 * 1024, 'G')), 1024 * 1024);
    big.close();
    EXPECT_EQ(vectorLayerError(shp, reads[3]), QStringLiteral("no error"));
}

TEST(VectorLayerReaderNamesTest, PrjIsFoundByTheCompleteBaseName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString shp = vectorLayerShapefile(folder, QStringLiteral("a.b"));
    ASSERT_FALSE(shp.isEmpty());
    ASSERT_TRUE(QFileInfo::exists(folder.filePath(QStringLiteral("a.b.prj"))));
    VectorLayerReads reads = vectorLayerRead(shp);
    Layer layer;
    std::vector<std::int64_t> kept;
    readVectorLayer(layer, shp, 2, reads.shapes, kept, reads.details);
    EXPECT_EQ(layer.name, QStringLiteral("a.b"));
    EXPECT_FALSE(layer.crsWkt.isEmpty());
}

} // namespace
