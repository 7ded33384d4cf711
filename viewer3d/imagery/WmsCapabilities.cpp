#include "viewer3d/imagery/WmsCapabilities.h"

#include "viewer3d/imagery/CapabilitiesXmlTree.h"
#include "viewer3d/imagery/WebImageryRequests.h"
#include "viewer3d/tiles/NetworkTiles.h"
#include "viewer3d/tiles/TilesetJsonChecks.h"

#include <QSet>

namespace Vantrel3D {

namespace {

const QString wmsNs = QStringLiteral("http://www.opengis.net/wms");

using Element = CapabilitiesElement;

// What a layer passes on to the layers inside it.
struct Inherited {
    QSet<QString> crs;
    QSet<QString> styles;
    bool noSubsets = false;
    int fixedWidth = 0;
    int fixedHeight = 0;
};

const Element* firstChild(const Element& parent, QStringView name)
{
    for (const Element& child : parent.children) {
        if (child.is(wmsNs, name))
            return &child;
    }
    return nullptr;
}

QString nameOf(const Element& element)
{
    const Element* name = firstChild(element, u"Name");
    return name ? name->text.trimmed() : QString();
}

int fixedSize(const Element& layer, QStringView attribute, int inherited)
{
    if (!layer.hasAttribute(attribute))
        return inherited;
    bool ok = false;
    const int value = layer.attribute(attribute).toInt(&ok, 10);
    require(ok && value >= 0, QStringLiteral("Invalid WMS fixed size"));
    return value;
}

int walkLayer(const Element& layer, Inherited values, const WmsImagery& source)
{
    values.fixedWidth = fixedSize(layer, u"fixedWidth", values.fixedWidth);
    values.fixedHeight = fixedSize(layer, u"fixedHeight", values.fixedHeight);
    if (layer.hasAttribute(u"noSubsets")) {
        const QString flag = layer.attribute(u"noSubsets");
        require(flag == QStringLiteral("0") || flag == QStringLiteral("1") || flag == QStringLiteral("true")
                    || flag == QStringLiteral("false"),
                QStringLiteral("Invalid WMS noSubsets flag"));
        values.noSubsets = flag == QStringLiteral("1") || flag == QStringLiteral("true");
    }
    for (const Element& child : layer.children) {
        if (child.is(wmsNs, u"CRS"))
            values.crs.insert(child.text.trimmed());
        else if (child.is(wmsNs, u"Style"))
            values.styles.insert(nameOf(child));
    }

    int count = 0;
    if (nameOf(layer) == source.layer) {
        ++count;
        require(values.crs.contains(source.crs), QStringLiteral("Selected WMS layer does not advertise EPSG:3857"));
        require(source.style.isEmpty() || values.styles.contains(source.style),
                QStringLiteral("Selected WMS style is not advertised"));
        require(!values.noSubsets, QStringLiteral("WMS layer does not allow tile subsets"));
        require((values.fixedWidth == 0 || values.fixedWidth == 256)
                    && (values.fixedHeight == 0 || values.fixedHeight == 256),
                QStringLiteral("WMS layer requires a different image size"));
    }
    for (const Element& child : layer.children) {
        if (child.is(wmsNs, u"Layer"))
            count += walkLayer(child, values, source);
    }
    return count;
}

} // namespace

void checkWmsCapabilities(const QByteArray& body, const WmsImagery& source)
{
    (void)source.request(0, 0, 0);
    const Element root = readCapabilitiesTree(body, {QStringLiteral("WMS capabilities exceeds 2 MiB"),
                                                     QStringLiteral("WMS DTD is not supported"),
                                                     QStringLiteral("WMS capabilities tree limit exceeded"),
                                                     QStringLiteral("WMS DTD/entities are not supported"),
                                                     QStringLiteral("Invalid WMS capabilities XML")});
    require(root.is(wmsNs, u"WMS_Capabilities") && root.attribute(u"version") == QStringLiteral("1.3.0"),
            QStringLiteral("Expected WMS 1.3.0 capabilities"));
    const Element* capability = firstChild(root, u"Capability");
    require(capability != nullptr, QStringLiteral("Missing WMS Capability"));
    const Element* request = firstChild(*capability, u"Request");
    require(request != nullptr, QStringLiteral("Missing WMS Request"));
    const Element* getMap = firstChild(*request, u"GetMap");
    require(getMap != nullptr, QStringLiteral("WMS GetMap is unavailable"));
    bool png = false;
    for (const Element& child : getMap->children)
        png = png || (child.is(wmsNs, u"Format") && child.text.trimmed() == QStringLiteral("image/png"));
    require(png, QStringLiteral("WMS service does not advertise image/png"));

    int count = 0;
    for (const Element& child : capability->children) {
        if (child.is(wmsNs, u"Layer"))
            count += walkLayer(child, Inherited{}, source);
    }
    require(count == 1, QStringLiteral("WMS layer is missing or ambiguous"));
}

void validateWmsImagerySource(const WmsImagery& source, const std::atomic<bool>& cancel, const QString& cacheRoot)
{
    require(!cancel.load(), QStringLiteral("WMS validation cancelled"));
    NetworkTiles tiles(WebImagery::capabilitiesTimeoutMs, source.offline, cacheRoot, {}, {});
    (void)source.request(0, 0, 0);
    const QUrl url = WebImagery::withQueryItems(source.endpoint, {
                                                                     {QStringLiteral("SERVICE"), QStringLiteral("WMS")},
                                                                     {QStringLiteral("VERSION"), QStringLiteral("1.3.0")},
                                                                     {QStringLiteral("REQUEST"),
                                                                      QStringLiteral("GetCapabilities")},
                                                                 });
    const QByteArray body = tiles.resource(url, cancel, WebImagery::capabilitiesByteLimit);
    require(!cancel.load(), QStringLiteral("WMS validation cancelled"));
    checkWmsCapabilities(body, source);
    require(!cancel.load(), QStringLiteral("WMS validation cancelled"));
}

} // namespace Vantrel3D
