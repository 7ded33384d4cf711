#pragma once

#include "core/foundation/shapes/GisShape.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

// Internal to the library: the blocking GetFeature download and the reading
// of a GeoJSON GetFeature document.
namespace Vantrel::Formats::Raster::Wfs {

struct WfsFeatureRecord {
    std::unique_ptr<Vantrel::Core::Shapes::GisShape> shape;
    QHash<QString, QVariant> attributes;
};

struct WfsFeatures {
    std::vector<WfsFeatureRecord> records;
    QMap<QString, int> attributeTypes; // name -> 0 text, 1 integer, 2 real, 3 boolean
};

// Features of a FeatureCollection, a single Feature or a bare geometry, in
// document order. Geometry reader errors are thrown through.
WfsFeatures readWfsFeatures(const QJsonObject& document);

// Type code of one property value, and the merge of two codes of one name.
int wfsAttributeType(const QJsonValue& value);
int mergeWfsAttributeType(int known, int added);

// GET on the calling thread (nested event loop). Empty on failure, with the
// reason in *error (URLs in it redacted).
QByteArray downloadWfsBytes(const QString& url, QString* error);

// Limits of the download; tests shorten them.
struct WfsDownloadLimits {
    int timeoutMs = 30000;
    qint64 maxBodyBytes = qint64(1) << 30;
};
WfsDownloadLimits& wfsDownloadLimits();

} // namespace Vantrel::Formats::Raster::Wfs
