#include "tests/viewer/data/LocatorTestSupport.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QFile>
#include <QtEndian>

#include <gdal_priv.h>

#include <algorithm>
#include <bit>
#include <memory>
#include <random>

namespace Vantrel::Viewer::FeatureSources::Tests {

using Formats::Tests::FixtureFeature;
using Formats::Tests::FixtureLayer;

bool writeLineShapefile(const QString& path, const QList<QString>& wkts)
{
    FixtureLayer layer{QStringLiteral("roads"), wkbLineString, 32633, {}, {}, {}};
    for (const QString& wkt : wkts)
        layer.features.append(FixtureFeature{wkt, {}});
    return Formats::Tests::createDataset(path, QStringLiteral("ESRI Shapefile"), {layer});
}

bool writeManyLinesShapefile(const QString& path, int count)
{
    std::mt19937 random(20);
    std::uniform_real_distribution<double> offset(0.0, 50.0);
    QList<QString> wkts;
    wkts.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double x = (i % 100) * 100.0 + offset(random);
        const double y = (i / 100) * 100.0 + offset(random);
        wkts.append(QStringLiteral("LINESTRING (%1 %2, %3 %4)")
                        .arg(x, 0, 'f', 3)
                        .arg(y, 0, 'f', 3)
                        .arg(x + offset(random), 0, 'f', 3)
                        .arg(y + offset(random), 0, 'f', 3));
    }
    return writeLineShapefile(path, wkts);
}

bool writeCsvOfSize(const QString& path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray content = "WKT,note\n";
    const QByteArray padding(1000, 'x');
    qint64 row = 0;
    while (content.size() < bytes) {
        content += "\"POINT (" + QByteArray::number(row % 360) + " " + QByteArray::number(row % 90) + ")\","
            + padding + "\n";
        ++row;
    }
    return file.write(content) == content.size();
}

bool writeSmallOsm(const QString& path)
{
    return Formats::Tests::writeTextFile(
        path,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<osm version=\"0.6\" generator=\"test\">\n"
        "  <node id=\"1\" version=\"1\" lat=\"52.50\" lon=\"13.40\"><tag k=\"amenity\" v=\"cafe\"/></node>\n"
        "  <node id=\"2\" version=\"1\" lat=\"52.51\" lon=\"13.41\"><tag k=\"amenity\" v=\"bar\"/></node>\n"
        "  <node id=\"3\" version=\"1\" lat=\"52.52\" lon=\"13.42\"/>\n"
        "  <way id=\"10\" version=\"1\"><nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/>"
        "<tag k=\"highway\" v=\"residential\"/></way>\n"
        "</osm>\n");
}

AdmissionProbe::AdmissionProbe(unsigned long long limit)
    : limit(limit)
    , requests(std::make_shared<QList<unsigned long long>>())
{
}

GdalShapefileFeatureSource::MemoryAdmissionFunction AdmissionProbe::function()
{
    return [limit = limit, requests = requests](unsigned long long bytes) -> std::shared_ptr<void> {
        requests->append(bytes);
        return bytes <= limit ? std::make_shared<int>(0) : nullptr;
    };
}

unsigned long long AdmissionProbe::largestRequest() const
{
    return requests->isEmpty() ? 0 : *std::max_element(requests->cbegin(), requests->cend());
}

LittleEndianReader::LittleEndianReader(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
}

namespace {

template <typename T>
T readAt(const QByteArray& bytes, qint64& position, bool& overrun)
{
    if (position + qint64(sizeof(T)) > bytes.size()) {
        overrun = true;
        return T{};
    }
    const T value = qFromLittleEndian<T>(bytes.constData() + position);
    position += sizeof(T);
    return value;
}

} // namespace

qint32 LittleEndianReader::int32()
{
    return readAt<qint32>(m_bytes, m_position, m_overrun);
}

qint64 LittleEndianReader::int64()
{
    return readAt<qint64>(m_bytes, m_position, m_overrun);
}

double LittleEndianReader::float64()
{
    return std::bit_cast<double>(readAt<quint64>(m_bytes, m_position, m_overrun));
}

quint8 LittleEndianReader::byte()
{
    return readAt<quint8>(m_bytes, m_position, m_overrun);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

DatasetFilesKey datasetFilesKeyOf(const QString& path)
{
    GDALAllRegister();
    const std::unique_ptr<GDALDataset, void (*)(GDALDataset*)> dataset(
        GDALDataset::Open(path.toUtf8().constData(), GDAL_OF_VECTOR), [](GDALDataset* opened) { GDALClose(opened); });
    return DatasetFilesKey::of(dataset.get(), path);
}

} // namespace Vantrel::Viewer::FeatureSources::Tests
