#pragma once

// Access to the draw cache's entries, and drawable cell pages made in code:
// features of whole triangles with spatial keys, so that the chunk builder
// can split them.

#include "CellResidencyTestSupport.h"

#include "globe/cells/VectorCellAdmission.h"
#include "globe/cells/VectorCellDrawCache.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <QJsonObject>
#include <QSet>

#include <gtest/gtest.h>

namespace Vantrel3D::GlobeRuntime {

// Reads and seeds the entries an update leaves.
struct VectorCellDrawCacheAccess {
    static QMap<QString, VectorCellDrawCache::Entry>& entries(VectorCellDrawCache& cache) { return cache.m_entries; }
    static std::uint64_t listBytes(const QList<QString>& list) { return VectorCellDrawCache::ownershipListBytes(list); }
    static std::uint64_t uniqueBytes(const VectorCellDrawCache::Entry& entry, QSet<const void*>& seen)
    {
        return VectorCellDrawCache::uniqueEntryBytes(entry, seen);
    }
};

} // namespace Vantrel3D::GlobeRuntime

namespace CellDrawTestSupport {

using namespace CellTestSupport;
using Vantrel3D::GlobeRuntime::VectorCellDrawCache;
using Vantrel3D::GlobeRuntime::VectorCellDrawCacheAccess;
using Vantrel3D::GlobeRuntime::VectorLabelBudget;
using Vantrel3D::GlobeRuntime::VectorSourceCacheBudget;
using MeshList = VectorCellDrawCache::MeshList;

constexpr std::uint64_t drawTestLimit = 134217728;

// Features of `vertices` vertices each (keep it a multiple of 3), all in one
// spatial group named after the cell.
inline VectorImportResult drawablePage(
    const QString& cell, std::initializer_list<const char*> keys, int vertices = 3, PageOptions options = {})
{
    VectorImportResult page = cellPage(cell, features(keys, vertices), std::move(options));
    page.mesh->meshKey = QStringLiteral("source/") + cell;
    for (auto& record : page.mesh->features) {
        record.spatialKey = QStringLiteral("spatial/") + cell;
    }
    return page;
}

// The published view the cache is updated against.
inline VectorImportResult drawView(int featureCount, const QJsonObject& style, float lineWidth = 2.0f)
{
    VectorImportResult view;
    view.mesh = std::make_shared<VectorRenderMesh>();
    view.mesh->style.lineWidth = lineWidth;
    view.mesh->style.pointSize = 6.0f;
    view.mesh->style.opacity = 0.75f;
    view.featureCount = featureCount;
    view.style = style;
    return view;
}

inline QJsonObject colourStyle(const char* colour)
{
    return QJsonObject{{QStringLiteral("baseColor"), QString::fromLatin1(colour)}};
}

// 0xAABBGGRR of an opaque colour.
inline std::uint32_t packed(int r, int g, int b)
{
    return std::uint32_t(r) | std::uint32_t(g) << 8 | std::uint32_t(b) << 16 | 0xffu << 24;
}

inline QList<QString> keyList(std::initializer_list<const char*> keys)
{
    QList<QString> list;
    for (const char* key : keys) {
        list.append(QString::fromLatin1(key));
    }
    return list;
}

inline QSet<QString> keySet(std::initializer_list<const char*> keys)
{
    const QList<QString> list = keyList(keys);
    return QSet<QString>(list.cbegin(), list.cend());
}

inline QSet<QString> featureKeys(const MeshList& meshes)
{
    QSet<QString> keys;
    for (const auto& mesh : meshes) {
        for (const auto& record : mesh->features) {
            keys.insert(record.featureKey);
        }
    }
    return keys;
}

inline std::size_t featureRecords(const MeshList& meshes)
{
    std::size_t count = 0;
    for (const auto& mesh : meshes) {
        count += static_cast<std::size_t>(mesh->features.size());
    }
    return count;
}

struct DrawFixture {
    std::shared_ptr<VectorSourceCacheBudget> budget = std::make_shared<VectorSourceCacheBudget>(drawTestLimit, nullptr);
    VectorCellResidency residency{drawTestLimit, 100, budget};

    void admit(const QString& cell, const VectorImportResult& page)
    {
        QString error;
        ASSERT_TRUE(Vantrel3D::GlobeRuntime::admitCellPage(residency, cell, beginLoad(residency, cell), page, error))
            << error.toStdString();
    }

    // An update that must succeed.
    MeshList update(VectorCellDrawCache& cache, const QList<QString>& cells, const VectorImportResult& view,
        const QString& layerId = QStringLiteral("layer"))
    {
        MeshList meshes;
        QString error;
        EXPECT_TRUE(cache.update(residency, cells, view, layerId, meshes, error)) << error.toStdString();
        return meshes;
    }

    // An update that must fail; its text.
    QString failure(VectorCellDrawCache& cache, const QList<QString>& cells, const VectorImportResult& view,
        const std::atomic<bool>* cancel = nullptr, const VectorCellDrawCache::Membership* membership = nullptr)
    {
        MeshList meshes{nullptr};
        QString error;
        EXPECT_FALSE(cache.update(
            residency, cells, view, QStringLiteral("layer"), meshes, error, cancel, nullptr, {}, membership));
        EXPECT_EQ(meshes.size(), 1u); // untouched
        return error;
    }
};

} // namespace CellDrawTestSupport
