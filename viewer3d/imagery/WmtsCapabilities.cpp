#include "viewer3d/imagery/WmtsCapabilities.h"

#include "viewer3d/imagery/CapabilitiesXmlTree.h"
#include "viewer3d/imagery/WebImageryRequests.h"
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <QRegularExpression>
#include <QUrlQuery>

#include <cmath>

namespace Vantrel3D {

namespace {

const QString wmtsNs = QStringLiteral("http://www.opengis.net/wmts/1.0");
const QString owsNs = QStringLiteral("http://www.opengis.net/ows/1.1");
const QString xlinkNs = QStringLiteral("http://www.w3.org/1999/xlink");

using Element = CapabilitiesElement;

// The only child of that name; null when there is none.
const Element* uniqueChild(const Element& parent, const QString& ns, QStringView name)
{
    const Element* found = nullptr;
    for (const Element& child : parent.children) {
        if (!child.is(ns, name))
            continue;
        require(found == nullptr, QStringLiteral("Duplicate WMTS element"));
        found = &child;
    }
    return found;
}

const Element& requiredChild(const Element& parent, const QString& ns, QStringView name)
{
    const Element* child = uniqueChild(parent, ns, name);
    require(child != nullptr, QStringLiteral("Missing WMTS element"));
    return *child;
}

QString identifierOf(const Element& element)
{
    return requiredChild(element, owsNs, u"Identifier").text.trimmed();
}

int integerChild(const Element& parent, QStringView name)
{
    bool ok = false;
    const int value = requiredChild(parent, wmtsNs, name).text.trimmed().toInt(&ok, 10);
    require(ok && value >= 0, QStringLiteral("Invalid WMTS integer"));
    return value;
}

bool hasKvpEncoding(const Element& get)
{
    for (const Element& constraint : get.children) {
        if (!constraint.is(owsNs, u"Constraint") || constraint.attribute(u"name") != QStringLiteral("GetEncoding"))
            continue;
        const Element* allowed = uniqueChild(constraint, owsNs, u"AllowedValues");
        if (allowed == nullptr)
            continue;
        for (const Element& value : allowed->children) {
            if (value.is(owsNs, u"Value") && value.text.trimmed() == QStringLiteral("KVP"))
                return true;
        }
    }
    return false;
}

// The advertised href may carry only query items that the configured endpoint
// has too, and must otherwise be the same URL.
bool matchesEndpoint(const Element& get, const QUrl& endpoint)
{
    const QUrl href(get.attributes.value(xlinkNs, QStringLiteral("href")).toString(), QUrl::TolerantMode);
    const QList<QPair<QString, QString>> own = QUrlQuery(endpoint).queryItems(QUrl::FullyDecoded);
    for (const auto& item : QUrlQuery(href).queryItems(QUrl::FullyDecoded)) {
        if (!own.contains(item))
            return false;
    }
    return href.adjusted(QUrl::RemoveQuery) == endpoint.adjusted(QUrl::RemoveQuery);
}

void requireGetTileEndpoint(const Element& root, const QUrl& endpoint)
{
    bool advertised = false;
    if (const Element* operations = uniqueChild(root, owsNs, u"OperationsMetadata")) {
        for (const Element& operation : operations->children) {
            if (advertised)
                break;
            if (!operation.is(owsNs, u"Operation") || operation.attribute(u"name") != QStringLiteral("GetTile"))
                continue;
            for (const Element& dcp : operation.children) {
                if (advertised || !dcp.is(owsNs, u"DCP"))
                    continue;
                const Element* http = uniqueChild(dcp, owsNs, u"HTTP");
                if (http == nullptr)
                    continue;
                for (const Element& get : http->children) {
                    if (get.is(owsNs, u"Get") && hasKvpEncoding(get) && matchesEndpoint(get, endpoint)) {
                        advertised = true;
                        break;
                    }
                }
            }
        }
    }
    require(advertised,
            QStringLiteral("WMTS requires an explicitly advertised KVP GetTile endpoint matching the configured URL"));
}

// Checks the layer's format, style and dimensions; returns its link to the set.
const Element* layerLink(const Element& layer, const WmtsImagery& source)
{
    bool png = false;
    bool style = false;
    const Element* link = nullptr;
    for (const Element& child : layer.children) {
        if (child.namespaceUri != wmtsNs)
            continue;
        if (child.name == u"Format") {
            png = png || child.text.trimmed() == QStringLiteral("image/png");
        } else if (child.name == u"Style") {
            style = identifierOf(child) == source.style || style;
        } else if (child.name == u"Dimension") {
            throw std::runtime_error("WMTS dimensions are not supported by this profile");
        } else if (child.name == u"TileMatrixSetLink") {
            if (requiredChild(child, wmtsNs, u"TileMatrixSet").text.trimmed() == source.matrixSet) {
                require(link == nullptr, QStringLiteral("Duplicate WMTS matrix link"));
                link = &child;
            }
        }
    }
    require(png && style && link != nullptr, QStringLiteral("WMTS PNG, style or matrix link is unavailable"));
    return link;
}

WmtsTileMatrix readMatrix(const Element& element, int& zoom)
{
    WmtsTileMatrix matrix;
    matrix.identifier = identifierOf(element);
    matrix.matrixWidth = integerChild(element, u"MatrixWidth");
    matrix.matrixHeight = integerChild(element, u"MatrixHeight");
    matrix.tileWidth = integerChild(element, u"TileWidth");
    matrix.tileHeight = integerChild(element, u"TileHeight");
    bool ok = false;
    matrix.scaleDenominator = requiredChild(element, wmtsNs, u"ScaleDenominator").text.trimmed().toDouble(&ok);
    require(ok && std::isfinite(matrix.scaleDenominator), QStringLiteral("Invalid WMTS number"));
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QStringList corner = requiredChild(element, wmtsNs, u"TopLeftCorner").text.split(space, Qt::SkipEmptyParts);
    require(corner.size() == 2, QStringLiteral("Invalid WMTS origin"));
    bool okY = false;
    matrix.topLeftX = corner[0].toDouble(&ok);
    matrix.topLeftY = corner[1].toDouble(&okY);
    require(ok && okY, QStringLiteral("Invalid WMTS origin numbers"));
    zoom = 0;
    while (zoom < 24 && (1 << zoom) < matrix.matrixWidth)
        ++zoom;
    matrix.minTileRow = 0;
    matrix.maxTileRow = matrix.matrixHeight - 1;
    matrix.minTileCol = 0;
    matrix.maxTileCol = matrix.matrixWidth - 1;
    return matrix;
}

QMap<int, WmtsTileMatrix> readMatrices(const Element& set)
{
    QMap<int, WmtsTileMatrix> matrices;
    for (const Element& child : set.children) {
        if (!child.is(wmtsNs, u"TileMatrix"))
            continue;
        int zoom = 0;
        WmtsTileMatrix matrix = readMatrix(child, zoom);
        require(matrix.matrixWidth == (1 << zoom) && !matrices.contains(zoom),
                QStringLiteral("WMTS matrix width or duplicate zoom unsupported"));
        matrices.insert(zoom, matrix);
    }
    return matrices;
}

QMap<int, WmtsTileMatrix> applyLimits(const Element& limitsSet, const QMap<int, WmtsTileMatrix>& matrices)
{
    QMap<int, WmtsTileMatrix> limited;
    for (const Element& limits : limitsSet.children) {
        if (!limits.is(wmtsNs, u"TileMatrixLimits"))
            continue;
        const QString identifier = requiredChild(limits, wmtsNs, u"TileMatrix").text.trimmed();
        const int minRow = integerChild(limits, u"MinTileRow");
        const int maxRow = integerChild(limits, u"MaxTileRow");
        const int minCol = integerChild(limits, u"MinTileCol");
        const int maxCol = integerChild(limits, u"MaxTileCol");
        bool known = false;
        for (auto it = matrices.constBegin(); it != matrices.constEnd(); ++it) {
            if (it->identifier != identifier)
                continue;
            known = true;
            require(!limited.contains(it.key()), QStringLiteral("Duplicate WMTS matrix limits"));
            WmtsTileMatrix matrix = *it;
            matrix.minTileRow = minRow;
            matrix.maxTileRow = maxRow;
            matrix.minTileCol = minCol;
            matrix.maxTileCol = maxCol;
            limited.insert(it.key(), matrix);
        }
        require(known, QStringLiteral("WMTS limits reference an unknown matrix"));
    }
    return limited;
}

} // namespace

WmtsImagery resolveWmtsImagerySource(WmtsImagery source, const std::atomic<bool>& cancel, const QString& cacheRoot)
{
    source.validateConfig();
    require(!cancel.load(), QStringLiteral("WMTS validation cancelled"));
    NetworkTiles tiles(WebImagery::capabilitiesTimeoutMs, source.offline, cacheRoot, {}, {});
    WmtsImagery resolved = loadWmtsCapabilities(tiles, std::move(source), cancel);
    require(!cancel.load(), QStringLiteral("WMTS validation cancelled"));
    return resolved;
}

WmtsImagery loadWmtsCapabilities(NetworkTiles& tiles, WmtsImagery source, const std::atomic<bool>& cancel)
{
    const QByteArray document = tiles.resource(wmtsCapabilitiesUrl(source), cancel, WebImagery::capabilitiesByteLimit);
    require(!cancel.load(), QStringLiteral("WMTS capabilities cancelled"));
    return resolveWmtsCapabilities(document, std::move(source));
}

WmtsImagery resolveWmtsCapabilities(const QByteArray& document, WmtsImagery source)
{
    const Element root = readCapabilitiesTree(document, {QStringLiteral("WMTS capabilities exceeds 2 MiB"),
                                                         QStringLiteral("WMTS DTD is unsupported"),
                                                         QStringLiteral("WMTS XML tree limit exceeded"),
                                                         QStringLiteral("WMTS DTD/entities are unsupported"),
                                                         QStringLiteral("Invalid WMTS XML")});
    require(root.is(wmtsNs, u"Capabilities") && root.attribute(u"version") == QStringLiteral("1.0.0"),
            QStringLiteral("Expected WMTS 1.0.0 capabilities"));
    requireGetTileEndpoint(root, source.endpoint);

    const Element* contents = uniqueChild(root, wmtsNs, u"Contents");
    require(contents != nullptr, QStringLiteral("Missing WMTS Contents"));
    const Element* layer = nullptr;
    const Element* set = nullptr;
    for (const Element& child : contents->children) {
        if (child.is(wmtsNs, u"Layer") && identifierOf(child) == source.layer) {
            require(layer == nullptr, QStringLiteral("Duplicate WMTS layer"));
            layer = &child;
        } else if (child.is(wmtsNs, u"TileMatrixSet") && identifierOf(child) == source.matrixSet) {
            require(set == nullptr, QStringLiteral("Duplicate WMTS matrix set"));
            set = &child;
        }
    }
    require(layer != nullptr && set != nullptr, QStringLiteral("WMTS layer or matrix set not found"));
    const Element* link = layerLink(*layer, source);

    source.crs = requiredChild(*set, owsNs, u"SupportedCRS").text.trimmed();
    source.matrices = readMatrices(*set);
    if (const Element* limits = uniqueChild(*link, wmtsNs, u"TileMatrixSetLimits"))
        source.matrices = applyLimits(*limits, source.matrices);
    source.validate();
    return source;
}

} // namespace Vantrel3D
