// One GDAL dataset per reading thread, released when the source closes or
// the thread ends, and the process-wide sharing of PMTiles datasets.
#include "viewer/data/GdalShapefileFeatureSource.h"

#include "formats/gdal/common/CsvCoordinateColumns.h"
#include "formats/gdal/common/GdalErrorWatch.h"
#include "formats/gdal/vector/gtfs/GtfsFeedPaths.h"
#include "formats/gdal/vector/spreadsheet/SpreadsheetVirtualDatasets.h"
#include "viewer/data/FeatureSourcePaths.h"
#include "viewer/data/ThreadDatasetTable.h"
#include "core/foundation/serialization/PlainFileSource.h"

#include <QByteArray>
#include <QFile>

#include <gdal_priv.h>

#include <unistd.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <map>
#include <utility>
#include <vector>

namespace Vantrel::Viewer::FeatureSources {

namespace {

// The kernel's id: unique among live threads, stable for a thread's life.
quint32 currentThreadKey()
{
    thread_local const quint32 key = quint32(::gettid());
    return key;
}

struct PmTilesEntry {
    GDALDataset* dataset = nullptr;
    std::weak_ptr<GDALDataset> owner;
};

using PmTilesKey = std::pair<quint32, QByteArray>;

std::mutex& pmTilesLock()
{
    static std::mutex lock;
    return lock;
}

std::map<PmTilesKey, PmTilesEntry>& pmTilesDatasets()
{
    static std::map<PmTilesKey, PmTilesEntry> datasets;
    return datasets;
}

// Caller holds pmTilesLock.
void pruneDeadPmTilesEntries()
{
    std::erase_if(pmTilesDatasets(), [](const auto& item) { return item.second.owner.expired(); });
}

// Ends a thread's use of every source it read: when the thread exits, its
// dataset leaves each source that still exists. Without this, a new thread
// per render job would leave one open dataset per job behind.
class ThreadDatasetRelease {
public:
    ThreadDatasetRelease() = default;
    ThreadDatasetRelease(const ThreadDatasetRelease&) = delete;
    ThreadDatasetRelease& operator=(const ThreadDatasetRelease&) = delete;

    ~ThreadDatasetRelease()
    {
        const quint32 key = currentThreadKey();
        for (const std::weak_ptr<ThreadDatasetTable>& weak : m_tables) {
            const std::shared_ptr<ThreadDatasetTable> table = weak.lock();
            if (!table)
                continue;
            std::shared_ptr<GDALDataset> released;
            {
                std::lock_guard<std::mutex> guard(table->lock);
                auto it = table->datasets.find(key);
                if (it == table->datasets.end())
                    continue;
                released = std::move(it->second);
                table->datasets.erase(it);
            }
        }
        m_tables.clear();
        std::lock_guard<std::mutex> guard(pmTilesLock());
        pruneDeadPmTilesEntries();
    }

