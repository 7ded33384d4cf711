#include "ProjectTestAccess.h"
#include "ProjectTestFiles.h"
#include "../WidgetTestSupport.h"
#include "core/foundation/coordinatesystems/CoordinateSystem.h"
#include "core/foundation/logging/Logger.h"
#include "core/layers/symbology/GisCategorizedSymbolRenderer.h"
#include "core/layers/symbology/GisGraduatedSymbolRenderer.h"
#include "core/layers/symbology/GisRuleBasedSymbolRenderer.h"
#include "core/layers/symbology/GisSimpleSymbolRenderer.h"
#include "formats/web/xyz/GisLayerXYZ.h"
#include "formats/web/wms/GisLayerWMS.h"
#include "viewer/widget/GisViewer.h"
#include "../../render/RenderLogReader.h"
#include "tests/support/TestFileSizeLimit.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

#include <gtest/gtest.h>

using namespace Vantrel::Viewer;
using Access = GisViewerProjectTestAccess;
using Vantrel::Viewer::Tests::SignalRecorder;
using Vantrel::Viewer::Tests::readFile;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct Viewer {
    GisViewer viewer;
    Viewer() { viewer.resize(400, 300); }
};

} // namespace

TEST(ProjectFile, RoundTripAndMovedFolder)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("a/data"));
    ASSERT_TRUE(QDir().mkpath(data));
    Tests::WidgetFixtures fx;
    ASSERT_TRUE(Tests::makeFixtures(data, fx));

    Viewer first;
    ASSERT_TRUE(first.viewer.addLayerFromPath(fx.worldTiff, nullptr));
    ASSERT_TRUE(first.viewer.addLayerFromPath(fx.geoJson4326, nullptr));
    auto xyz = std::make_unique<Vantrel::Formats::Raster::Xyz::GisLayerXYZ>(
        QStringLiteral("Tiles"), QStringLiteral("http://127.0.0.1:1/{z}/{x}/{y}.png"), 2, 9, 256, QString());
    // Outside the project folder: accepted because it already exists.
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("a/cache"))));
    xyz->setCacheDirectory(dir.filePath(QStringLiteral("a/cache")));
    first.viewer.addLayer(std::unique_ptr<Vantrel::Core::Layers::GisLayer>(std::move(xyz)));
    ASSERT_EQ(first.viewer.layerCount(), 3);
    GisLayer* vector = first.viewer.mapLayerAt(1);
    vector->setName(QStringLiteral("Lines"));
    vector->setMinVisibleScale(100.5);
    vector->setVisible(false);
    vector->style().setLineColor(QStringLiteral("#123456"));
    auto renderer = std::make_unique<Vantrel::Core::Symbology::GisCategorizedSymbolRenderer>(QStringLiteral("name"));
    renderer->addClass({QStringLiteral("one"), vector->style(), QStringLiteral("One"), true});
    vector->setSymbolRenderer(std::move(renderer));
    first.viewer.setViewExtent(GisExtent(-10, -5, 10, 5));

    const QString project = dir.filePath(QStringLiteral("a/nested/deeper/map.vproj"));
    ASSERT_TRUE(first.viewer.saveProject(project));
    const QByteArray xml = readFile(project);
    EXPECT_TRUE(xml.contains("<VantrelProject version=\"2\" layerCount=\"3\">"));
    EXPECT_TRUE(xml.contains("relativeCacheDirectory"));

    Viewer second;
    SignalRecorder recorder(second.viewer);
    ASSERT_TRUE(second.viewer.openProject(project));
    ASSERT_EQ(second.viewer.layerCount(), 3);
    EXPECT_EQ(second.viewer.mapLayerAt(0)->name(), QStringLiteral("Tiles"));
    auto* tiles = dynamic_cast<Vantrel::Formats::Raster::Xyz::GisLayerXYZ*>(second.viewer.mapLayerAt(0));
    ASSERT_TRUE(tiles);
    EXPECT_EQ(tiles->minZoom(), 2);
    EXPECT_EQ(tiles->maxZoom(), 9);
    EXPECT_EQ(tiles->configuredCacheDirectory(), QDir::cleanPath(dir.filePath(QStringLiteral("a/cache"))));
    GisLayer* lines = second.viewer.mapLayerAt(1);
    EXPECT_EQ(lines->name(), QStringLiteral("Lines"));
    EXPECT_FALSE(lines->visible());
    EXPECT_EQ(lines->minVisibleScale(), 100.5);
    EXPECT_EQ(lines->style().lineColor(), QStringLiteral("#123456"));
    ASSERT_TRUE(lines->symbolRenderer());
    EXPECT_EQ(static_cast<int>(lines->symbolRenderer()->type()), 1);
    EXPECT_TRUE(second.viewer.hasViewExtent());
    ASSERT_TRUE(second.viewer.coordinateSystem());
    EXPECT_EQ(second.viewer.coordinateSystem()->epsgCode(), first.viewer.coordinateSystem()->epsgCode());
    const int opening = recorder.names.indexOf(QStringLiteral("projectOpening"));
    const int closed = recorder.names.indexOf(QStringLiteral("projectClosed"));
    const int added = recorder.names.lastIndexOf(QStringLiteral("layerAdded"));
    const int opened = recorder.names.indexOf(QStringLiteral("projectOpened"));
    EXPECT_TRUE(opening >= 0 && opening < closed && closed < added && added < opened);
    EXPECT_EQ(recorder.names.at(opened - 1), QStringLiteral("layersChanged"));

    // Move the folder with its data: the relative paths lead to the files.
    const QString moved = dir.filePath(QStringLiteral("b"));
    ASSERT_TRUE(QDir().rename(dir.filePath(QStringLiteral("a")), moved));
    Viewer third;
    ASSERT_TRUE(third.viewer.openProject(moved + QStringLiteral("/nested/deeper/map.vproj")));
    ASSERT_EQ(third.viewer.layerCount(), 3);
    EXPECT_EQ(GisViewer::layerPath(*third.viewer.mapLayerAt(1)), moved + QStringLiteral("/data/")
                                                                     + QFileInfo(fx.geoJson4326).fileName());
    // The tile cache beside the data moved with it and is found through its relative path.
    auto* movedTiles = dynamic_cast<Vantrel::Formats::Raster::Xyz::GisLayerXYZ*>(third.viewer.mapLayerAt(0));
    ASSERT_TRUE(movedTiles);
    EXPECT_EQ(movedTiles->configuredCacheDirectory(), QDir::cleanPath(moved + QStringLiteral("/cache")));
}

