// The page operations of a source session: attribute rows by ordinal, by
// record id and by provider row, full polygons by record id, and the record
// behind a provider row. Each runs under the session lock and reports failure
// as an empty answer with a message.

#include "globe/vector/VectorSourceSession.h"

#include "globe/vector/VectorAttributeRowSinks.h"
#include "globe/vector/VectorPolygonPageReader.h"
#include "globe/vector/VectorProgress.h"
#include "viewer/data/GdalShapefileFeatureSource.h"

#include <gdal_priv.h>

#include <QSet>

#include <exception>
#include <stdexcept>

namespace Vantrel3D::GlobeRuntime {

using Vantrel::Viewer::FeatureSources::GdalShapefileFeatureSource;
using Vantrel::Viewer::FeatureSources::GisFeatureGeometry;
using Vantrel::Viewer::FeatureSources::GisFeatureRequest;

namespace {

constexpr int maxAttributeRows = 1024;
constexpr int maxPolygons = 256;

// The caller's flag reaches the feature source's own loops for the length of
// one call; cleared on every way out.
class ActiveCancel {
public:
    ActiveCancel(VectorSourceSession::State& state, const std::atomic<bool>& cancel)
        : m_state(state)
    {
        m_state.activeCancel = &cancel;
    }
    ~ActiveCancel() { m_state.activeCancel = nullptr; }
    ActiveCancel(const ActiveCancel&) = delete;
    ActiveCancel& operator=(const ActiveCancel&) = delete;

private:
    VectorSourceSession::State& m_state;
};

// Runs a feature-source call; an exception from inside becomes `error` and
// false.
template <class Call>
bool guarded(QString& error, Call&& call)
{
    try {
        call();
        return true;
    } catch (const std::exception& failure) {
        error = QString::fromUtf8(failure.what());
        return false;
    }
}

// An attribute read through the prepared feature source with the caller's
// flag active: the collected result when the read completed uncancelled,
// else empty with the cancel text or `failure`.
template <class Result, class Read>
Result attributeRead(VectorSourceSession::State& state, const std::atomic<bool>& cancel, QString& error,
    const char* failure, Read&& read)
{
    if (!state.featureSource) {
        error = QStringLiteral("Load source coverage before requesting attributes.");
        return {};
    }
    Result result;
    bool completed = false;
    const bool ran = guarded(error, [&] {
        const ActiveCancel active(state, cancel);
        completed = read(*state.featureSource, result);
    });
    if (!ran) {
        return {};
    }
    if (completed && !cancel.load()) {
        return result;
    }
    error = cancel.load() ? cancelledText() : QString::fromUtf8(failure);
    return {};
}

GDALDataset* datasetOf(void* handle)
{
    return GDALDataset::FromHandle(static_cast<GDALDatasetH>(handle));
}

} // namespace

VectorSourceSession::AttributeOrdinalPage VectorSourceSession::readAttributeOrdinalPage(
    int offset, int count, const QList<QString>& fields, const std::atomic<bool>& cancel, QString& error)
{
    error.clear();
    if (offset < 0 || static_cast<unsigned>(count) > static_cast<unsigned>(maxAttributeRows)) {
        error = QStringLiteral("Invalid attribute page range.");
        return {};
    }
    if (cancel.load()) {
        error = cancelledText();
        return {};
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    return attributeRead<AttributeOrdinalPage>(*state, cancel, error,
        "SDK ordinal attribute read failed; source may have changed.",
        [&](const GdalShapefileFeatureSource& source, AttributeOrdinalPage& page) {
            return source.readAttributeOrdinalPage(offset, count, fields, vectorOrdinalPageRowSink(cancel, page));
        });
}

QMap<QString, QMap<QString, QVariant>> VectorSourceSession::readAttributePage(
    const QList<int>& recordIds, const QList<QString>& fields, const std::atomic<bool>& cancel, QString& error)
{
    error.clear();
    if (recordIds.size() > maxAttributeRows) {
        error = QStringLiteral("Attribute page exceeds 1,024 records.");
        return {};
    }
    if (cancel.load()) {
        error = cancelledText();
        return {};
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    return attributeRead<VectorAttributeRecords>(*state, cancel, error,
        "SDK attribute read failed; source may have changed.",
        [&](const GdalShapefileFeatureSource& source, VectorAttributeRecords& rows) {
            return source.readAttributeBatch(recordIds, fields, vectorAttributePageRowSink(cancel, rows));
        });
}

std::vector<VectorPolygon> VectorSourceSession::readPolygonPage(
    const QList<int>& recordIds, const std::atomic<bool>& cancel, QString& error)
{
    error.clear();
    if (recordIds.size() > maxPolygons) {
        error = QStringLiteral("Polygon page exceeds 256 records.");
        return {};
    }
    if (cancel.load()) {
        error = cancelledText();
        return {};
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    if (!state->featureSource || !state->transformer) {
        error = QStringLiteral("Source geometry is not prepared.");
        return {};
    }
    QSet<int> pending;
    QList<int> distinct;
    for (const int id : recordIds) {
        if (id < 0) {
            error = QStringLiteral("Invalid polygon record ID.");
            return {};
        }
        if (!pending.contains(id)) {
            pending.insert(id);
            distinct.append(id);
        }
    }
    if (distinct.isEmpty()) {
        return {};
    }
    GisFeatureRequest request; // empty extent, full geometry
    request.detailMode = 0;
    request.unitsPerPixel = 0.0;
    request.minimumPixelSize = 1.5;
    std::vector<VectorPolygon> polygons;
    bool read = false;
    const bool ran = guarded(error, [&] {
        const ActiveCancel active(*state, cancel);
        VectorPolygonPageReader reader(*state->transformer, cancel, pending, polygons);
        read = state->featureSource->readFeatureBatch(distinct, request, false,
            [&reader](int recordId, const GisFeatureGeometry& geometry, const QHash<QString, QVariant>&) {
                return reader.read(recordId, geometry);
            });
    });
    if (ran && read && !cancel.load() && pending.isEmpty()) {
        return polygons;
    }
    if (ran) {
        error = cancel.load() ? cancelledText() : QStringLiteral("Polygon source read incomplete or changed.");
    }
    return {}; // the partial polygons and their leases go here
}

VectorSourceSession::AttributeOrdinalPage VectorSourceSession::readProviderAttributePage(int offset, int count,
    const QList<QString>& fields, const std::atomic<bool>& cancel, QString& error, bool probeNext)
{
    error.clear();
    if (count < 0 || count > maxAttributeRows - (probeNext ? 1 : 0)) {
        error = QStringLiteral("Invalid provider page size.");
        return {};
    }
    std::lock_guard<std::mutex> lock(state->mutex);
    AttributeOrdinalPage page;
    long long counter = offset;
    bool reachedEnd = false;
    bool read = false;
    const bool ran = guarded(error, [&] {
        read = GdalShapefileFeatureSource::readProviderAttributePage(datasetOf(dataset), state->layerIndex, offset,
            count + (probeNext ? 1 : 0), fields, [&cancel] { return cancel.load(); },
            vectorProviderPageRowSink(cancel, page, counter), probeNext ? &reachedEnd : nullptr);
    });
    if (!ran) {
        return {};
    }
    if (read && !cancel.load()) {
        if (probeNext && page.keys.size() > count) {
            page.hasMore = true;
            page.rows.remove(page.keys.takeLast());
        }
        return page;
    }
    error = cancel.load() ? cancelledText()
                          : QStringLiteral("SDK provider attribute page failed; source may have changed.");
    return {};
}

int VectorSourceSession::resolveProviderRow(int row, const std::atomic<bool>& cancel, QString& error)
{
    error.clear();
    std::lock_guard<std::mutex> lock(state->mutex);
    if (cancel.load()) {
        error = cancelledText();
        return -1;
    }
    if (row < 0) {
        error = QStringLiteral("Invalid provider row.");
        return -1;
    }
    if (!state->featureSource) {
        error = QStringLiteral("Source geometry is not prepared.");
        return -1;
    }
    int record = -1;
    bool found = false;
    const bool ran = guarded(error, [&] {
        const ActiveCancel active(*state, cancel);
        long long featureId = -1;
        found = GdalShapefileFeatureSource::readProviderAttributePage(datasetOf(dataset), state->layerIndex, row, 1,
            {}, [&cancel] { return cancel.load(); },
            [&featureId](long long fid, const QHash<QString, QVariant>&) {
                featureId = fid;
                return true;
            },
            nullptr);
        if (found) {
            record = state->featureSource->recordIdForProviderRow(state->layerIndex, row, featureId);
        }
    });
    if (!ran) {
        return -1;
    }
    if (!found) {
        error = cancel.load() ? cancelledText() : QStringLiteral("Provider row no longer exists.");
        return -1;
    }
    if (record < 0) {
        error = cancel.load() ? cancelledText() : QStringLiteral("Provider row has no matching prepared geometry.");
    }
    return record;
}

} // namespace Vantrel3D::GlobeRuntime
