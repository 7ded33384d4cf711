#pragma once

#include "core/foundation/shapes/GisExtent.h"
#include "core/foundation/shapes/GisShape.h"
#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapeType.h"
#include "core/layers/layers/GisAttributeDefinition.h"
#include "core/layers/layers/GisLayer.h"
#include "core/spatial/index/ISpatialIndex.h"
#include "core/spatial/index/SpatialIndexType.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace Vantrel::Core::Shapes {
class GisShapePolygon;
class GisShapePolyline;
} // namespace Vantrel::Core::Shapes

namespace Vantrel::Core::Layers {

namespace Commands {
class GisEditCommand;
class GisAddShapeCommand;
class GisDeleteShapeCommand;
class GisUpdateShapeAttributesCommand;
class GisUpdateShapeGeometryCommand;
class GisShapeTransfer;
} // namespace Commands

// Layer of owned vector shapes with attribute definitions, a lazily built
// spatial index and level-of-detail cache, and an undoable edit history.
// Shape ids are row numbers counted from 1. Pointers handed out by the
// queries stay valid until the next change of the shapes (or, for the
// level-of-detail queries, of that cache). Not thread-safe as a whole: the
// attribute value cache is the only part guarded by a lock. The order of
// the virtual functions is part of the interface.
class VANTREL_CORE_EXPORT GisLayerVector : public GisLayer {
public:
    explicit GisLayerVector(QString path = QString());
    ~GisLayerVector() override;

    bool canEdit() const override;
    Shapes::GisExtent extent() const override;
    void open() override;
    void close() override;

protected:
    bool beginEditCore() override;
    bool commitEditCore() override;
    bool rollbackEditCore() override;

public:
    virtual Shapes::GisShape* getShape(int id) const;
    virtual Shapes::GisShape* findShapeAt(const Shapes::GisShapePoint& point, double tolerance);
    virtual QList<Shapes::GisShape*> query(const Shapes::GisExtent& extent);
    virtual QList<Shapes::GisShape*> queryLod(const Shapes::GisExtent& extent, int level);
    virtual QList<Shapes::GisShapePoint*> queryOverviewPoints(const Shapes::GisExtent& extent);
    // Viewport hooks for layers that load features in batches; no-ops here.
    virtual void setRequestedAttributeFields(const QList<QString>& fields);
    virtual void configureViewportQuery(int renderGeneration, qint64 batchSize, std::function<bool()> isCancelled,
                                        std::function<void()> batchReady);
    virtual bool hasPendingViewportBatches() const;
    virtual void cancelPendingQuery();
    virtual QHash<QString, QVariant> attributesForFeatureId(int id) const;
    virtual QHash<QString, QVariant> attributesForRow(int row) const;
    virtual QVariant attributeValueForRow(int row, const QString& fieldName) const;

    static std::unique_ptr<GisLayerVector> createInMemory(const QString& name, Shapes::GisShapeType shapeType,
                                                          const Shapes::GisExtent& extent);

    const QString& path() const { return m_path; }
    Shapes::GisShapeType shapeType() const { return m_shapeType; }
    int count() const;
    QList<Shapes::GisShape*> items() const;

    // False (and the shape destroyed) for a null or empty shape.
    bool addShape(std::unique_ptr<Shapes::GisShape> shape);
    bool addShape(const Shapes::GisShape& shape);
    bool addPoint(const Shapes::GisShapePoint& point);
    bool addPolyline(const Shapes::GisShapePolyline& polyline);
    bool addPolygon(const Shapes::GisShapePolygon& polygon);

    bool useSpatialIndex() const { return m_useSpatialIndex; }
    Spatial::SpatialIndexType spatialIndexType() const { return m_spatialIndexType; }
    void setUseSpatialIndex(bool use);
    void setSpatialIndexType(Spatial::SpatialIndexType type);
    void buildSpatialIndex();
    void clearSpatialIndex();

    const QList<Defs::GisAttributeDefinition>& attributeDefinitions() const { return m_attributeDefinitions; }
    void addAttributeDefinition(const Defs::GisAttributeDefinition& definition);
    void clearAttributeDefinitions();
    // Matches the name ignoring case.
    const Defs::GisAttributeDefinition* getAttributeDefinition(const QString& name) const;
    // One invalid value per field whose name is not blank.
    QHash<QString, QVariant> defaultAttributes() const;

    void buildLodCache();
    void clearLodCache();