TEST(ProjectFile, ProgressOfFourLayers)
{
    EXPECT_EQ(Access::phaseProgress(0, 70, 0, 4, 100), 17);
    EXPECT_EQ(Access::phaseProgress(0, 70, 1, 4, 100), 35);
    EXPECT_EQ(Access::phaseProgress(0, 70, 2, 4, 100), 52);
    EXPECT_EQ(Access::phaseProgress(0, 70, 3, 4, 100), 70);
    EXPECT_EQ(Access::phaseProgress(0, 70, 1, 4, 50), 25);
    EXPECT_EQ(Access::phaseProgress(70, 100, 0, 4, 100), 77);

    QTemporaryDir dir;
    Tests::WidgetFixtures fx;
    ASSERT_TRUE(Tests::makeFixtures(dir.path(), fx));
    QByteArray xml = "<VantrelProject><View hasViewExtent=\"false\"/><Layers>";
    for (const QString& p : {fx.geoJson4326, fx.geoJson3857, fx.roadsShp, fx.worldTiff})
        xml += "<Layer path=\"" + p.toUtf8() + "\" provider=\"gdal\"/>";
    xml += "</Layers></VantrelProject>";
    const QString project = dir.filePath(QStringLiteral("p.vproj"));
    writeFile(project, xml);
    Viewer v;
    QList<std::pair<int, QString>> reports;
    ASSERT_TRUE(v.viewer.openProject(project, [&](int p, const QString& t) { reports.append({p, t}); }));
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.first(), std::make_pair(0, QStringLiteral("Project is loading...")));
    EXPECT_EQ(reports.last(), std::make_pair(100, QStringLiteral("Project is ready.")));
    QList<int> loaded;
    for (const auto& [p, t] : reports)
        if (t.startsWith(QStringLiteral("Layer is loaded... ")))
            loaded.append(p);
    EXPECT_EQ(loaded, (QList<int>{17, 35, 52, 70}));
    // The first layer's spatial index, once prepared, reports the end of its share.
    QList<int> index;
    for (const auto& [p, t] : reports)
        if (t.startsWith(QStringLiteral("Spatial Index is preparing... ")))
            index.append(p);
    EXPECT_TRUE(index.contains(77)) << index.size();
    for (int p : index)
        EXPECT_TRUE(p >= 70 && p <= 100) << p;
}

