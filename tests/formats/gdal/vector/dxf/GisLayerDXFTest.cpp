#include "formats/gdal/vector/dxf/GisLayerDXF.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"
#include "tests/formats/gdal/support/ShapeCoordinates.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "tests/formats/gdal/vector/dxf/DxfTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Vantrel::Formats::Tests;
using namespace Vantrel::Formats::Tests::Dxf;
using Vantrel::Core::Common::Logger;
using Vantrel::Core::Shapes::GisShape;
using Vantrel::Core::Shapes::GisShapeType;
using Vantrel::Formats::Vector::Dxf::GisLayerDXF;

class GisLayerDXFTest : public TemporaryFolderTest {
protected:
    QString writeDxf(const QString& name, const QByteArray& content)
    {
        const QString file = path(name);
        EXPECT_TRUE(writeTextFile(file, content));
        return file;
    }
};

// Our kind for the geometry GDAL reports; GDAL keeps closed polylines as lines.
QString expectedKind(const GdalDxfFeature& feature, const GisShape& shape)
{
    if (feature.geometryType == QLatin1String("POINT"))
        return QStringLiteral("point");
    if (feature.geometryType == QLatin1String("POLYGON"))
        return QStringLiteral("polygon");
    const QList<double> c = feature.coordinates;
    const bool closed = c.size() >= 6 && c[0] == c[c.size() - 2] && c[1] == c[c.size() - 1];
    return closed && kindOf(shape) == QLatin1String("polygon") ? QStringLiteral("polygon") : QStringLiteral("line");
}

void expectSameAsGdal(const GisShape& shape, const GdalDxfFeature& feature)
{
    EXPECT_EQ(kindOf(shape), expectedKind(feature, shape));
    EXPECT_EQ(partSizesOf(shape), feature.partSizes);
    EXPECT_EQ(coordinatesOf(shape), feature.coordinates);
    EXPECT_EQ(shape.attributes().value(QStringLiteral("layer")).toString(), feature.layer);
    if (!feature.handle.isEmpty()) {
        EXPECT_EQ(shape.attributes().value(QStringLiteral("handle")).toString(), feature.handle);
    }
}

TEST_F(GisLayerDXFTest, ReadsADrawingWrittenByGdalLikeGdalDoes)
{
    const QString file = path(QStringLiteral("drawing.dxf"));
    FixtureLayer fixture;
    fixture.name = QStringLiteral("entities");
    fixture.features = {
        {QStringLiteral("LINESTRING (0 0,10 5.5,20 0,35.125 -7)"), {}},
        {QStringLiteral("POINT (3.25 4.5)"), {}},
        {QStringLiteral("POLYGON ((0 0,100 0,100 100,0 100,0 0),(20 20,40 20,40 40,20 40,20 20))"), {}},
        {QStringLiteral("POINT (-1234567.875 7654321.5)"), {}},
    };
    ASSERT_TRUE(createDataset(file, QStringLiteral("DXF"), {fixture}));

    const QList<GdalDxfFeature> expected = readWithGdal(file);
    GisLayerDXF layer(file);
    layer.open();
    ASSERT_EQ(expected.size(), 4);
    ASSERT_EQ(layer.count(), expected.size());
    const QStringList entities{QStringLiteral("LWPOLYLINE"), QStringLiteral("POINT"), QStringLiteral("HATCH"),
                               QStringLiteral("POINT")};
    for (int i = 0; i < layer.count(); ++i) {
        SCOPED_TRACE(i);
        const GisShape& shape = *layer.items().at(i);
        expectSameAsGdal(shape, expected.at(i));
        EXPECT_EQ(shape.id(), i + 1);
        EXPECT_EQ(shape.attributes().value(QStringLiteral("entity")).toString(), entities.at(i));
    }
    EXPECT_EQ(layer.shapeType(), GisShapeType::None);
    EXPECT_TRUE(layer.isOpen());
    EXPECT_FALSE(layer.isDirty());
}

enum class Comparison { Exact, Circle, Arc };

struct SnippetCase {
    const char* name;
    const char* entities;
    Comparison comparison;
    const char* text; // expected "text" attribute, null for none
};

class GisLayerDXFSnippetTest : public GisLayerDXFTest, public ::testing::WithParamInterface<SnippetCase> {};

