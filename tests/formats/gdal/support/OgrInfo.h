#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace Vantrel::Formats::Tests {

// What "ogrinfo -al" prints for the first layer of a dataset.
struct OgrInfoFeature {
    QList<QPair<QString, QString>> fields; // name, printed value ("(null)" for null)
    QString geometry;                      // WKT line, empty when none
};

struct OgrInfoLayer {
    bool ok = false;
    qint64 featureCount = -1;
    bool hasExtent = false;
    double extent[4] = {0, 0, 0, 0}; // xmin, ymin, xmax, ymax
    QList<QPair<QString, QString>> fields; // name, OGR type name
    QList<OgrInfoFeature> features;
};

// Runs ogrinfo (read-only, all layers) with the given open options and parses
// the first layer. `ok` is false when ogrinfo is missing or fails.
OgrInfoLayer runOgrInfo(const QString& path, const QStringList& openOptions = {});

} // namespace Vantrel::Formats::Tests
