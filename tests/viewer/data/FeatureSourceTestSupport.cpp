#include "tests/viewer/data/FeatureSourceTestSupport.h"

#include "core/foundation/logging/Logger.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "tests/formats/gdal/support/VectorFixtures.h"
#include "support/core/spatial/index/LeaseTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gdal_priv.h>
#include <ogr_api.h>
#include <ogrsf_frmts.h>

#include <gtest/gtest.h>

#include <memory>

namespace Vantrel::Viewer::FeatureSources::Tests {

std::vector<CacheChangeReplay> replayCacheChanges(const QString& cache, const std::string& disabledTest,
                                                  const std::string& environment)
{
    const QByteArray saved = Testing::fileBytes(cache);
    const struct {
        const char* name;
        bool cut;
        bool stopped;
    } changes[] = {
        {"cut while it runs", true, false},
        {"zeroed while it runs", false, false},
        {"cut while it is stopped", true, true},
        {"zeroed while it is stopped", false, true},
    };
    const Testing::LeaseBreakTime breakTime(1);
    std::vector<CacheChangeReplay> replays;
    for (const auto& change : changes) {
        if (!breakTime.allows(change.stopped, change.name))
            continue;
        CacheChangeReplay replay{change.name, change.stopped, {}, {}};
        replay.answer = Testing::replayChange(cache, saved, disabledTest, {environment}, change.cut, change.stopped,
                                              replay.ready);
        replays.push_back(replay);
    }
    return replays;
}


using Core::Common::Logger;
using Formats::Tests::FixtureFeature;
using Formats::Tests::FixtureLayer;

namespace {

class LogFileEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        Logger::setLogPath(QDir(m_dir->path()).filePath(QStringLiteral("log.tsv")));
    }
    void TearDown() override
    {
        Logger::setLogPath(QString());
        m_dir.reset();
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

[[maybe_unused]] ::testing::Environment* const logFileEnvironment =
    ::testing::AddGlobalTestEnvironment(new LogFileEnvironment);

} // namespace

LogCapture::LogCapture()
{
    m_offset = QFileInfo(Logger::logPath()).size();
}

QStringList LogCapture::newLines() const
{
    QFile file(Logger::logPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    file.seek(m_offset);
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList LogCapture::events(const QString& channel, const QString& event) const
{
    // timestamp, sequence, level, category, channel, event, thread, elapsed, fields
    QStringList matching;
    for (const QString& line : newLines()) {
        const QStringList columns = line.split(QLatin1Char('\t'));
        if (columns.size() >= 9 && columns[4] == channel && columns[5] == event)
            matching.append(line);
    }
    return matching;
}

std::function<void(int)> CallbackLog::progress()
{
    return [this](int value) { progressValues.append(value); };
}

std::function<void(SpatialIndexPreparationState)> CallbackLog::states()
{
    return [this](SpatialIndexPreparationState state) { stateValues.append(state); };
}

bool writePolygonShapefile(const QString& path, int columns, int rows)
{
    FixtureLayer layer{QStringLiteral("cells"), wkbPolygon, 32633, {}, {}, {}};
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const double x = 500000.0 + column * 10.0;
            const double y = 5000000.0 + row * 7.5;
            layer.features.append(FixtureFeature{
                QStringLiteral("POLYGON ((%1 %2, %3 %2, %3 %4, %1 %4, %1 %2))")
                    .arg(x, 0, 'f', 1)
                    .arg(y, 0, 'f', 1)
                    .arg(x + 4.0, 0, 'f', 1)
                    .arg(y + 3.5, 0, 'f', 1),
                {}});
        }
    }
    return Formats::Tests::createDataset(path, QStringLiteral("ESRI Shapefile"), {layer});
}

bool cutShapefileMidRecord(const QString& shp, int records, int kept)
{
    constexpr qint64 header = 100;
    QFile file(shp);
    const qint64 size = file.size();
    if (records < 1 || kept < 0 || kept >= records || (size - header) % records != 0)
        return false;
    const qint64 recordBytes = (size - header) / records;
    return file.resize(header + kept * recordBytes + recordBytes / 2);
}

GdalReadOutcome readWithGdal(const QString& path)
{
    GdalReadOutcome outcome;
    GDALDatasetUniquePtr dataset(GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR));
    if (!dataset)
        return outcome;
    const Formats::Common::Gdal::GdalErrorWatch errors;
    for (OGRLayer* layer : dataset->GetLayers()) {
        for (const auto& feature : *layer) {
            const OGRGeometry* geometry = feature->GetGeometryRef();
            if (geometry != nullptr && !geometry->IsEmpty())
                ++outcome.withGeometry;
        }
    }
    outcome.firstError = errors.message();
    return outcome;
}

