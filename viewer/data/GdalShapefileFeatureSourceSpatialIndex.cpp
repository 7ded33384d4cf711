// The run-time spatial index over the locator table, the memory admission
// setters and the geometry cache budget.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "core/foundation/logging/Logger.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/spatial/index/ISpatialIndex.h"
#include "core/spatial/index/LinearSpatialIndex.h"
#include "viewer/data/FeatureSourceDiagnostics.h"
#include "core/foundation/memory/HugePageAdvice.h"

#include <algorithm>
#include <cstddef>
#include <new>
#include <stdexcept>

namespace Vantrel::Viewer::FeatureSources {

using Core::Shapes::GisExtent;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapePoint;
using Core::Shapes::GisShapeType;
using Core::Spatial::ISpatialIndex;
using Core::Spatial::SpatialIndexType;

namespace {

constexpr int kMaxItemsPerNode = 64;
constexpr int kQuadTreeMaxDepth = 16;

// Stands for one record in the index: its id is the record id, so that a
// search answers with record ids. Made only in the block of an
// IndexShapeStorage, which frees them all at once: deleting one runs its
// destructor and leaves the memory to the block.
class RecordIndexShape final : public GisShape {
public:
    RecordIndexShape(int recordId, const GisExtent& extent)
        : m_extent(extent)
    {
        setId(recordId);
        setShapeType(GisShapeType::None);
    }
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
    static void operator delete(void*) noexcept {}