TEST(ProjectFile, FailuresLeaveThePreviousProject)
{
    QTemporaryDir dir;
    Tests::WidgetFixtures fx;
    ASSERT_TRUE(Tests::makeFixtures(dir.path(), fx));
    Viewer v;
    ASSERT_TRUE(v.viewer.addLayerFromPath(fx.geoJson4326, nullptr));
    const QString p = dir.filePath(QStringLiteral("x.vproj"));
    const QByteArray good = "<Layer path=\"" + fx.roadsShp.toUtf8() + "\"/>";
    const QList<QByteArray> cases = {
        "<P>" + good + "<Layer path=\"/nonexistent/missing.shp\"/>" + good + "</P>",
        "<P><Layer path=\"" + fx.roadsShp.toUtf8() + "\"></P>",
        "",
        "<!DOCTYPE l [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
        "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
        "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\"><!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">]>"
        "<l><Layer name=\"&h;\" path=\"" + fx.roadsShp.toUtf8() + "\"/></l>",
        "<P><Layer type=\"unknown-entity\" name=\"&undeclared;\"/></P>",
    };
    for (const QByteArray& bytes : cases) {
        writeFile(p, bytes);
        EXPECT_FALSE(v.viewer.openProject(p)) << bytes.left(60).constData();
        ASSERT_EQ(v.viewer.layerCount(), 1);
        EXPECT_EQ(GisViewer::layerPath(*v.viewer.mapLayerAt(0)), fx.geoJson4326);
    }
    writeFile(p, "<P><Layer type=\"xyz\"/></P>");
    EXPECT_THROW(v.viewer.openProject(p), std::runtime_error);
    EXPECT_EQ(v.viewer.layerCount(), 1);
}

TEST(ProjectFile, ExternalEntityNeverReadsTheFile)
{
    QTemporaryDir dir;
    Tests::WidgetFixtures fx;
    ASSERT_TRUE(Tests::makeFixtures(dir.path(), fx));
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    writeFile(secret, "TOPSECRET");
    const QString p = dir.filePath(QStringLiteral("x.vproj"));
    writeFile(p, "<!DOCTYPE l [<!ENTITY x SYSTEM \"file://" + secret.toUtf8() + "\">]><l><Layer name=\"&x;\" path=\""
                     + fx.roadsShp.toUtf8() + "\"/></l>");
    Viewer v;
    const bool ok = v.viewer.openProject(p);
    for (int i = 0; i < v.viewer.layerCount(); ++i)
        EXPECT_FALSE(v.viewer.mapLayerAt(i)->name().contains(QStringLiteral("TOPSECRET")));
    (void)ok;
}

TEST(ProjectFile, DeepNestingAndProviderFirst)
{
    QTemporaryDir dir;
    const QString p = dir.filePath(QStringLiteral("deep.vproj"));
    writeFile(p, QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000));
    Viewer v;
    EXPECT_TRUE(v.viewer.openProject(p) || v.viewer.layerCount() == 0);

    // A data file called "tiles.xyz" stays a file record: it is missing here, so the open fails
    // instead of building a web layer from it.
    writeFile(p, "<P><Layer type=\"xyz\" provider=\"gdal\" path=\"/nonexistent/tiles.xyz\"/></P>");
    EXPECT_FALSE(v.viewer.openProject(p));
    // Without provider the type decides (older files); spaces and capitals are accepted.
    writeFile(p, "<P><Layer type=\" WMS \" serviceUrl=\"http://127.0.0.1:1/wms\" layers=\"a\"/>"
                 "<Layer type=\"wmts\" serviceUrl=\"http://127.0.0.1:1/wmts\" layer=\"L\"/></P>");
    ASSERT_TRUE(v.viewer.openProject(p));
    ASSERT_EQ(v.viewer.layerCount(), 2);
    EXPECT_TRUE(dynamic_cast<Vantrel::Formats::Raster::Wms::GisLayerWMS*>(v.viewer.mapLayerAt(0)));
    const QString kvp = GisViewer::layerPath(*v.viewer.mapLayerAt(1));
    EXPECT_TRUE(kvp.contains(QStringLiteral("STYLE=default"))) << kvp.toStdString();
    EXPECT_TRUE(kvp.contains(QStringLiteral("TILEMATRIXSET=WebMercatorQuad"))) << kvp.toStdString();
}

