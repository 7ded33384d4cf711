#pragma once

#include "core/layers/layers/GisLayer.h"
#include "viewer/data/loading/LayerFormatEntry.h"
#include "vantrel.viewer_export.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <memory>

namespace Vantrel::Viewer::Loading {

// Decides which layer class of the formats library opens a path. Nothing is
// cached per path: every call resolves (and probes) again. Safe on any thread.
class VANTREL_VIEWER_EXPORT LayerFormatRegistry {
public:
    LayerFormatRegistry() = delete;

    // The unopened layer for the path, or null when no format resolves.
    static std::unique_ptr<Core::Layers::GisLayer> createLayerForPath(const QString& path);
    // The resolved format's name, or "Layer".
    static QString formatNameForPath(const QString& path);
    static bool isSupportedPath(const QString& path);

    // The ".json" probe reads at most this many bytes; a larger file is not
    // decided by content and opens as GeoJSON.
    static constexpr qint64 jsonProbeByteLimit = 4 * 1024 * 1024;
    // The ".xml" probe gives up when no root element starts within this prefix.
    static constexpr qint64 xmlProbeByteLimit = 1024 * 1024;

private:
    enum class JsonKind { None, TopoJson, JsonFg, GeoJson, EsriJson };
    enum class XmlKind { None, GeoRss, Gml, OgrVrt };

    static const QList<LayerFormatEntry>& formatTable();
    static const LayerFormatEntry* findFormatForPath(const QString& path);
    static const LayerFormatEntry* findFormatByName(const QString& name);
    // The row of the raster driver GDAL recognises by content, or null.
    static const LayerFormatEntry* findRasterFormatByContent(const QString& path);
    // The raster member GDAL reads of a zip archive that is no GTFS feed
    // ("/vsizip/..."), else the path itself.
    static QString openedPathFor(const QString& path);

    static JsonKind sniffJsonFormat(const QString& path);
    static XmlKind sniffXmlFormat(const QString& path);
    static bool looksLikeJsonFg(const QJsonObject& object);
    static bool declaresJsonFgConformance(const QJsonObject& object);
    static bool looksLikeEsriJsonGeometry(const QJsonObject& object);
};

} // namespace Vantrel::Viewer::Loading
