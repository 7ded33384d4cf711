#pragma once

// The attribute rows a deferred cell view took from its cells, with what they
// came from: the next view over the same cells, snapshots and owned lists
// gets the very same rows, so it takes them instead of merging again.

#include "vantrel.globe_export.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantrel3D::GlobeRuntime {

struct VectorImportResult;

class VANTREL_GLOBE_EXPORT VectorCellViewAttributes {
public:
    // What one listed cell gave: its snapshot (null when it had none) and
    // its owned feature keys.
    struct Source {
        std::shared_ptr<const VectorImportResult> snapshot;
        QList<QString> owned;
    };

    // Whether the remembered rows came from exactly these cells and sources.
    bool matches(const QList<QString>& cells, const std::vector<Source>& sources) const;
    void remember(const QList<QString>& cells, const std::vector<Source>& sources,
        const QMap<QString, QVariantMap>& attributes, std::uint64_t bytes);
    void clear();

    const QMap<QString, QVariantMap>& attributes() const { return m_attributes; }
    // Their share of the view's retained-payload estimate.
    std::uint64_t bytes() const { return m_bytes; }

private:
    // Weak, so that evicted snapshots and their meshes are not kept alive
    // here; an expired one never matches.
    struct Remembered {
        std::weak_ptr<const VectorImportResult> snapshot;
        bool present = false;
        QList<QString> owned;
    };

    QList<QString> m_cells;
    std::vector<Remembered> m_sources;
    QMap<QString, QVariantMap> m_attributes;
    std::uint64_t m_bytes = 0;
};

} // namespace Vantrel3D::GlobeRuntime
