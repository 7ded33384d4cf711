#pragma once

// Records a filtered cell query of an import has read and decoded anyway,
// kept for the page the same import reads next, so that they are not read
// from the source again by id. Bounded by a record count and a point count;
// where a bound stops it, the remaining records are read by id as before.
// Lower ids win: the first page of a cell holds its lowest ids.

#include "viewer/data/GdalShapefileFeatureSource.h"
#include "viewer/data/GisFeatureGeometry.h"

#include <QMap>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <map>

namespace Vantrel3D::GlobeRuntime {

class VectorKeptRecords {
public:
    // As readGeometryAndAttributes gives the record.
    struct Record {
        Vantrel::Viewer::FeatureSources::GisFeatureGeometry geometry;
        QMap<QString, QVariant> row;
    };

    VectorKeptRecords(std::size_t maxRecords, std::uint64_t maxPoints);

    // What a query hands on; `request` is the request the page reads with.
    Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource::QueryReads queryReads(
        const Vantrel::Viewer::FeatureSources::GisFeatureRequest& request, bool withAttributes);
    // Null when the record was not kept.
    const Record* find(int recordId) const;

private:
    bool wanted(int recordId) const;
    void keep(int recordId, Vantrel::Viewer::FeatureSources::GisFeatureGeometry&& geometry,
        QMap<QString, QVariant>&& row);

    std::map<int, Record> m_records;
    std::size_t m_maxRecords;
    std::uint64_t m_maxPoints;
    std::uint64_t m_points = 0;
};

} // namespace Vantrel3D::GlobeRuntime