    GisExtent extent() const override { return m_extent; }
    bool isEmpty() const override { return m_extent.isEmpty(); }
    bool contains(const GisShapePoint&, double) const override { return false; }
    QString toWkt() const override { return QString(); }
    void fromWkt(const QString&) override {}

private:
    GisExtent m_extent;
};

// One block for every record's index shape (a million allocations cost
// more than the rest of reading an index cache file), kept with the memory
// grant that pays for them in the index shape lease.
struct IndexShapeStorage {
    std::shared_ptr<void> grant;
    std::unique_ptr<std::byte[]> block;
};

static_assert(alignof(RecordIndexShape) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

} // namespace

std::unique_ptr<ISpatialIndex> GdalShapefileFeatureSource::createSpatialIndex() const
{
    using Core::Spatial::QuadTree::QuadTreeSpatialIndex;
    using Core::Spatial::RTree::RTreeBuildStrategy;
    using Core::Spatial::RTree::RTreeSpatialIndex;
    switch (m_spatialIndexType) {
    case SpatialIndexType::Linear:
        return std::make_unique<Core::Spatial::Linear::LinearSpatialIndex>();
    case SpatialIndexType::QuadTree: {
        auto index = std::make_unique<QuadTreeSpatialIndex>(kMaxItemsPerNode, kQuadTreeMaxDepth);
        index->setBuildAdmission(m_quadTreeNodeAdmission);
        return index;
    }
    case SpatialIndexType::RTreeHilbert:
    case SpatialIndexType::RTree:
    default: {
        const RTreeBuildStrategy strategy = m_spatialIndexType == SpatialIndexType::RTreeHilbert
            ? RTreeBuildStrategy::Hilbert
            : RTreeBuildStrategy::SortAxis;
        auto index = std::make_unique<RTreeSpatialIndex>(kMaxItemsPerNode, strategy);
        index->setBuildAdmission(m_rtreeNodeAdmission);
        return index;
    }
    }
}

void GdalShapefileFeatureSource::releaseSpatialIndex()
{
    // The index points at the shapes, so it goes first.
    if (m_spatialIndex)
        m_spatialIndex->clear();
    m_spatialIndex.reset();
    m_fileIndex.reset();
    m_indexShapes.clear();
    m_indexShapes.shrink_to_fit();
    m_indexShapeLease.reset();
}

bool GdalShapefileFeatureSource::buildSpatialIndexFromLocators()
{
    releaseSpatialIndex();
    if (!m_useSpatialIndex || m_locators.isEmpty())
        return true;
    m_spatialIndex = createSpatialIndex();
    if (!m_spatialIndex)
        return true;
    QList<GisShape*> shapes;
    std::shared_ptr<void> workspaceLease;
    if (!createSpatialIndexShapesFromLocators(shapes, workspaceLease))
        return false;
    m_spatialIndex->build(shapes);
    return true;
}

bool GdalShapefileFeatureSource::createSpatialIndexShapesFromLocators(QList<GisShape*>& shapes,
                                                                      std::shared_ptr<void>& lease)
{
    shapes.clear();
    const qint64 count = m_locators.size();
    if (m_indexWorkspaceAdmission && count > 0) {
        std::shared_ptr<void> granted = m_indexWorkspaceAdmission(quint64(count) * 8);
        if (!granted)
            throw std::runtime_error("Shared CPU admission denied SDK index workspace.");
        lease = std::move(granted);
    }
    shapes.reserve(count);
    Core::Memory::adviseHugePages(shapes.data(), shapes.capacity() * qsizetype(sizeof(GisShape*)));

    m_indexShapes.clear();
    m_indexShapes.shrink_to_fit();
    m_indexShapeLease.reset();
    if (quint64(count) >= (quint64(1) << 58))
        throw std::length_error("Index shape capacity overflow.");
    auto storage = std::make_shared<IndexShapeStorage>();
    if (m_indexShapeAdmission && count > 0) {
        storage->grant = m_indexShapeAdmission(quint64(count) * 64);
        if (!storage->grant)
            throw std::runtime_error("Shared CPU admission denied SDK index shapes.");
    }
    if (count > 0) {
        storage->block.reset(new std::byte[std::size_t(count) * sizeof(RecordIndexShape)]);
        Core::Memory::adviseHugePages(storage->block.get(), qsizetype(count) * qsizetype(sizeof(RecordIndexShape)));
    }
    std::byte* next = storage->block.get();
    m_indexShapeLease = std::move(storage);
    m_indexShapes.reserve(std::size_t(count));
    Core::Memory::adviseHugePages(m_indexShapes.data(), qsizetype(m_indexShapes.capacity() * sizeof(m_indexShapes.front())));

    for (qint64 recordId = 0; recordId < count; ++recordId) {
        if (isCancellationRequested())
            return false;
        const GisExtent extent = m_locators.extent(recordId);
        if (extent.isEmpty())
            continue;
        auto* shape = new (next) RecordIndexShape(int(recordId), extent);
        next += sizeof(RecordIndexShape);
        m_indexShapes.emplace_back(shape);
        shapes.append(shape);
    }
    return true;
}

void GdalShapefileFeatureSource::setLocatorAdmission(MemoryAdmissionFunction admission)
{
    if (m_isOpen || m_locators.built().capacity() > 0)
        throw std::logic_error("Configure locator admission before opening the source.");
    m_locatorAdmission = std::move(admission);
}

void GdalShapefileFeatureSource::setIndexShapeAdmission(MemoryAdmissionFunction admission)
{
    if (m_isOpen || m_indexShapes.capacity() > 0)
        throw std::logic_error("Configure index shape admission before opening the source.");
    m_indexShapeAdmission = std::move(admission);
}

void GdalShapefileFeatureSource::setIndexWorkspaceAdmission(MemoryAdmissionFunction admission)
{
    if (m_isOpen || m_locators.built().capacity() > 0)
        throw std::logic_error("Configure index workspace admission before opening the source.");
    m_indexWorkspaceAdmission = std::move(admission);
}

void GdalShapefileFeatureSource::setRTreeNodeAdmission(MemoryAdmissionFunction admission)
{
    if (m_isOpen || m_spatialIndex)
        throw std::logic_error("Configure R-tree admission before opening the source.");
    m_rtreeNodeAdmission = std::move(admission);
}

void GdalShapefileFeatureSource::setQuadTreeNodeAdmission(MemoryAdmissionFunction admission)
{
    if (m_isOpen || m_spatialIndex)
        throw std::logic_error("Configure Quadtree admission before opening the source.");
    m_quadTreeNodeAdmission = std::move(admission);
}

void GdalShapefileFeatureSource::setGeometryCacheAdmission(MemoryAdmissionFunction admission)
{
    if (m_isOpen)
        throw std::logic_error("Configure geometry cache admission before opening the source.");
    m_geometryCacheAdmission = std::move(admission);
}

void GdalShapefileFeatureSource::configureGeometryCacheBudget()
{
    const qint64 count = m_featureCount;
    const std::int32_t type = std::int32_t(m_shapeType);
    const bool polygon = type == 5 || type == 15;
    const qint64 costPerFeature = (type == 1 || type == 8) ? 2 : polygon ? 10 : 6;
    qint64 budget = 250000;
    if (count > 0) {
        budget = std::max<qint64>(250000, count * costPerFeature);
        if (polygon && count >= 50000)
            budget = std::max<qint64>(budget, 1500000);
        if (count >= 150000)
            budget = std::max<qint64>(budget, 1000000);
        if (m_usesFeatureLocatorTable && count >= 25000)
            budget = std::max<qint64>(budget, 500000);
        budget = std::min<qint64>(budget, 1500000);
    }

    qsizetype previous = 0;
    {
        std::lock_guard<std::mutex> guard(m_geometryCacheMutex);
        previous = m_geometryCache.maxCost();
        if (previous == budget)
            return;
        m_geometryCache.setMaxCost(budget);
    }
    if (!Core::Common::Logger::isVerbose())
        return;
    Core::Common::Logger::writeTsv(
        QStringLiteral("vector.geometry.cache.policy"),
        {QStringLiteral("path"), QStringLiteral("feature_count"), QStringLiteral("shape_type"),
         QStringLiteral("locator"), QStringLiteral("previous_max_cost"), QStringLiteral("max_cost")},
        {m_path, QString::number(count), QString::number(type), Diagnostics::boolText(m_usesFeatureLocatorTable),
         QString::number(previous), QString::number(budget)});
}

} // namespace Vantrel::Viewer::FeatureSources
