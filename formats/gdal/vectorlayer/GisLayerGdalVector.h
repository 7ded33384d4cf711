#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/layers/layers/GisLayerVector.h"
#include "formats/gdal/common/GdalVectorDatasetEdits.h"
#include "formats/gdal/common/GdalVectorProvider.h"
#include "formats/gdal/vectorlayer/GdalSourceFingerprint.h"
#include "vantrel.formats_export.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class GDALDataset;

namespace Vantrel::Formats::Common::Gdal {

namespace Commands {
class GisDeleteProviderFeatureCommand;
class GisUpdateProviderFeatureAttributesCommand;
class GisUpdateProviderFeatureGeometryCommand;
} // namespace Commands

// A vector layer whose features stay in the file: opening reads only the
// metadata, attribute values are read column by column on demand, and edits
// wait as row-keyed provider edits until a commit writes them back.
// A row is the 0-based position of a feature with a present, non-empty
// geometry across the source layers; the feature id is row + 1.
// No GDAL handle is held between calls, except the one dataset a metadata
// open keeps for the feature source of a format GDAL parses whole on open
// (see takeOpenedDataset). The order of the virtual functions
// is part of the interface (format layers derive from this class).
class VANTREL_FORMATS_EXPORT GisLayerGdalVector : public Core::Layers::GisLayerVector {
public:
    GisLayerGdalVector(QString path, QString formatName, QString loadMetricsChannel);
    ~GisLayerGdalVector() override;

    void open() override;
    void close() override;
    Core::Layers::Providers::GisLayerProvider* layerProvider() override;
    const Core::Layers::Providers::GisLayerProvider* layerProvider() const override;

protected:
    bool beginEditCore() override;
    bool commitEditCore() override;
    bool rollbackEditCore() override;

public:
    QHash<QString, QVariant> attributesForFeatureId(int featureId) const override;
    QHash<QString, QVariant> attributesForRow(int row) const override;
    QVariant attributeValueForRow(int row, const QString& fieldName) const override;

    // Throws std::runtime_error naming the path when the dataset cannot be
    // opened or has no readable layer in the source layer range.
    void openMetadataOnly(const std::function<void(int)>& progress);
    void open(const std::function<void(int)>& progress);

    // The dataset the last metadata open read, once, for formats whose whole
    // file GDAL parses on open (TopoJSON; Shapefiles under GdalOpenedDatasetKeep)
    // so that the layer's feature source does not open it again. Otherwise
    // null; also after the first call, after close, or when the files changed.
    std::shared_ptr<GDALDataset> takeOpenedDataset() const;
    // The features GDAL counted in the last open (see providerFeatureCount),
    // for the layer's feature source not to count a view's rows again;
    // nothing where the count is not known yet or the files changed since.
    std::optional<int> openedFeatureCount() const;
    // Whether the last metadata open left the extent to the feature source
    // opened right after (under GdalOpenedDatasetKeep): GDAL finds a
    // GeoPackage view's extent only by a pass over its geometries, which
    // that source reads anyway. The source's extent then completes it.
    bool extentLeftToReader() const;
    void setExtentFromReader(const Core::Shapes::GisExtent& extent);

    // Negative: every layer of the dataset. Takes effect at the next read.
    void setSourceLayerIndex(int index);
    int sourceLayerIndex() const;

    // Features of the source layer range as GDAL counts them (rows without
    // geometry and deleted rows included), capped at INT_MAX.
    int providerFeatureCount() const;

    // The EPSG:3857 extent in a PMTiles v3 header; empty when unreadable.
    static Core::Shapes::GisExtent pmtilesHeaderExtent(const QString& path);

    // Provider edits (only while editing; undoable through the edit history).
    bool deleteProviderFeatureEdit(int featureId);
    bool setProviderFeatureAttributesEdit(int featureId, const QHash<QString, QVariant>& attributes);
    bool setProviderFeatureGeometryEdit(int featureId, std::unique_ptr<Core::Shapes::GisShape> geometry);
    bool isProviderRowDeleted(int row) const;
    bool isProviderFeatureDeleted(int featureId) const;
    bool hasProviderEditChanges() const;
    // Owned by the layer; valid until the row's geometry edit changes or the edits are cleared.
    const Core::Shapes::GisShape* providerRowGeometryEdit(int row) const;
    const Core::Shapes::GisShape* providerFeatureGeometryEdit(int featureId) const;
    // Rows whose geometry an edit replaced, ascending (deleted rows included).
    QList<int> providerGeometryEditRows() const;

    // commitEdit with whole-percentage progress (0 .. 100).
    bool commitEditWithProgress(const std::function<void(int)>& progress);

