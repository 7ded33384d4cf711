#include "viewer3d/scene/VectorDetailReader.h"

#include "formats/gdal/common/GdalVectorDrivers.h"
#include "viewer3d/scene/GdalRegistrationMutex.h"
#include "viewer3d/scene/GdalRuntimeApi.h"
#include "core/foundation/serialization/PlainFileSource.h"
#include "core/foundation/serialization/Utf8Text.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

namespace Vantrel3D {

namespace {

constexpr std::uint64_t kDefaultLimitBytes = 268435456;
constexpr std::uint64_t kFeatureBytes = 320;
constexpr std::uint64_t kPointBytes = 48;
constexpr std::uint64_t kPartBytes = 24;
constexpr std::uint64_t kPolygonBytes = 32;
constexpr std::uint64_t kHoleBytes = 8;
constexpr std::uint64_t kFieldBytes = 72;
constexpr std::uint64_t kTextBytesPerByte = 2;
constexpr int kPointsPerCallback = 4096;
// Measures below this are the Shapefile's no-data marker.
constexpr double kNoDataMeasure = -1e38;

void charge(const GdalRuntimeApi& api, std::uint64_t bytes)
{
    SourcePayloadBudget& budget = *api.budget;
    if (budget.usedBytes > budget.limitBytes || bytes > budget.limitBytes - budget.usedBytes)
        throw std::runtime_error("Source geometry/attribute limit reached. Load fewer features or a smaller area.");
    budget.usedBytes += bytes;
}

void callBack(const GdalRuntimeApi& api)
{
    if (api.checkCancelled)
        api.checkCancelled();
}

// UTF-8 text of a GDAL string, charged by its byte length before the copy;
// a leading U+FEFF stays.
QString chargedText(const GdalRuntimeApi& api, const char* text)
{
    if (!text)
        return {};
    const std::size_t bytes = std::strlen(text);
    charge(api, kTextBytesPerByte * bytes);
    return Vantrel::Core::Serialization::Utf8Text::decode(text);
}

class DatasetCloser {
public:
    DatasetCloser(const GdalRuntimeApi& api, GDALDatasetH dataset)
        : m_api(api)
        , m_dataset(dataset)
    {
    }
    ~DatasetCloser() { m_api.GDALClose(m_dataset); }
    DatasetCloser(const DatasetCloser&) = delete;
    DatasetCloser& operator=(const DatasetCloser&) = delete;

private:
    const GdalRuntimeApi& m_api;
    GDALDatasetH m_dataset;
};

class FeatureDestroyer {
public:
    FeatureDestroyer(const GdalRuntimeApi& api, OGRFeatureH feature)
        : m_api(api)
        , m_feature(feature)
    {
    }
    ~FeatureDestroyer() { m_api.OGR_F_Destroy(m_feature); }
    FeatureDestroyer(const FeatureDestroyer&) = delete;
    FeatureDestroyer& operator=(const FeatureDestroyer&) = delete;

private:
    const GdalRuntimeApi& m_api;
    OGRFeatureH m_feature;
};

void readPart(const GdalRuntimeApi& api, OGRGeometryH part, SourceGeometry& geometry)
{
    const bool is3D = api.OGR_G_Is3D(part) != 0;
    const bool measured = api.OGR_G_IsMeasured(part) != 0;
    geometry.hasZ = geometry.hasZ || is3D;
    geometry.hasM = geometry.hasM || measured;
    const int count = api.OGR_G_GetPointCount(part);
    if (count < 0)
        throw std::runtime_error("Invalid point count.");
    callBack(api);
    charge(api, kPointBytes * static_cast<std::uint64_t>(count));
    charge(api, kPartBytes);
    std::vector<SourceVertex> points;
    points.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        if (i % kPointsPerCallback == 0)
            callBack(api);
        SourceVertex vertex;
        vertex.x = api.OGR_G_GetX(part, i);
        vertex.y = api.OGR_G_GetY(part, i);
        if (!std::isfinite(vertex.x) || !std::isfinite(vertex.y))
            throw std::runtime_error("Source geometry contains invalid XY coordinates.");
        if (is3D) {
            const double z = api.OGR_G_GetZ(part, i);
            if (std::isfinite(z)) {
                vertex.z = z;
                vertex.hasZ = true;
            }
        }
        if (measured) {
            const double m = api.OGR_G_GetM(part, i);
            if (std::isfinite(m) && m >= kNoDataMeasure) {
                vertex.m = m;
                vertex.hasM = true;
            }
        }
        points.push_back(vertex);
    }
    if (!points.empty())
        geometry.parts.push_back(std::move(points));
}

void readPolygon(const GdalRuntimeApi& api, OGRGeometryH polygon, SourceGeometry& geometry)
{
    if (api.OGR_G_IsEmpty(polygon))
        return;
    callBack(api);
    charge(api, kPolygonBytes);
    SourcePolygon record;
    for (int i = 0; i < api.OGR_G_GetGeometryCount(polygon); ++i) {
        OGRGeometryH ring = api.OGR_G_GetGeometryRef(polygon, i);
        if (!ring)
            throw std::runtime_error("Missing polygon ring.");
        if (api.OGR_G_IsEmpty(ring))
            continue;
        const std::uint64_t index = geometry.parts.size();
        readPart(api, ring, geometry);
        if (i == 0) {
            record.outer = index;
        } else {
            charge(api, kHoleBytes);
            record.holes.push_back(index);
        }
    }
    geometry.polygons.push_back(std::move(record));
}

void readGeometry(const GdalRuntimeApi& api, OGRGeometryH geometry, VectorDetail& detail)
{
    SourceGeometry& target = detail.geometry;
    target.hasZ = api.OGR_G_Is3D(geometry) != 0;
    target.hasM = api.OGR_G_IsMeasured(geometry) != 0;
    const OGRwkbGeometryType type = api.OGR_GT_Flatten(api.OGR_G_GetGeometryType(geometry));
    switch (type) {
    case wkbPoint:
    case wkbMultiPoint:
        target.kind = 1;
        break;
    case wkbLineString:
    case wkbMultiLineString:
        target.kind = 2;
        break;
    case wkbPolygon:
    case wkbMultiPolygon:
        target.kind = 3;
        break;
    default:
        throw std::runtime_error("Unsupported source geometry. Point, line and polygon families are supported; "
                                 "no lossy flattening is allowed.");
    }
    if (detail.empty)
        return;
    if (type == wkbPoint || type == wkbLineString) {
        readPart(api, geometry, target);
    } else if (type == wkbPolygon) {
        readPolygon(api, geometry, target);
    } else {
        for (int i = 0; i < api.OGR_G_GetGeometryCount(geometry); ++i) {
            OGRGeometryH part = api.OGR_G_GetGeometryRef(geometry, i);
            if (!part)
                throw std::runtime_error("Missing multipart geometry.");
            if (type == wkbMultiPolygon)
                readPolygon(api, part, target);
            else
                readPart(api, part, target);
        }
    }
}

QVariant dateValue(const GdalRuntimeApi& api, OGRFeatureH feature, int field, bool withTime)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, zone = 0;
    if (!api.OGR_F_GetFieldAsDateTime(feature, field, &year, &month, &day, &hour, &minute, &second, &zone))
        return {};
    // A stored date GDAL could not make sense of comes back as impossible
    // components; it stays null like any other unconvertible date.
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    if (!withTime)
        return QVariant(date);
    const QTime time(hour, minute, second);
    if (!time.isValid())
        return {};
    return QVariant(QDateTime(date, time, Qt::LocalTime));
}

