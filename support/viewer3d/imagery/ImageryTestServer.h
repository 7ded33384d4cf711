#pragma once

// Generated capabilities documents and drawn tiles served by the loopback HTTP
// server, for the web imagery tests and benchmarks.
#include "support/viewer3d/tiles/TilesetTestFiles.h"
#include "LoopbackHttpServer.h"
#include "viewer3d/imagery/WmsImagery.h"
#include "viewer3d/imagery/WmtsImagery.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <functional>
#include <mutex>

namespace ImageryTest {

// A 256 x 256 tile whose colour and text come from `label`, so that the client
// and the server draw the same pixels for the same label.
QImage drawTile(const QString& label, int size = 256);
QByteArray encoded(const QImage& image, const char* format);

using TilesetTestFiles::failureOf;

// The WMTS settings the generated documents offer: layer "roads", style
// "default", matrix set "gm".
Vantrel3D::WmtsImagery wmtsSource(const QString& endpoint);
// WMS settings for layer "roads" with the default style.
Vantrel3D::WmsImagery wmsSource(const QString& endpoint);

// What a generated WMTS 1.0.0 capabilities document holds; the defaults
// describe a valid service with zooms 0..4.
struct WmtsDocument {
    QString prolog;
    QString rootName = QStringLiteral("Capabilities");
    QString version = QStringLiteral("1.0.0");
    QString href; // the GetTile Get href
    QString encoding = QStringLiteral("KVP");
    QString operationsExtra; // more XML inside the GetTile Get element's HTTP
    QString layer = QStringLiteral("roads");
    QString style = QStringLiteral("default");
    QString matrixSet = QStringLiteral("gm");
    QStringList formats{QStringLiteral("image/png")};
    QString layerExtra;
    QString linkExtra; // XML inside the TileMatrixSetLink (limits)
    QString contentsExtra;
    QString crs = QStringLiteral("urn:ogc:def:crs:EPSG::3857");
    QList<int> zooms{0, 1, 2, 3, 4};
    QMap<int, int> widths;   // zoom -> MatrixWidth written instead of 2^z
    QString matrixExtra;     // XML appended to every TileMatrix

    QByteArray xml() const;
};

// What a generated WMS capabilities document holds; the defaults describe a
// valid 1.3.0 service whose layer "roads" inherits EPSG:3857 and style
// "default" from its parent.
struct WmsDocument {
    QString prolog;
    QString rootName = QStringLiteral("WMS_Capabilities");
    QString ns = QStringLiteral("http://www.opengis.net/wms");
    QString version = QStringLiteral("1.3.0");
    QStringList formats{QStringLiteral("image/jpeg"), QStringLiteral("image/png")};
    QString layers = QStringLiteral("<Layer><Title>Top</Title><CRS>EPSG:4326</CRS><CRS> EPSG:3857 </CRS>"
                                    "<Style><Name>default</Name></Style>"
                                    "<Layer queryable=\"1\"><Name>roads</Name><Title>Roads</Title></Layer></Layer>");
    QString capabilityExtra;

    QByteArray xml() const;
};

QString matrixId(int zoom);
double scaleDenominator(int zoom);

// GetMap label of a WMS tile: the BBOX value.
QString wmsLabel(const QString& bbox);

// `levels` elements nested in one another, to probe the XML depth limit.
inline QString nestedXml(int levels)
{
    return QStringLiteral("<x>").repeated(levels) + QStringLiteral("</x>").repeated(levels);
}

// The loopback service (query keys in any letter case). Paths pick a behaviour for tile requests: "/missing"
// 404, "/error" 500, "/slow" a body that never finishes, "/jpeg", "/large" (a
// 512 x 512 PNG), "/exception" (an XML exception report), "/garbage"; any other
// path serves the drawn tile. GetCapabilities on "/huge" is a 3 MiB body; on
// other paths it is `wmtsDocument` (or `wmsDocument`) with the href set to the
// requested path.
class ImageryServer {
public:
    ImageryServer();
    QUrl url(const QString& path) const { return m_server.url(path); }
    int requests() const { return m_server.requests(); }

    std::function<QByteArray(const QString& href)> wmtsDocument;
    std::function<QByteArray()> wmsDocument;

private:
    bool serve(const QByteArray& target, QTcpSocket& socket);
    QByteArray tilePng(const QString& label);

    std::mutex m_mutex;
    QHash<QString, QByteArray> m_tiles; // encoded once per label
    LoopbackHttpServer m_server;
};

} // namespace ImageryTest