    // Writes the layer as a commit would leave it (pending edits and added
    // shapes included) into a dataset of another driver at `targetPath`,
    // replacing the files there only once the new ones are complete. The layer
    // and its file stay as they are. Throws std::runtime_error.
    void exportAs(const QString& targetPath, const QString& driverName, const QList<QString>& sidecars) const;

protected:
    const QString& formatName() const;
    const QString& loadMetricsChannel() const;

    virtual int rowIndexForFeatureId(int featureId) const;
    virtual qint64 sourceByteSize() const;
    // Write-back hooks: a format that can write names its GDAL driver and the
    // suffixes (with the dot) under which its datasets keep their files.
    virtual QString writebackDriverName() const;
    virtual QList<QString> writebackSidecars() const;
    virtual QString writebackLayerName(const QString& path) const;
    virtual void afterWriteback(const QString& path) const;

    // Writes the layer's dataset with the pending edits and added shapes to
    // `targetPath` (in place when it names the layer's own file). The old
    // files are replaced only when the new dataset is complete, and restored
    // on failure. Throws std::runtime_error.
    void saveGdalVectorAs(const QString& targetPath, const QString& driverName, const QList<QString>& sidecars,
                          const std::function<void(int)>& progress) const;

private:
    friend class Commands::GisDeleteProviderFeatureCommand;
    friend class Commands::GisUpdateProviderFeatureAttributesCommand;
    friend class Commands::GisUpdateProviderFeatureGeometryCommand;

    bool canApplyProviderEdit(int featureId, int* row) const;
    // The source's own feature count (added shapes not included), read once
    // per opened dataset and edit session.
    int sourceFeatureCount() const;
    void forgetSourceFeatureCount();
    bool canRestoreProviderEdit(int featureId, int* row) const;
    bool applyProviderFeatureAttributesEdit(int featureId, const QHash<QString, QVariant>& attributes,
                                            bool* hadPrevious, QHash<QString, QVariant>* previous);
    bool applyProviderFeatureDeleteEdit(int featureId, bool* hadAttributes, QHash<QString, QVariant>* attributes,
                                        bool* hadGeometry, std::shared_ptr<Core::Shapes::GisShape>* geometry);
    bool applyProviderFeatureGeometryEdit(int featureId, std::unique_ptr<Core::Shapes::GisShape> geometry,
                                          bool* hadPrevious, std::shared_ptr<Core::Shapes::GisShape>* previous);
    bool restoreProviderFeatureAttributesEdit(int featureId, bool hadPrevious,
                                              const QHash<QString, QVariant>& previous);
    bool restoreProviderFeatureDeleteEdit(int featureId, bool hadAttributes, const QHash<QString, QVariant>& attributes,
                                          bool hadGeometry, const std::shared_ptr<Core::Shapes::GisShape>& geometry);
    bool restoreProviderFeatureGeometryEdit(int featureId, bool hadPrevious,
                                            const std::shared_ptr<Core::Shapes::GisShape>& previous);
    void restoreRowAttributesEdit(int row, bool hadPrevious, const QHash<QString, QVariant>& previous);
    void restoreRowGeometryEdit(int row, bool hadPrevious, const std::shared_ptr<Core::Shapes::GisShape>& previous);
    void clearProviderEditChanges();
    GdalVectorDatasetEdits providerDatasetEdits() const;

    QString writebackTempPath(const QString& path) const;
    void replaceDatasetSidecars(const QString& temporaryPath, const QString& targetPath,
                                const QList<QString>& sidecars) const;
    void cleanupWritebackTemp(const QString& path, const QList<QString>& sidecars) const;

    GdalVectorProvider m_provider;
    QString m_formatName;
    QString m_loadMetricsChannel;
    int m_sourceLayerIndex = -1;
    QSet<int> m_deletedRows;
    QHash<int, QHash<QString, QVariant>> m_attributeEdits;
    QHash<int, std::shared_ptr<Core::Shapes::GisShape>> m_geometryEdits;
    std::function<void(int)> m_commitProgress;
    // The files as the rows were read; a commit into files changed since
    // would put the edits on other features.
    GdalSourceFingerprint m_openedFingerprint;
    // Lives as long as m_openedFingerprint: files changed since make the
    // commit fail, so a stale count never reaches a write. -1: not read yet.
    mutable int m_sourceFeatureCount = -1;
    // Kept by openMetadataOnly for takeOpenedDataset; dropped by close.
    mutable std::shared_ptr<GDALDataset> m_openedDataset;
    bool m_extentLeftToReader = false;
};

} // namespace Vantrel::Formats::Common::Gdal