TEST(ProjectFile, CacheFolderChosenByTheFile)
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("p/map.vproj"));
    EXPECT_EQ(Access::acceptedCache(project, dir.filePath(QStringLiteral("p/cache/new"))),
              dir.filePath(QStringLiteral("p/cache/new")));
    EXPECT_EQ(Access::acceptedCache(project, dir.filePath(QStringLiteral("p/../elsewhere"))), QString());
    EXPECT_EQ(Access::acceptedCache(project, dir.path()), dir.path());
}

TEST(ProjectFile, FailedSaveKeepsTheOldProject)
{
    QTemporaryDir dir;
    Viewer v;
    const QString project = dir.filePath(QStringLiteral("map.vproj"));
    ASSERT_TRUE(v.viewer.saveProject(project));
    const QByteArray before = readFile(project);
    EXPECT_TRUE(before.contains("hasViewExtent=\"false\""));
    EXPECT_TRUE(before.contains("layerCount=\"0\""));
    EXPECT_FALSE(before.contains("crsEpsg"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("isdir"))));
    EXPECT_FALSE(v.viewer.saveProject(dir.filePath(QStringLiteral("isdir"))));
    EXPECT_FALSE(v.viewer.saveProject(project + QStringLiteral("/child.vproj")));
    EXPECT_EQ(readFile(project), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("map.vproj")});
}

// A full disk (here a file size limit) must fail the save, not leave an
// empty project in place of the old one.
TEST(ProjectFile, SaveThatCannotBeWrittenKeepsTheOldProject)
{
    QTemporaryDir dir;
    Viewer v;
    const QString project = dir.filePath(QStringLiteral("map.vproj"));
    ASSERT_TRUE(v.viewer.saveProject(project));
    const QByteArray before = readFile(project);
    ASSERT_GT(before.size(), 200);
    EXPECT_EQ(Vantrel::Testing::runBoolUnderFileSizeLimit(100, [&] { return v.viewer.saveProject(project); }), 0);
    EXPECT_EQ(readFile(project), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("map.vproj")});
}

TEST(ProjectFile, NonFiniteNumbers)
{
    QTemporaryDir dir;
    Tests::WidgetFixtures fx;
    ASSERT_TRUE(Tests::makeFixtures(dir.path(), fx));
    const QString p = dir.filePath(QStringLiteral("n.vproj"));
    writeFile(p, "<P><View xMin=\"-inf\" yMin=\"0\" xMax=\"inf\" yMax=\"1\"/><Layer path=\"" + fx.worldTiff.toUtf8()
                     + "\" rasterOverviewMinimumPixels=\"inf\"/><Layer path=\"" + fx.worldTiff.toUtf8()
                     + "\" rasterOverviewMinimumPixels=\"1e300\"/><Layer path=\"" + fx.worldTiff.toUtf8()
                     + "\" rasterOverviewMinimumPixels=\"-5\"/></P>");
    Viewer v;
    ASSERT_TRUE(v.viewer.openProject(p));
    EXPECT_EQ(v.viewer.layerCount(), 3);
    EXPECT_TRUE(std::isfinite(v.viewer.viewExtent().width()));
}

namespace {

namespace Sym = Vantrel::Core::Symbology;

// The fixture Shapefile copied under another base name, all its side files with it.
QString copyShapefile(const QString& shp, const QString& folder, const QString& base)
{
    const QFileInfo info(shp);
    for (const char* suffix : {"shp", "shx", "dbf", "prj", "cpg"}) {
        const QString from = info.absolutePath() + QLatin1Char('/') + info.completeBaseName() + QLatin1Char('.')
            + QLatin1String(suffix);
        if (QFile::exists(from))
            QFile::copy(from, folder + QLatin1Char('/') + base + QLatin1Char('.') + QLatin1String(suffix));
    }
    return folder + QLatin1Char('/') + base + QStringLiteral(".shp");
}

Vantrel::Core::Layers::GisLayerStyle colored(const char* line)
{
    Vantrel::Core::Layers::GisLayerStyle style;
    style.setLineColor(QString::fromLatin1(line));
    return style;
}

class ProjectFileLog : public Vantrel::Viewer::Tests::VerboseLogTest {};

} // namespace