QVariant fieldValue(const GdalRuntimeApi& api, OGRFeatureH feature, int field, OGRFieldType type)
{
    if (!api.OGR_F_IsFieldSetAndNotNull(feature, field))
        return {};
    switch (type) {
    case OFTInteger:
        return QVariant(api.OGR_F_GetFieldAsInteger(feature, field));
    case OFTInteger64:
        return QVariant(static_cast<qlonglong>(api.OGR_F_GetFieldAsInteger64(feature, field)));
    case OFTReal:
        return QVariant(api.OGR_F_GetFieldAsDouble(feature, field));
    case OFTDate:
        return dateValue(api, feature, field, false);
    case OFTDateTime:
        return dateValue(api, feature, field, true);
    default:
        return QVariant(chargedText(api, api.OGR_F_GetFieldAsString(feature, field)));
    }
}

// Field names decoded once per read: every feature of a layer hands out the
// same name texts, so later features share the decoded strings. Each use is
// still charged.
class FieldNames {
public:
    QString name(const GdalRuntimeApi& api, const char* text)
    {
        if (!text)
            return chargedText(api, text);
        for (const Entry& entry : m_entries) {
            if (entry.text == text && entry.bytes == text) {
                charge(api, kTextBytesPerByte * static_cast<std::uint64_t>(entry.bytes.size()));
                return entry.name;
            }
        }
        QString decoded = chargedText(api, text);
        if (m_entries.size() < kMaxEntries)
            m_entries.push_back({text, QByteArray(text), decoded});
        return decoded;
    }

private:
    struct Entry {
        const char* text;
        QByteArray bytes;
        QString name;
    };
    static constexpr std::size_t kMaxEntries = 256;
    std::vector<Entry> m_entries;
};