bool writeGpxWaypoints(const QString& path)
{
    FixtureLayer layer{QStringLiteral("waypoints"), wkbPoint, 4326, {}, {}, {}};
    layer.features.append(FixtureFeature{QStringLiteral("POINT (13.4 52.5)"), {}});
    layer.features.append(FixtureFeature{QStringLiteral("POINT (2.35 48.85)"), {}});
    return Formats::Tests::createDataset(path, QStringLiteral("GPX"), {layer});
}

bool writePng(const QString& path)
{
    GDALAllRegister();
    GDALDriver* memory = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* png = GetGDALDriverManager()->GetDriverByName("PNG");
    if (memory == nullptr || png == nullptr)
        return false;
    GDALDataset* raster = memory->Create("", 4, 4, 1, GDT_Byte, nullptr);
    if (raster == nullptr)
        return false;
    GDALDataset* copy = png->CreateCopy(path.toUtf8().constData(), raster, FALSE, nullptr, nullptr, nullptr);
    GDALClose(raster);
    if (copy == nullptr)
        return false;
    GDALClose(copy);
    return true;
}

bool writeLayerlessDatabase(const QString& path)
{
    return Formats::Tests::createDataset(path, QStringLiteral("SQLite"), {});
}

QString writePointsVrt(const QString& folder, int count, double x, double y)
{
    const QDir dir(folder);
    QByteArray csv("id,x,y\n");
    for (int i = 0; i < count; ++i) {
        csv += QByteArray::number(i) + ',' + QByteArray::number(x + 0.01 * (i % 50), 'f', 6) + ','
            + QByteArray::number(y + 0.01 * (i / 50), 'f', 6) + '\n';
    }
    const QString vrt = dir.filePath(QStringLiteral("points.vrt"));
    if (!Formats::Tests::writeTextFile(dir.filePath(QStringLiteral("points.csv")), csv))
        return QString();
    if (!QFileInfo::exists(vrt)
        && !Formats::Tests::writeTextFile(vrt, "<OGRVRTDataSource><OGRVRTLayer name=\"points\">"
                                               "<SrcDataSource relativeToVRT=\"1\">points.csv</SrcDataSource>"
                                               "<LayerSRS>WGS84</LayerSRS><GeometryType>wkbPoint</GeometryType>"
                                               "<GeometryField encoding=\"PointFromColumns\" x=\"x\" y=\"y\"/>"
                                               "</OGRVRTLayer></OGRVRTDataSource>\n"))
        return QString();
    return vrt;
}

int vectorLayerCount(const QString& path)
{
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (dataset == nullptr)
        return -1;
    const int count = GDALDatasetGetLayerCount(dataset);
    GDALClose(dataset);
    return count;
}

int openDatasetCount(const QString& path)
{
    const QByteArray name = path.toUtf8();
    int total = 0;
    GDALDataset** datasets = GDALDataset::GetOpenDatasets(&total);
    int matching = 0;
    for (int i = 0; i < total; ++i) {
        if (name == datasets[i]->GetDescription())
            ++matching;
    }
    return matching;
}

long long unforcedFeatureCount(const QString& path, int layer)
{
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpenEx(path.toUtf8().constData(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr);
    if (dataset == nullptr)
        return -1;
    OGRLayerH handle = GDALDatasetGetLayer(dataset, layer);
    const long long count = handle != nullptr ? OGR_L_GetFeatureCount(handle, FALSE) : -1;
    GDALClose(dataset);
    return count;
}

} // namespace Vantrel::Viewer::FeatureSources::Tests