TEST(ProjectFile, ShapefileProjectKeepsAllFourRenderers)
{
    QTemporaryDir dir;
    Tests::WidgetFixtures fx;
    ASSERT_TRUE(Tests::makeFixtures(dir.path(), fx));
    Viewer first;
    for (const char* base : {"simple", "categorized", "graduated", "rules"})
        ASSERT_TRUE(first.viewer.addLayerFromPath(copyShapefile(fx.roadsShp, dir.path(), QString::fromLatin1(base)),
                                                  nullptr))
            << base;
    ASSERT_EQ(first.viewer.layerCount(), 4);
    auto layerNamed = [](GisViewer& viewer, const QString& base) -> GisLayer* {
        for (int i = 0; i < viewer.layerCount(); ++i) {
            if (QFileInfo(GisViewer::layerPath(*viewer.mapLayerAt(i))).completeBaseName() == base)
                return viewer.mapLayerAt(i);
        }
        return nullptr;
    };

    layerNamed(first.viewer, QStringLiteral("simple"))
        ->setSymbolRenderer(std::make_unique<Sym::GisSimpleSymbolRenderer>(colored("#101010")));
    auto categorized = std::make_unique<Sym::GisCategorizedSymbolRenderer>(QStringLiteral("name"));
    categorized->addClass({QStringLiteral("one"), colored("#202020"), QStringLiteral("One"), true});
    categorized->addClass({QStringLiteral("two"), colored("#212121"), QStringLiteral("Two"), false});
    layerNamed(first.viewer, QStringLiteral("categorized"))->setSymbolRenderer(std::move(categorized));
    auto graduated = std::make_unique<Sym::GisGraduatedSymbolRenderer>(QStringLiteral("id"));
    graduated->addRange({0.0, 1.5, true, false, colored("#303030"), QStringLiteral("Low"), true});
    graduated->addRange({1.5, 9.0, true, true, colored("#313131"), QString(), true});
    layerNamed(first.viewer, QStringLiteral("graduated"))->setSymbolRenderer(std::move(graduated));
    auto rules = std::make_unique<Sym::GisRuleBasedSymbolRenderer>();
    rules->addRule({QStringLiteral("name"), Sym::GisSymbolRuleOperator::Equals, QStringLiteral("main"),
                    colored("#404040"), QStringLiteral("Main"), true});
    rules->setDefaultStyle(colored("#414141"));
    layerNamed(first.viewer, QStringLiteral("rules"))->setSymbolRenderer(std::move(rules));

    const QString project = dir.filePath(QStringLiteral("shapes/map.vproj"));
    ASSERT_TRUE(first.viewer.saveProject(project));
    Viewer second;
    ASSERT_TRUE(second.viewer.openProject(project));
    ASSERT_EQ(second.viewer.layerCount(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(first.viewer.mapLayerAt(i)->name(), second.viewer.mapLayerAt(i)->name()) << i;

    GisLayer* simpleLayer = layerNamed(second.viewer, QStringLiteral("simple"));
    ASSERT_TRUE(simpleLayer && simpleLayer->symbolRenderer());
    auto* simple = dynamic_cast<const Sym::GisSimpleSymbolRenderer*>(simpleLayer->symbolRenderer());
    ASSERT_TRUE(simple);
    EXPECT_EQ(simple->style().lineColor(), QStringLiteral("#101010"));

    GisLayer* categorizedLayer = layerNamed(second.viewer, QStringLiteral("categorized"));
    ASSERT_TRUE(categorizedLayer && categorizedLayer->symbolRenderer());
    auto* classes = dynamic_cast<const Sym::GisCategorizedSymbolRenderer*>(categorizedLayer->symbolRenderer());
    ASSERT_TRUE(classes);
    EXPECT_EQ(classes->fieldName(), QStringLiteral("name"));
    ASSERT_EQ(classes->classes().size(), 2);
    EXPECT_EQ(classes->classes()[0].style.lineColor(), QStringLiteral("#202020"));
    EXPECT_EQ(classes->classes()[1].label, QStringLiteral("Two"));
    EXPECT_FALSE(classes->classes()[1].enabled);

    GisLayer* graduatedLayer = layerNamed(second.viewer, QStringLiteral("graduated"));
    ASSERT_TRUE(graduatedLayer && graduatedLayer->symbolRenderer());
    auto* ranges = dynamic_cast<const Sym::GisGraduatedSymbolRenderer*>(graduatedLayer->symbolRenderer());
    ASSERT_TRUE(ranges);
    EXPECT_EQ(ranges->fieldName(), QStringLiteral("id"));
    ASSERT_EQ(ranges->ranges().size(), 2);
    EXPECT_EQ(ranges->ranges()[0].upper, 1.5);
    EXPECT_EQ(ranges->ranges()[0].label, QStringLiteral("Low"));
    EXPECT_TRUE(ranges->ranges()[1].upperInclusive);
    EXPECT_EQ(ranges->ranges()[1].style.lineColor(), QStringLiteral("#313131"));

    GisLayer* rulesLayer = layerNamed(second.viewer, QStringLiteral("rules"));
    ASSERT_TRUE(rulesLayer && rulesLayer->symbolRenderer());
    auto* ruled = dynamic_cast<const Sym::GisRuleBasedSymbolRenderer*>(rulesLayer->symbolRenderer());
    ASSERT_TRUE(ruled);
    ASSERT_EQ(ruled->rules().size(), 1);
    EXPECT_EQ(ruled->rules()[0].field, QStringLiteral("name"));
    EXPECT_EQ(ruled->rules()[0].value.toString(), QStringLiteral("main"));
    EXPECT_EQ(ruled->rules()[0].style.lineColor(), QStringLiteral("#404040"));
    EXPECT_EQ(ruled->defaultStyle().lineColor(), QStringLiteral("#414141"));
}

TEST_F(ProjectFileLog, VerboseSaveAndOpenWriteSerializationRows)
{
    QTemporaryDir dir;
    Tests::WidgetFixtures fx;
    ASSERT_TRUE(Tests::makeFixtures(dir.path(), fx));
    Viewer first;
    ASSERT_TRUE(first.viewer.addLayerFromPath(fx.roadsShp, nullptr));
    ASSERT_TRUE(first.viewer.addLayerFromPath(fx.geoJson4326, nullptr));
    const QString project = dir.filePath(QStringLiteral("log.vproj"));
    ASSERT_TRUE(first.viewer.saveProject(project));
    Viewer second;
    ASSERT_TRUE(second.viewer.openProject(project));
    EXPECT_FALSE(second.viewer.openProject(dir.filePath(QStringLiteral("missing.vproj"))));

    const QList<Tests::LogRecord> rows = Tests::recordsOf(records(), QStringLiteral("project.serialization"));
    ASSERT_EQ(rows.size(), 3);
    struct Expected {
        const char* action;
        const char* status;
        const char* layers;
    };
    const QList<Expected> table = {{"save", "ok", "2"}, {"open", "ok", "2"}, {"open", "error", "0"}};
    for (int i = 0; i < table.size(); ++i) {
        EXPECT_EQ(rows[i].value("action"), QString::fromLatin1(table[i].action)) << i;
        EXPECT_EQ(rows[i].value("status"), QString::fromLatin1(table[i].status)) << i;
        EXPECT_EQ(rows[i].value("layer_count"), QString::fromLatin1(table[i].layers)) << i;
        EXPECT_GE(rows[i].elapsedMs, 0) << i;
    }
    EXPECT_EQ(rows[0].value("path"), project);
    EXPECT_TRUE(rows[0].value("error").isEmpty());
    EXPECT_FALSE(rows[2].value("error").isEmpty());

    // Outside verbose mode nothing is written.
    Vantrel::Core::Common::Logger::setMode(Vantrel::Core::Common::LoggingMode::None);
    ASSERT_TRUE(first.viewer.saveProject(project));
    EXPECT_EQ(Tests::recordsOf(records(), QStringLiteral("project.serialization")).size(), 3);
}
