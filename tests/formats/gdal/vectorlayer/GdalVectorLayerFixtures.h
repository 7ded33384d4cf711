#pragma once

#include "formats/gdal/vectorlayer/GisLayerGdalVector.h"

#include "tests/formats/gdal/support/VectorFixtures.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace Vantrel::Formats::Tests {

// A format layer as the format classes make one: a write-back driver and
// its sidecar suffixes, and access to the protected save.
class TestGdalLayer : public Common::Gdal::GisLayerGdalVector {
public:
    TestGdalLayer(const QString& path, const QString& driver, const QList<QString>& sidecars,
                  const QString& format = QStringLiteral("test"))
        : GisLayerGdalVector(path, format, QString())
        , m_driver(driver)
        , m_sidecars(sidecars)
    {
    }

    void saveAs(const QString& target, const std::function<void(int)>& progress = {}) const
    {
        saveGdalVectorAs(target, m_driver, m_sidecars, progress);
    }

    QString driver() const { return m_driver; }
    const QList<QString>& sidecars() const { return m_sidecars; }

protected:
    QString writebackDriverName() const override { return m_driver; }
    QList<QString> writebackSidecars() const override { return m_sidecars; }

private:
    QString m_driver;
    QList<QString> m_sidecars;
};

QList<QString> shapefileSidecars();

// Two polygons with a hole each and one without, names in UTF-8 beyond
// Latin-1, in EPSG:32633, fields "name" (text) and "code" (integer).
FixtureLayer projectedPolygonLayer(const QString& name);

// Point layer: `count` points, fields "name" and "value"; the feature at
// every index listed in `withoutGeometry` has none.
FixtureLayer pointLayer(const QString& name, int count, const QList<int>& withoutGeometry = {});

// "name/key column/field count" of every layer of a dataset, in GDAL's
// order; "<cannot open>" alone when GDAL opens nothing.
QStringList layerSummaries(const QString& file);

// Every file of a folder with its bytes, to prove a failed write changed nothing.
QList<QPair<QString, QByteArray>> folderSnapshot(const QString& folder);

} // namespace Vantrel::Formats::Tests
