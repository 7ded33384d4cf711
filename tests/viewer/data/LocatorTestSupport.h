#pragma once

#include "viewer/data/DatasetFilesKey.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace Vantrel::Viewer::FeatureSources::Tests {

// Line strings of two points each, one per feature; an empty entry is a
// feature without geometry.
bool writeLineShapefile(const QString& path, const QList<QString>& wkts);
// `count` short diagonal lines on a seeded grid.
bool writeManyLinesShapefile(const QString& path, int count);
// A CSV of WKT points padded with a text column to at least `bytes`.
bool writeCsvOfSize(const QString& path, qint64 bytes);
// An OpenStreetMap XML extract with two tagged nodes and one way.
bool writeSmallOsm(const QString& path);

// Admission functions for tests: each call is recorded; requests above the
// limit are refused.
struct AdmissionProbe {
    explicit AdmissionProbe(unsigned long long limit = ~0ULL);
    GdalShapefileFeatureSource::MemoryAdmissionFunction function();
    unsigned long long limit;
    std::shared_ptr<QList<unsigned long long>> requests;
    unsigned long long largestRequest() const;
};

// Little-endian reading over bytes, for byte-level checks of cache files.
class LittleEndianReader {
public:
    explicit LittleEndianReader(QByteArray bytes);
    qint32 int32();
    qint64 int64();
    double float64();
    quint8 byte();
    qint64 position() const { return m_position; }
    bool atEnd() const { return m_position == m_bytes.size(); }
    bool overrun() const { return m_overrun; }

private:
    QByteArray m_bytes;
    qint64 m_position = 0;
    bool m_overrun = false;
};

QByteArray readFile(const QString& path);
bool writeFile(const QString& path, const QByteArray& bytes);

// What a source's cache file is keyed on for the dataset GDAL opens at `path`.
DatasetFilesKey datasetFilesKeyOf(const QString& path);

} // namespace Vantrel::Viewer::FeatureSources::Tests
