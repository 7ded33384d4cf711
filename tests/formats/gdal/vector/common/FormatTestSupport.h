#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace Vantrel::Formats::Tests {

// Three points with the fields name (text), value (integer) and x, y (the
// coordinates again, so that workbooks and CSV can rebuild the points).
QByteArray pointsGeoJson();

// The bounds of pointsGeoJson(): xmin, ymin, xmax, ymax.
constexpr double pointsExtent[4] = {10.5, 45.25, 12.25, 47.5};

// GDALVectorTranslate from `source` to `target` with ogr2ogr-style arguments
// (the output format included); false with a test failure message on error.
bool translateVector(const QString& source, const QString& target, const QStringList& arguments);

// The file's bytes; empty when it cannot be read.
QByteArray fileBytes(const QString& path);

// Exposes a format layer's protected write-back hooks and identity.
template <typename Layer>
class ExposedLayer : public Layer {
public:
    using Layer::Layer;
    using Layer::formatName;
    using Layer::loadMetricsChannel;
    using Layer::writebackDriverName;
    using Layer::writebackSidecars;
};

} // namespace Vantrel::Formats::Tests