    bool executeEditCommand(std::unique_ptr<Commands::GisEditCommand> command);
    bool undoEdit();
    bool redoEdit();
    bool canUndoEdit() const;
    bool canRedoEdit() const;
    void clearEditHistory();
    bool addShapeEdit(std::unique_ptr<Shapes::GisShape> shape);
    bool addShapeEdit(std::unique_ptr<Shapes::GisShape> shape, const QHash<QString, QVariant>& attributes);
    bool deleteShapeEdit(int shapeId);
    bool setShapeAttributesEdit(int shapeId, const QHash<QString, QVariant>& attributes);
    bool setShapeGeometryEdit(int shapeId, std::unique_ptr<Shapes::GisShape> shape);

protected:
    void setPath(const QString& path) { m_path = path; }
    void setShapeType(Shapes::GisShapeType type) { m_shapeType = type; }

    // Throws std::invalid_argument for a null pointer.
    bool removeShape(Shapes::GisShape* shape);
    bool removeShapeById(int id);
    void replaceShapes(std::vector<std::unique_ptr<Shapes::GisShape>> shapes);
    void clearShapes();
    void resetVectorLayerState();

    void setMetadataExtent(const Shapes::GisExtent& extent);
    void expandMetadataExtent(const Shapes::GisExtent& extent);
    void clearMetadataExtent();

    // The caller vouches that the index covers the current shapes.
    void setSpatialIndex(std::unique_ptr<Spatial::ISpatialIndex> index);

    void setCachedAttributeValues(const QString& key, QList<QVariant> values) const;
    bool tryGetCachedAttributeValue(const QString& key, int row, QVariant& value) const;
    void clearAttributeValueCache() const;

private:
    friend class Commands::GisAddShapeCommand;
    friend class Commands::GisDeleteShapeCommand;
    friend class Commands::GisUpdateShapeAttributesCommand;
    friend class Commands::GisUpdateShapeGeometryCommand;
    friend class Commands::GisShapeTransfer;

    static QList<Shapes::GisShape*> rawShapes(const std::vector<std::unique_ptr<Shapes::GisShape>>& store);
    static QList<Shapes::GisShape*> queryLinear(const QList<Shapes::GisShape*>& shapes,
                                                const Shapes::GisExtent& extent);
    static std::unique_ptr<Shapes::GisShapePoint> getOverviewPoint(const Shapes::GisShape& shape);

    bool insertShapeAt(int index, std::unique_ptr<Shapes::GisShape> shape);
    int indexOfShapeId(int id) const;
    std::unique_ptr<Shapes::GisShape> takeShapeById(int id, int* index);
    std::unique_ptr<Shapes::GisShape> replaceShapeById(int id, std::unique_ptr<Shapes::GisShape> shape);
    bool setShapeAttributesById(int id, const QHash<QString, QVariant>& attributes);
    void applyShapeTypeRule(const Shapes::GisShape& shape);
    void reassignShapeIds();
    void markDirty();
    Shapes::GisExtent calculateExtent() const;
    std::unique_ptr<Spatial::ISpatialIndex> createSpatialIndex() const;
    void ensureSpatialIndex();
    QList<Shapes::GisShape*> indexCandidates(const Shapes::GisExtent& extent);
    void ensureLodCache();
    void refreshEditDirtyState();

    QString m_path;
    Shapes::GisShapeType m_shapeType = Shapes::GisShapeType::None;
    bool m_hasMetadataExtent = false;
    Shapes::GisExtent m_metadataExtent;
    mutable QMutex m_attributeValueCacheMutex;
    mutable QHash<QString, QList<QVariant>> m_attributeValueCache;
    std::vector<std::unique_ptr<Shapes::GisShape>> m_shapes;
    QList<Defs::GisAttributeDefinition> m_attributeDefinitions;
    std::vector<std::unique_ptr<Commands::GisEditCommand>> m_undoStack;
    std::vector<std::unique_ptr<Commands::GisEditCommand>> m_redoStack;
    std::vector<std::unique_ptr<Shapes::GisShapePoint>> m_overviewPoints;
    std::unique_ptr<Spatial::ISpatialIndex> m_overviewIndex;
    bool m_lodCacheDirty = true;
    std::vector<std::unique_ptr<Shapes::GisShape>> m_lodShapes;
    std::unique_ptr<Spatial::ISpatialIndex> m_lodIndex;
    std::unique_ptr<Spatial::ISpatialIndex> m_spatialIndex;
    bool m_spatialIndexDirty = true;
    bool m_useSpatialIndex = true;
    Spatial::SpatialIndexType m_spatialIndexType = Spatial::SpatialIndexType::RTree;
    mutable Shapes::GisExtent m_cachedExtent;
    mutable bool m_extentDirty = true;
};

} // namespace Vantrel::Core::Layers