    void watch(const std::shared_ptr<ThreadDatasetTable>& table)
    {
        std::erase_if(m_tables, [](const std::weak_ptr<ThreadDatasetTable>& weak) { return weak.expired(); });
        const bool known = std::any_of(m_tables.cbegin(), m_tables.cend(), [&](const auto& weak) {
            return !weak.owner_before(table) && !table.owner_before(weak);
        });
        if (!known)
            m_tables.push_back(table);
    }

private:
    std::vector<std::weak_ptr<ThreadDatasetTable>> m_tables;
};

ThreadDatasetRelease& threadDatasetRelease()
{
    thread_local ThreadDatasetRelease release;
    return release;
}

GDALDataset* openVectorDataset(const QByteArray& path, const std::vector<QByteArray>& options)
{
    std::vector<const char*> list;
    list.reserve(options.size() + 1);
    for (const QByteArray& option : options)
        list.push_back(option.constData());
    list.push_back(nullptr);
    // A FIFO or device at the name (or beside it) would block the open.
    if (!Vantrel::Core::Serialization::PlainFileSource::isSafeDatasetPath(QFile::decodeName(path)))
        return nullptr;
    return GDALDataset::FromHandle(
        GDALOpenEx(path.constData(), GDAL_OF_VECTOR, nullptr, options.empty() ? nullptr : list.data(), nullptr));
}

std::vector<QByteArray> csvOpenOptions()
{
    using Formats::Common::Gdal::CsvCoordinateColumns;
    return {
        QByteArrayLiteral("AUTODETECT_TYPE=YES"),
        QByteArrayLiteral("GEOM_POSSIBLE_NAMES=") + CsvCoordinateColumns::geometryNames(),
        QByteArrayLiteral("X_POSSIBLE_NAMES=") + CsvCoordinateColumns::longitudeNames(),
        QByteArrayLiteral("Y_POSSIBLE_NAMES=") + CsvCoordinateColumns::latitudeNames(),
        QByteArrayLiteral("KEEP_GEOM_COLUMNS=YES"),
    };
}

// A decimal "ZOOM_LEVEL" of at least 2 reopens the tiles two levels coarser,
// clipped; otherwise the dataset is used as opened. Null when reopening fails.
GDALDataset* coarsenPmTiles(GDALDataset* dataset, const QByteArray& path)
{
    const char* zoomText = dataset->GetMetadataItem("ZOOM_LEVEL");
    if (zoomText == nullptr)
        return dataset;
    bool ok = false;
    const int zoom = QByteArray(zoomText).toInt(&ok, 10);
    if (!ok || zoom < 2)
        return dataset;
    GDALClose(GDALDataset::ToHandle(dataset));
    return openVectorDataset(path, {QByteArrayLiteral("ZOOM_LEVEL=") + QByteArray::number(zoom - 2),
                                    QByteArrayLiteral("CLIP=YES")});
}

QString gdalPathFor(const QString& path)
{
    if (Paths::isSpreadsheetDataPath(path))
        return Formats::Vector::Spreadsheet::SpreadsheetVirtualDatasets::virtualDatasetPath(path);
    if (Paths::isGtfsDataPath(path))
        return Formats::Vector::Gtfs::GtfsFeedPaths::gdalDatasetPath(path);
    return path;
}

} // namespace

void GdalShapefileFeatureSource::setOpenedDataset(std::shared_ptr<GDALDataset> dataset)
{
    if (m_isOpen)
        throw std::logic_error("Hand over an opened dataset before opening the source.");
    m_openedDataset = std::move(dataset);
}

void GdalShapefileFeatureSource::setOpenedFeatureCount(qint64 count)
{
    if (m_isOpen)
        throw std::logic_error("Hand over a feature count before opening the source.");
    m_openedFeatureCount = count;
}

void GdalShapefileFeatureSource::setExtentWanted(bool wanted)
{
    if (m_isOpen)
        throw std::logic_error("Ask for the extent before opening the source.");
    m_extentWanted = wanted;
}

void GdalShapefileFeatureSource::adoptOpenedDataset()
{
    m_expectedFeatureCount = std::exchange(m_openedFeatureCount, std::nullopt);
    std::shared_ptr<GDALDataset> dataset = std::move(m_openedDataset);
    m_openedDataset.reset();
    if (!dataset || dataset->GetLayerCount() < 1)
        return;
    {
        std::lock_guard<std::mutex> guard(m_threadDatasets->lock);
        m_threadDatasets->datasets[currentThreadKey()] = std::move(dataset);
    }
    threadDatasetRelease().watch(m_threadDatasets);
}

GDALDataset* GdalShapefileFeatureSource::datasetForCurrentThread() const
{
    const quint32 key = currentThreadKey();
    ThreadDatasetTable& table = *m_threadDatasets;
    std::lock_guard<std::mutex> guard(table.lock);
    if (auto it = table.datasets.find(key); it != table.datasets.end())
        return it->second.get();

    QString gdalPath;
    try {
        gdalPath = gdalPathFor(m_path);
    } catch (const std::exception&) {
        // A workbook whose virtual dataset cannot be written reads as unopenable.
        return nullptr;
    }
    const QByteArray utf8Path = gdalPath.toUtf8();
    const bool pmTiles = Paths::isPmTilesDataPath(gdalPath);

    if (pmTiles) {
        std::lock_guard<std::mutex> pmGuard(pmTilesLock());
        auto& shared = pmTilesDatasets();
        if (auto it = shared.find(PmTilesKey{key, utf8Path}); it != shared.end()) {
            if (std::shared_ptr<GDALDataset> owner = it->second.owner.lock()) {
                table.datasets[key] = owner;
                threadDatasetRelease().watch(m_threadDatasets);
                return owner.get();
            }
            shared.erase(it);
        }
    }

    // A reader's own open parses the file again: what GDAL says goes to the log.
    const Formats::Common::Gdal::GdalErrorWatch messages(m_path);
    GDALDataset* dataset = openVectorDataset(utf8Path, Paths::isCsvDataPath(gdalPath) ? csvOpenOptions()
                                                                                       : std::vector<QByteArray>());
    if (dataset != nullptr && pmTiles)
        dataset = coarsenPmTiles(dataset, utf8Path);
    if (dataset == nullptr)
        return nullptr;
    if (dataset->GetLayerCount() < 1) {
        GDALClose(GDALDataset::ToHandle(dataset));
        return nullptr;
    }

    std::shared_ptr<GDALDataset> owner(dataset, [](GDALDataset* opened) { GDALClose(GDALDataset::ToHandle(opened)); });
    if (pmTiles) {
        std::lock_guard<std::mutex> pmGuard(pmTilesLock());
        pruneDeadPmTilesEntries();
        pmTilesDatasets()[PmTilesKey{key, utf8Path}] = PmTilesEntry{dataset, owner};
    }
    table.datasets[key] = owner;
    threadDatasetRelease().watch(m_threadDatasets);
    return dataset;
}

} // namespace Vantrel::Viewer::FeatureSources
