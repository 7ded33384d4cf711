#pragma once

#include "formats/gdal/common/GdalHandles.h"
#include "formats/gdal/common/GdalVectorOpenResult.h"

#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

namespace Vantrel::Formats::Common::Gdal {

// Library-internal: reads the first layer of a vector dataset one shape at a
// time, so a caller that keeps less than the shapes never holds the whole
// layer. readVectorDataset is this reader with every shape kept.
// Not copyable; holds the dataset open until the last shape or destruction.
class GdalVectorShapeReader {
public:
    // Opens the dataset and reads everything but the features; reports 0.
    // Throws std::runtime_error naming `path` as readVectorDataset does.
    GdalVectorShapeReader(const QString& path, const std::function<void(int)>& progress);
    ~GdalVectorShapeReader();
    GdalVectorShapeReader(const GdalVectorShapeReader&) = delete;
    GdalVectorShapeReader& operator=(const GdalVectorShapeReader&) = delete;

    // Everything but the shapes. `featureCount` is the dataset's own cheap
    // count until the last shape was read, then the features actually read.
    const GdalVectorOpenResult& facts() const { return m_facts; }
    GdalVectorOpenResult takeFacts() { return std::move(m_facts); }

    // The next feature's shape with its attributes, skipping features without
    // one; null after the last, when the dataset is closed and 100 reported.
    std::unique_ptr<Core::Shapes::GisShape> next();

private:
    std::function<void(int)> m_progress;
    GdalDatasetPtr m_dataset;
    OGRLayer* m_layer = nullptr;
    QList<QPair<int, QString>> m_keys;
    GdalVectorOpenResult m_facts;
    qint64 m_storedCount = 0;
    qint64 m_seen = 0;
};

} // namespace Vantrel::Formats::Common::Gdal