TEST_P(GisLayerDXFSnippetTest, MatchesGdal)
{
    const SnippetCase& snippet = GetParam();
    const QString file = writeDxf(QStringLiteral("snippet.dxf"), dxfWithEntities(snippet.entities));
    const QList<GdalDxfFeature> expected = readWithGdal(file);
    GisLayerDXF layer(file);
    layer.open();
    ASSERT_EQ(expected.size(), 1);
    ASSERT_EQ(layer.count(), 1);
    const GisShape& shape = *layer.items().first();
    const GdalDxfFeature& gdal = expected.first();
    const QList<double> ours = coordinatesOf(shape);
    const QList<double>& theirs = gdal.coordinates;
    ASSERT_GE(theirs.size(), 2);

    switch (snippet.comparison) {
    case Comparison::Exact:
        expectSameAsGdal(shape, gdal);
        break;
    case Comparison::Circle: {
        // Tessellated more finely by GDAL: same start, same circle, closed ring.
        EXPECT_EQ(kindOf(shape), QStringLiteral("polygon"));
        EXPECT_EQ(partSizesOf(shape), QList<int>{73});
        EXPECT_NEAR(ours[0], theirs[0], 1e-9);
        EXPECT_NEAR(ours[1], theirs[1], 1e-9);
        const auto extent = shape.extent();
        double xMin = theirs[0], xMax = theirs[0], yMin = theirs[1], yMax = theirs[1];
        for (int i = 0; i + 1 < theirs.size(); i += 2) {
            xMin = std::min(xMin, theirs[i]);
            xMax = std::max(xMax, theirs[i]);
            yMin = std::min(yMin, theirs[i + 1]);
            yMax = std::max(yMax, theirs[i + 1]);
        }
        EXPECT_NEAR(extent.xMin(), xMin, 0.05);
        EXPECT_NEAR(extent.xMax(), xMax, 0.05);
        EXPECT_NEAR(extent.yMin(), yMin, 0.05);
        EXPECT_NEAR(extent.yMax(), yMax, 0.05);
        break;
    }
    case Comparison::Arc:
        // GDAL walks the arc the other way round: same end points, swapped.
        EXPECT_EQ(kindOf(shape), QStringLiteral("line"));
        EXPECT_EQ(partSizesOf(shape), QList<int>{33});
        EXPECT_NEAR(ours[0], theirs[theirs.size() - 2], 1e-9);
        EXPECT_NEAR(ours[1], theirs[theirs.size() - 1], 1e-9);
        EXPECT_NEAR(ours[ours.size() - 2], theirs[0], 1e-9);
        EXPECT_NEAR(ours[ours.size() - 1], theirs[1], 1e-9);
        break;
    }
    EXPECT_EQ(shape.attributes().value(QStringLiteral("layer")).toString(), gdal.layer);
    if (snippet.text) {
        EXPECT_EQ(shape.attributes().value(QStringLiteral("text")).toString(), QString::fromUtf8(snippet.text));
    } else {
        EXPECT_FALSE(shape.attributes().contains(QStringLiteral("text")));
    }
}

const SnippetCase snippetCases[] = {
    {"Point", "0\nPOINT\n5\nA1\n8\npts\n10\n1.5\n20\n2.5\n30\n7\n", Comparison::Exact, nullptr},
    {"Text", "0\nTEXT\n8\nnotes\n10\n5\n20\n-6.25\n1\nHello\n", Comparison::Exact, "Hello"},
    {"MText", "0\nMTEXT\n8\nnotes\n10\n7\n20\n8\n1\n\\Pbold{x}\n", Comparison::Exact, "\\Pbold{x}"},
    {"Line", "0\nLINE\n8\nlines\n10\n0\n20\n0\n30\n4\n11\n10\n21\n20\n31\n4\n", Comparison::Exact, nullptr},
    {"OpenLwPolyline", "0\nLWPOLYLINE\n8\npoly\n90\n3\n70\n0\n10\n0\n20\n0\n10\n4\n20\n0\n10\n4\n20\n3\n",
     Comparison::Exact, nullptr},
    {"ClosedLwPolyline", "0\nLWPOLYLINE\n8\npoly\n90\n3\n70\n1\n10\n0\n20\n0\n10\n4\n20\n0\n10\n4\n20\n3\n",
     Comparison::Exact, nullptr},
    {"OldStylePolyline",
     "0\nPOLYLINE\n8\nold\n66\n1\n70\n0\n0\nVERTEX\n8\nold\n10\n1\n20\n1\n0\nVERTEX\n8\nold\n10\n2\n20\n3\n"
     "0\nVERTEX\n8\nold\n10\n5\n20\n3\n0\nSEQEND\n",
     Comparison::Exact, nullptr},
    {"Circle", "0\nCIRCLE\n8\nc\n10\n1000\n20\n1000\n40\n10\n", Comparison::Circle, nullptr},
    {"Arc", "0\nARC\n8\na\n10\n0\n20\n0\n40\n5\n50\n350\n51\n10\n", Comparison::Arc, nullptr},
    {"HatchWithEdges",
     "0\nHATCH\n8\nh\n2\nANSI31\n70\n0\n91\n1\n92\n1\n93\n4\n"
     "72\n1\n10\n0\n20\n0\n11\n10\n21\n0\n72\n1\n10\n10\n20\n0\n11\n10\n21\n10\n"
     "72\n1\n10\n10\n20\n10\n11\n0\n21\n10\n72\n1\n10\n0\n20\n10\n11\n0\n21\n0\n97\n0\n",
     Comparison::Exact, nullptr},
};

