#include "WidgetTestSupport.h"

#include "viewer/widget/GisViewer.h"

#include "core/foundation/logging/Logger.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <QMetaMethod>
#include <QProcess>

namespace Vantrel::Viewer::Tests {

namespace {

// Keeps the diagnostic rows of the tests out of the build folder.
class LogFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        if (m_folder.isValid())
            Core::Common::Logger::setLogPath(m_folder.filePath(QStringLiteral("vantrel_log.tsv")));
    }

private:
    QTemporaryDir m_folder;
};

::testing::Environment* const logFolderEnvironment = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

} // namespace

SignalRecorder::SignalRecorder(GisViewer& viewer)
    : m_viewer(viewer)
{
    const QMetaObject* meta = viewer.metaObject();
    m_first = meta->methodOffset();
    for (int i = m_first; i < meta->methodCount(); ++i) {
        if (meta->method(i).methodType() == QMetaMethod::Signal)
            QMetaObject::connect(&viewer, i, this, QObject::staticMetaObject.methodCount() + i,
                                 Qt::DirectConnection);
    }
}

int SignalRecorder::qt_metacall(QMetaObject::Call call, int id, void** arguments)
{
    id = QObject::qt_metacall(call, id, arguments);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    const QMetaMethod method = m_viewer.metaObject()->method(id);
    const QString name = QString::fromLatin1(method.name());
    names.append(name);
    if (name == QLatin1String("visibleExtentChanged"))
        lastExtent = *static_cast<Core::Shapes::GisExtent*>(arguments[1]);
    if (name == QLatin1String("zoomChanged"))
        lastZoom = *static_cast<double*>(arguments[1]);
    return -1;
}

bool runGdalTool(const QString& program, const QStringList& arguments, QString* output)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(-1))
        return false;
    if (output)
        *output = QString::fromUtf8(process.readAllStandardOutput());
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool makeFixtures(const QString& folder, WidgetFixtures& fixtures)
{
    fixtures.geoJson4326 = folder + QStringLiteral("/lines4326.geojson");
    fixtures.geoJson3857 = folder + QStringLiteral("/lines3857.geojson");
    fixtures.roadsShp = folder + QStringLiteral("/roads.shp");
    fixtures.worldTiff = folder + QStringLiteral("/world.tif");
    QFile file(fixtures.geoJson4326);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(R"({"type":"FeatureCollection","features":[
{"type":"Feature","properties":{"NAME":"a"},"geometry":{"type":"LineString","coordinates":[[10,45],[11,46]]}},
{"type":"Feature","properties":{"NAME":"b"},"geometry":{"type":"LineString","coordinates":[[11,46],[12,47]]}}]})");
    file.close();
    return runGdalTool(QStringLiteral("ogr2ogr"),
                       {QStringLiteral("-f"), QStringLiteral("GeoJSON"), QStringLiteral("-s_srs"),
                        QStringLiteral("EPSG:4326"), QStringLiteral("-t_srs"), QStringLiteral("EPSG:3857"),
                        fixtures.geoJson3857, fixtures.geoJson4326})
        && runGdalTool(QStringLiteral("ogr2ogr"),
                       {QStringLiteral("-f"), QStringLiteral("ESRI Shapefile"), QStringLiteral("-a_srs"),
                        QStringLiteral("EPSG:4326"), fixtures.roadsShp, fixtures.geoJson4326})
        && runGdalTool(QStringLiteral("gdal_create"),
                       {QStringLiteral("-of"), QStringLiteral("GTiff"), QStringLiteral("-outsize"),
                        QStringLiteral("4"), QStringLiteral("4"), QStringLiteral("-bands"), QStringLiteral("1"),
                        QStringLiteral("-a_srs"), QStringLiteral("EPSG:4326"), QStringLiteral("-a_ullr"),
                        QStringLiteral("-180"), QStringLiteral("90"), QStringLiteral("180"), QStringLiteral("-90"),
                        fixtures.worldTiff});
}

} // namespace Vantrel::Viewer::Tests
