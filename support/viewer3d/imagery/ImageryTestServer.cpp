#include "ImageryTestServer.h"

#include <QBuffer>
#include <QColor>
#include <QPainter>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>

#include <cmath>

namespace ImageryTest {

QImage drawTile(const QString& label, int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    const size_t hash = qHash(label);
    image.fill(QColor(int(hash & 0xff), int((hash >> 8) & 0xff), int((hash >> 16) & 0xff)));
    QPainter painter(&image);
    painter.setPen(Qt::white);
    painter.drawRect(8, 8, size - 17, size - 17);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter | Qt::TextWordWrap, label);
    return image;
}

QByteArray encoded(const QImage& image, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QString matrixId(int zoom)
{
    return QStringLiteral("EPSG:3857:%1").arg(zoom);
}

double scaleDenominator(int zoom)
{
    return 40075016.68557849 / (std::ldexp(1.0, zoom) * 256.0) / 0.00028;
}

QByteArray WmtsDocument::xml() const
{
    QString text = prolog;
    text += QStringLiteral("<%1 xmlns=\"http://www.opengis.net/wmts/1.0\" xmlns:ows=\"http://www.opengis.net/ows/1.1\""
                           " xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"%2\">")
                .arg(rootName, version);
    text += QStringLiteral("<ows:ServiceIdentification><ows:Title>Test</ows:Title></ows:ServiceIdentification>"
                           "<ows:OperationsMetadata>"
                           "<ows:Operation name=\"GetCapabilities\"><ows:DCP><ows:HTTP><ows:Get xlink:href=\"%1\"/>"
                           "</ows:HTTP></ows:DCP></ows:Operation>"
                           "<ows:Operation name=\"GetTile\"><ows:DCP><ows:HTTP>"
                           "<ows:Get xlink:href=\"%1\"><ows:Constraint name=\"GetEncoding\"><ows:AllowedValues>"
                           "<ows:Value>%2</ows:Value></ows:AllowedValues></ows:Constraint></ows:Get>%3"
                           "</ows:HTTP></ows:DCP></ows:Operation></ows:OperationsMetadata>")
                .arg(href.toHtmlEscaped(), encoding, operationsExtra);
    text += QStringLiteral("<Contents><Layer><ows:Title>Roads</ows:Title><ows:Identifier>%1</ows:Identifier>"
                           "<Style isDefault=\"true\"><ows:Identifier>%2</ows:Identifier></Style>")
                .arg(layer, style);
    for (const QString& format : formats)
        text += QStringLiteral("<Format>%1</Format>").arg(format);
    text += layerExtra;
    text += QStringLiteral("<TileMatrixSetLink><TileMatrixSet>%1</TileMatrixSet>%2</TileMatrixSetLink></Layer>")
                .arg(matrixSet, linkExtra);
    text += QStringLiteral("<TileMatrixSet><ows:Identifier>%1</ows:Identifier><ows:SupportedCRS>%2</ows:SupportedCRS>")
                .arg(matrixSet, crs);
    for (int z : zooms) {
        const int size = 1 << z;
        text += QStringLiteral("<TileMatrix><ows:Identifier>%1</ows:Identifier>"
                               "<ScaleDenominator>%2</ScaleDenominator>"
                               "<TopLeftCorner>-20037508.3427892 20037508.3427892</TopLeftCorner>"
                               "<TileWidth>256</TileWidth><TileHeight>256</TileHeight>"
                               "<MatrixWidth>%3</MatrixWidth><MatrixHeight>%4</MatrixHeight>%5</TileMatrix>")
                    .arg(matrixId(z), QString::number(scaleDenominator(z), 'g', 17))
                    .arg(widths.value(z, size))
                    .arg(size)
                    .arg(matrixExtra);
    }
    text += QStringLiteral("</TileMatrixSet>") + contentsExtra + QStringLiteral("</Contents></%1>").arg(rootName);
    return text.toUtf8();
}

QByteArray WmsDocument::xml() const
{
    QString text = prolog;
    text += QStringLiteral("<%1 xmlns=\"%2\" version=\"%3\"><Service><Name>WMS</Name><Title>Test</Title></Service>"
                           "<Capability><Request><GetCapabilities><Format>text/xml</Format></GetCapabilities><GetMap>")
                .arg(rootName, ns, version);
    for (const QString& format : formats)
        text += QStringLiteral("<Format>%1</Format>").arg(format);
    text += QStringLiteral("</GetMap></Request><Exception><Format>XML</Format></Exception>");
    text += capabilityExtra + layers + QStringLiteral("</Capability></%1>").arg(rootName);
    return text.toUtf8();
}

Vantrel3D::WmtsImagery wmtsSource(const QString& endpoint)
{
    Vantrel3D::WmtsImagery source;
    source.endpoint = QUrl(endpoint);
    source.layer = QStringLiteral("roads");
    source.style = QStringLiteral("default");
    source.matrixSet = QStringLiteral("gm");
    return source;
}

Vantrel3D::WmsImagery wmsSource(const QString& endpoint)
{
    Vantrel3D::WmsImagery source;
    source.endpoint = QUrl(endpoint);
    source.layer = QStringLiteral("roads");
    return source;
}

QString wmsLabel(const QString& bbox)
{
    return QStringLiteral("BBOX ") + bbox;
}

ImageryServer::ImageryServer()
    : m_server([this](const QByteArray& target, const QByteArray&, QTcpSocket& socket) { return serve(target, socket); })
{
}

QByteArray ImageryServer::tilePng(const QString& label)
{
    std::lock_guard lock(m_mutex);
    auto found = m_tiles.find(label);
    if (found == m_tiles.end())
        found = m_tiles.insert(label, encoded(drawTile(label), "PNG"));
    return *found;
}

bool ImageryServer::serve(const QByteArray& target, QTcpSocket& socket)
{
    using S = LoopbackHttpServer;
    const QUrl url(QStringLiteral("http://127.0.0.1") + QString::fromUtf8(target));
    const QString path = url.path();
    // Peers differ in the letter case of the keys.
    QHash<QString, QString> query;
    for (const auto& item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        query.insert(item.first.toUpper(), item.second);
    const QString request = query.value(QStringLiteral("REQUEST"));
    const QByteArray xml = "Content-Type: application/xml\r\n";
    if (request == QStringLiteral("GetCapabilities")) {
        if (path == QStringLiteral("/huge"))
            S::reply(socket, 200, QByteArray(3 * 1024 * 1024, ' '), xml);
        else if (query.value(QStringLiteral("SERVICE")) == QStringLiteral("WMS") && wmsDocument)
            S::reply(socket, 200, wmsDocument(), xml);
        else if (wmtsDocument)
            S::reply(socket, 200, wmtsDocument(m_server.url(path).toString()), xml);
        else
            S::reply(socket, 404, "no capabilities");
        return true;
    }
    const QByteArray png = "Content-Type: image/png\r\n";
    if (path == QStringLiteral("/missing")) {
        S::reply(socket, 404, "not here");
    } else if (path == QStringLiteral("/error")) {
        S::reply(socket, 500, "broken");
    } else if (path == QStringLiteral("/slow")) {
        S::reply(socket, 200, "\x89PNG", "Content-Length: 100000\r\n", false);
        return false;
    } else if (path == QStringLiteral("/jpeg")) {
        S::reply(socket, 200, encoded(drawTile(QStringLiteral("jpeg")), "JPG"), "Content-Type: image/jpeg\r\n");
    } else if (path == QStringLiteral("/large")) {
        S::reply(socket, 200, encoded(drawTile(QStringLiteral("large"), 512), "PNG"), png);
    } else if (path == QStringLiteral("/exception")) {
        S::reply(socket, 200,
                 "<?xml version=\"1.0\"?><ExceptionReport xmlns=\"http://www.opengis.net/ows/1.1\" version=\"1.1.0\">"
                 "<Exception exceptionCode=\"TileOutOfRange\"/></ExceptionReport>",
                 xml);
    } else if (path == QStringLiteral("/garbage")) {
        QByteArray bytes(4096, '\0');
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 7919 + 13) & 0xff);
        S::reply(socket, 200, bytes, png);
    } else if (request == QStringLiteral("GetTile")) {
        const QString label = query.value(QStringLiteral("TILEMATRIX")) + QLatin1Char('/')
            + query.value(QStringLiteral("TILECOL")) + QLatin1Char('/') + query.value(QStringLiteral("TILEROW"));
        S::reply(socket, 200, tilePng(label), png);
    } else if (request == QStringLiteral("GetMap")) {
        S::reply(socket, 200, tilePng(wmsLabel(query.value(QStringLiteral("BBOX")))), png);
    } else {
        S::reply(socket, 404, "unknown request");
    }
    return true;
}

} // namespace ImageryTest