INSTANTIATE_TEST_SUITE_P(EntityKinds, GisLayerDXFSnippetTest, ::testing::ValuesIn(snippetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GisLayerDXFTest, ConstructionReadsNothingAndSetsNoCoordinateSystem)
{
    GisLayerDXF layer(path(QStringLiteral("missing/plan.v2.dxf")));
    EXPECT_EQ(layer.name(), QStringLiteral("plan.v2"));
    EXPECT_EQ(layer.coordinateSystem(), nullptr);
    EXPECT_FALSE(layer.isOpen());
    EXPECT_FALSE(layer.canEdit());
    EXPECT_FALSE(layer.beginEdit());
    EXPECT_EQ(layer.count(), 0);
    EXPECT_TRUE(layer.attributeDefinitions().isEmpty());
}

TEST_F(GisLayerDXFTest, DeclaresTheFiveTextAttributes)
{
    GisLayerDXF layer(writeDxf(QStringLiteral("p.dxf"), dxfWithEntities("0\nPOINT\n10\n1\n20\n2\n")));
    layer.open();
    const struct {
        const char* name;
        int width;
    } expected[] = {{"entity", 32}, {"layer", 128}, {"handle", 32}, {"text", 255}, {"pattern", 64}};
    ASSERT_EQ(layer.attributeDefinitions().size(), 5);
    for (int i = 0; i < 5; ++i) {
        const auto& definition = layer.attributeDefinitions().at(i);
        EXPECT_EQ(definition.name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(definition.type, 0);
        EXPECT_EQ(definition.length, expected[i].width);
        EXPECT_EQ(definition.decimalCount, 0);
    }
    EXPECT_EQ(layer.shapeType(), GisShapeType::Point);
    EXPECT_EQ(layer.attributesForRow(0).value(QStringLiteral("entity")).toString(), QStringLiteral("POINT"));
    EXPECT_FALSE(layer.attributesForRow(0).contains(QStringLiteral("layer")));
}

TEST_F(GisLayerDXFTest, OpenRereadsAndCloseEmpties)
{
    const QString file = writeDxf(QStringLiteral("p.dxf"), dxfWithEntities("0\nPOINT\n10\n1\n20\n2\n"));
    GisLayerDXF layer(file);
    layer.open();
    ASSERT_TRUE(writeTextFile(file, dxfWithEntities("0\nPOINT\n10\n1\n20\n2\n0\nPOINT\n10\n3\n20\n4\n")));
    layer.open();
    EXPECT_EQ(layer.count(), 2);
    EXPECT_EQ(layer.attributeDefinitions().size(), 5);
    layer.close();
    EXPECT_FALSE(layer.isOpen());
    EXPECT_EQ(layer.count(), 0);
    EXPECT_TRUE(layer.attributeDefinitions().isEmpty());
}

TEST_F(GisLayerDXFTest, FailureMessagesNameThePath)
{
    const QString missing = path(QStringLiteral("missing.dxf"));
    const QString folder = path(QStringLiteral("folder.dxf"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString inserts = writeDxf(
        QStringLiteral("inserts.dxf"), dxfWithEntities("0\nINSERT\n2\nBLOCK1\n10\n1\n20\n2\n0\nSPLINE\n10\n1\n20\n2\n"));
    const QString empty = writeDxf(QStringLiteral("empty.dxf"), QByteArray());
    const struct {
        QString file;
        QString message;
    } cases[] = {
        {missing, QStringLiteral("Cannot open DXF file: %1").arg(missing)},
        {folder, QStringLiteral("Cannot open DXF file: %1").arg(folder)},
        {inserts, QStringLiteral("DXF file has no supported drawable entities: %1").arg(inserts)},
        {empty, QStringLiteral("DXF file has no supported drawable entities: %1").arg(empty)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.file.toStdString());
        GisLayerDXF layer(test.file);
        EXPECT_EQ(errorOf([&] { layer.open(); }), test.message);
        EXPECT_FALSE(layer.isOpen());
        EXPECT_EQ(layer.count(), 0);
        EXPECT_EQ(layer.attributeDefinitions().size(), 5);
    }
}

TEST_F(GisLayerDXFTest, SaveAsCopiesTheSourceFile)
{
    const QByteArray content = dxfWithEntities("0\nPOINT\n10\n1\n20\n2\n");
    const QString source = writeDxf(QStringLiteral("source.dxf"), content);
    const QString existing = writeDxf(QStringLiteral("existing.dxf"), QByteArray("old content, longer than the new"));
    const GisLayerDXF layer(source);

    for (const QString& target : {path(QStringLiteral("copy.dxf")), existing}) {
        QList<int> reported;
        layer.saveAs(target, [&reported](int percent) { reported << percent; });
        EXPECT_EQ(reported, (QList<int>{0, 100}));
        QFile copy(target);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
        EXPECT_EQ(copy.readAll(), content);
    }

    layer.saveAs(path(QStringLiteral("plain.dxf")));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("plain.dxf"))));
}

TEST_F(GisLayerDXFTest, SaveAsOntoTheSourceCopiesNothing)
{
    const QByteArray content = dxfWithEntities("0\nPOINT\n10\n1\n20\n2\n");
    const QString source = writeDxf(QStringLiteral("source.dxf"), content);
    // A link naming the same file counts as the source too, so it is never removed first.
    const QString link = path(QStringLiteral("link.dxf"));
    ASSERT_TRUE(QFile::link(source, link));
    for (const QString& target : {source, path(QStringLiteral("./source.dxf")), link}) {
        SCOPED_TRACE(target.toStdString());
        QList<int> reported;
        GisLayerDXF(target).saveAs(source, [&reported](int percent) { reported << percent; });
        EXPECT_EQ(reported, (QList<int>{0, 100}));
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), content);
    }
}