void readAttributes(const GdalRuntimeApi& api, OGRFeatureH feature, VectorDetail& detail, FieldNames& names)
{
    for (int i = 0; i < api.OGR_F_GetFieldCount(feature); ++i) {
        callBack(api);
        charge(api, kFieldBytes);
        OGRFieldDefnH definition = api.OGR_F_GetFieldDefnRef(feature, i);
        if (!definition)
            throw std::runtime_error("Missing field definition.");
        QVariant value = fieldValue(api, feature, i, api.OGR_Fld_GetType(definition));
        const QString name = names.name(api, api.OGR_Fld_GetNameRef(definition));
        detail.attributes.insert(name, std::move(value));
    }
}

} // namespace

std::vector<VectorDetail> readVectorDetails(const QString& path, SourcePayloadBudget* budget,
                                            const std::function<void()>& callback)
{
    SourcePayloadBudget local = budget ? *budget : SourcePayloadBudget{kDefaultLimitBytes, 0};
    {
        std::lock_guard<std::mutex> lock(gdalRegistrationMutex());
        Vantrel::Formats::Common::Gdal::registerGdalVectorDrivers();
    }
    const GdalRuntimeApi api(&local, callback);

    const QByteArray utf8Path = path.toUtf8();
    const char* const drivers[] = {"ESRI Shapefile", nullptr};
    const char* const options[] = {"ADJUST_GEOM_TYPE=NO", nullptr};
    GDALDatasetH dataset = Vantrel::Core::Serialization::PlainFileSource::isSafeDatasetPath(path)
        ? api.GDALOpenEx(utf8Path.constData(), GDAL_OF_VECTOR, drivers, options, nullptr)
        : nullptr;
    if (!dataset)
        throw std::runtime_error("Cannot read source FID/Z/M metadata: " + utf8Path.toStdString());
    const DatasetCloser closer(api, dataset);

    OGRLayerH layer = api.GDALDatasetGetLayer(dataset, 0);
    if (!layer)
        throw std::runtime_error("Source has no vector layer.");
    api.OGR_L_ResetReading(layer);
    std::vector<VectorDetail> details;
    std::unordered_set<GIntBig> seenFids;
    FieldNames names;
    api.CPLErrorReset();

    while (OGRFeatureH feature = api.OGR_L_GetNextFeature(layer)) {
        const FeatureDestroyer destroyer(api, feature);
        callBack(api);
        charge(api, kFeatureBytes);
        VectorDetail detail;
        detail.geometry.detailRead = true;
        const GIntBig fid = api.OGR_F_GetFID(feature);
        if (fid != OGRNullFID) {
            if (!seenFids.insert(fid).second)
                throw std::runtime_error("Duplicate source FID.");
            detail.fid = fid;
            detail.hasFid = true;
        }
        OGRGeometryH geometry = api.OGR_F_GetGeometryRef(feature);
        detail.empty = !geometry || api.OGR_G_IsEmpty(geometry);
        if (geometry)
            readGeometry(api, geometry, detail);
        readAttributes(api, feature, detail, names);
        details.push_back(std::move(detail));
    }

    if (api.CPLGetLastErrorType() >= CE_Failure)
        throw std::runtime_error("GDAL failed while reading source records: " + utf8Path.toStdString());
    callBack(api);
    if (budget)
        *budget = local;
    return details;
}

} // namespace Vantrel3D