TEST_F(GisLayerDXFTest, SaveAsReportsAFailedCopy)
{
    const QString target = path(QStringLiteral("existing.dxf"));
    ASSERT_TRUE(writeTextFile(target, "old"));
    QList<int> reported;
    const GisLayerDXF layer(path(QStringLiteral("missing.dxf")));
    EXPECT_EQ(errorOf([&] { layer.saveAs(target, [&reported](int percent) { reported << percent; }); }),
              QStringLiteral("Cannot copy DXF file: %1").arg(target));
    EXPECT_EQ(reported, QList<int>{0});
    // A failed copy leaves the existing target as it was.
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("old"));

    const QString unreachable = path(QStringLiteral("no/such/folder/copy.dxf"));
    const GisLayerDXF source(writeDxf(QStringLiteral("s.dxf"), dxfWithEntities("0\nPOINT\n10\n1\n20\n2\n")));
    EXPECT_EQ(errorOf([&] { source.saveAs(unreachable); }), QStringLiteral("Cannot copy DXF file: %1").arg(unreachable));
}

TEST_F(GisLayerDXFTest, SaveAsOverAnExistingFileKeepsItWhenTheSourceIsGone)
{
    const QString source = writeDxf(QStringLiteral("moved.dxf"), dxfWithEntities("0\nPOINT\n10\n1\n20\n2\n"));
    const QString existing = path(QStringLiteral("existing.dxf"));
    const QByteArray old("existing drawing bytes\n");
    ASSERT_TRUE(writeTextFile(existing, old));
    const GisLayerDXF layer(source);
    ASSERT_TRUE(QFile::remove(source));

    EXPECT_EQ(errorOf([&] { layer.saveAs(existing); }), QStringLiteral("Cannot copy DXF file: %1").arg(existing));
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), old);
    // No temporary copy is left beside it.
    EXPECT_EQ(QDir(QFileInfo(existing).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("existing.dxf")});
}

TEST_F(GisLayerDXFTest, LoadMetricsSettingsGoToTheLog)
{
    const QString previousPath = Logger::logPath();
    const bool wasEnabled = Logger::isEnabled(QStringLiteral("dxf.load"));
    const QString logFile = path(QStringLiteral("log.tsv"));

    GisLayerDXF::setLoadMetricsLogPath(logFile);
    EXPECT_EQ(Logger::logPath(), logFile);
    GisLayerDXF::setLoadMetricsLogEnabled(false);
    EXPECT_FALSE(Logger::isEnabled(QStringLiteral("dxf.load")));
    GisLayerDXF::setLoadMetricsLogEnabled(true);
    EXPECT_TRUE(Logger::isEnabled(QStringLiteral("dxf.load")));

    Logger::setEnabled(QStringLiteral("dxf.load"), wasEnabled);
    Logger::setLogPath(previousPath);
}

} // namespace
