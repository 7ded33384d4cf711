#include "LoopbackHttpServer.h"

#include <QBuffer>
#include <QColor>
#include <QHostAddress>
#include <QImage>
#include <QMetaObject>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

namespace Vantrel::Formats::Web::Testing {

namespace {

struct Answer {
    int status = 200;
    QByteArray reason = "OK";
    QByteArray contentType;
    QByteArray body;
    QList<QByteArray> extraHeaders;
    qint64 streamBytes = 0;
    int delayMs = 0;
    bool hang = false;
};

QByteArray encode(const char* format, int z, int x, int y)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(QColor((z * 20) % 256, x % 256, y % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QByteArray png(int width, int height, QColor colour)
{
    QImage image(qBound(1, width, 4096), qBound(1, height, 4096), QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// WMS: GetCapabilities document, GetMap image of the asked size, or a
// ServiceException (status 200) for an unknown layer.
Answer wms(const QUrlQuery& q)
{
    Answer a;
    const auto value = [&q](const char* key) {
        for (const auto& item : q.queryItems(QUrl::FullyDecoded))
            if (item.first.compare(QString::fromLatin1(key), Qt::CaseInsensitive) == 0)
                return item.second;
        return QString();
    };
    if (value("SERVICE") != QStringLiteral("WMS")) {
        a.status = 400;
        a.reason = "Bad Request";
        return a;
    }
    if (value("REQUEST") == QStringLiteral("GetCapabilities")) {
        a.contentType = "text/xml";
        a.body = "<?xml version=\"1.0\"?><WMS_Capabilities version=\"1.3.0\"><Capability><Layer><Name>roads</Name></Layer></Capability></WMS_Capabilities>";
        return a;
    }
    if (value("LAYERS") == QStringLiteral("unknown")) {
        a.contentType = "application/vnd.ogc.se_xml";
        a.body = "<?xml version=\"1.0\"?><ServiceExceptionReport><ServiceException code=\"LayerNotDefined\">unknown</ServiceException></ServiceExceptionReport>";
        return a;
    }
    a.contentType = "image/png";
    a.body = png(value("WIDTH").toInt(), value("HEIGHT").toInt(), QColor(10, 20, 30));
    return a;
}

// WFS: GetCapabilities, or a canned GetFeature body chosen by TYPENAME(S).
Answer wfs(const QUrlQuery& q)
{
    Answer a;
    a.contentType = "application/json";
    if (q.queryItemValue(QStringLiteral("REQUEST")) == QStringLiteral("GetCapabilities")) {
        a.contentType = "text/xml";
        a.body = "<?xml version=\"1.0\"?><WFS_Capabilities version=\"1.1.0\"><FeatureTypeList><FeatureType><Name>mixed</Name></FeatureType></FeatureTypeList></WFS_Capabilities>";
        return a;
    }
    QString type = q.queryItemValue(QStringLiteral("TYPENAME"), QUrl::FullyDecoded);
    if (type.isEmpty())
        type = q.queryItemValue(QStringLiteral("TYPENAMES"), QUrl::FullyDecoded);
    if (type == QStringLiteral("mixed") || type == QStringLiteral("ns:mixed")) {
        a.body = R"({"type":"FeatureCollection","features":[
 {"type":"Feature","id":"f1","geometry":{"type":"Point","coordinates":[1,2]},
  "properties":{"a":1,"b":1,"c":3.0000000001," name ":"x","  ":5,"d":"t"}},
 {"type":"Feature","geometry":{"type":"LineString","coordinates":[[0,0],[3,4]]},
  "properties":{"a":2.5,"b":true,"c":4,"d":null}},
 {"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[0,0],[5,0],[5,5],[0,0]]]},
  "properties":{"a":3,"name":"y"}}]})";
    } else if (type == QStringLiteral("polygons50k")) {
        a.body = LoopbackHttpServer::polygonCollection(50000);
    } else if (type == QStringLiteral("empty")) {
        a.body = R"({"type":"FeatureCollection","features":[]})";
    } else if (type == QStringLiteral("point")) {
        a.body = R"({"type":"Point","coordinates":[7,8]})";
    } else if (type == QStringLiteral("array")) {
        a.body = R"([{"type":"Point","coordinates":[7,8]}])";
    } else if (type == QStringLiteral("invalid")) {
        a.body = R"({"type":"FeatureCollection","features":[)";
    } else if (type == QStringLiteral("nullgeom")) {
        a.body = R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"Point","coordinates":[1,1]},"properties":{}},{"type":"Feature","geometry":null,"properties":{"a":1}}]})";
    } else if (type == QStringLiteral("multipoint")) {
        a.body = R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":{"type":"MultiPoint","coordinates":[[1,1]]},"properties":{}}]})";
    } else if (type == QStringLiteral("html")) {
        a.contentType = "text/html";
        a.body = "<html><body>Service unavailable</body></html>";
    } else if (type == QStringLiteral("error")) {
        a.status = 500;
        a.reason = "Internal Server Error";
        a.body = "boom";
    } else if (type == QStringLiteral("blank")) {
        a.body.clear();
    } else if (type == QStringLiteral("hang")) {
        a.hang = true;
    } else if (type == QStringLiteral("large")) {
        a.streamBytes = 8 * 1024 * 1024;
    } else {
        a.status = 400;
        a.reason = "Bad Request";
        a.body = "unknown type";
    }
    return a;
}

Answer route(const QByteArray& path, const QByteArray& rawQuery = QByteArray())
{
    Answer a;
    const QList<QByteArray> parts = path.mid(1).split('/');
    const QByteArray head = parts.value(0);
    const QUrlQuery query(QString::fromUtf8(rawQuery));
    if (path == "/ows")
        return wms(query);
    if (path == "/wfs")
        return wfs(query);
    if (path == "/wmts") {
        // KVP GetTile: the tile matrix is the zoom level.
        const int z = query.queryItemValue(QStringLiteral("TILEMATRIX")).toInt();
        const int x = query.queryItemValue(QStringLiteral("TILECOL")).toInt();
        const int y = query.queryItemValue(QStringLiteral("TILEROW")).toInt();
        a.contentType = "image/png";
        a.body = LoopbackHttpServer::tilePng(z, x, y);
        return a;
    }
    if (head == "wmts" && parts.size() == 7) {
        // REST: /wmts/{layer}/{style}/{tms}/{z}/{y}/{x}.png
        a.contentType = "image/png";
        a.body = LoopbackHttpServer::tilePng(parts[4].toInt(), parts[6].split('.').value(0).toInt(), parts[5].toInt());
        return a;
    }
    if ((head == "xyz" || head == "jpeg") && parts.size() == 4) {
        const int z = parts[1].toInt();
        const int x = parts[2].toInt();
        const int y = parts[3].split('.').value(0).toInt();
        const bool png = head == "xyz";
        a.contentType = png ? "image/png" : "image/jpeg";
        a.body = png ? LoopbackHttpServer::tilePng(z, x, y) : LoopbackHttpServer::tileJpeg(z, x, y);
    } else if (head == "status") {
        a.status = parts.value(1).toInt();
        a.reason = a.status == 404 ? "Not Found" : "Server Error";
        a.contentType = "text/plain";
        a.body = "status " + parts.value(1);
    } else if (head == "text") {
        a.contentType = "text/plain";
        a.body = "this is not an image";
    } else if (head == "empty") {
        a.contentType = "image/png";
    } else if (head == "redirect") {
        a.status = 302;
        a.reason = "Found";
        a.extraHeaders.append("Location: /" + parts.mid(1).join('/'));
    } else if (head == "slow") {
        a = route("/" + parts.mid(2).join('/'));
        a.delayMs = parts.value(1).toInt();
    } else if (head == "hang") {
        a.hang = true;
    } else if (head == "large") {
        a.contentType = "image/png";
        a.streamBytes = parts.value(1).toLongLong() * 1024 * 1024;
    } else {
        a.status = 404;
        a.reason = "Not Found";
        a.body = "no route";
    }
    return a;
}

} // namespace

class LoopbackHttpServer::Worker : public QObject {
public:
    explicit Worker(LoopbackHttpServer* owner) : m_owner(owner) {}

    void start(QSemaphore* ready)
    {
        m_server = new QTcpServer(this);
        m_server->listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server->nextPendingConnection()) {
                ++m_owner->m_accepted;
                serve(socket);
            }
        });
        m_owner->m_port = m_server->serverPort();
        ready->release();
    }

    void hold(const QByteArray& prefix) { m_prefixes.append(prefix); }

    void release()
    {
        m_prefixes.clear();
        const auto held = std::move(m_held);
        m_held.clear();
        for (const auto& h : held)
            if (h.first)
                answer(h.first, h.second);
    }

    int held() const { return int(m_held.size()); }

private:
    void serve(QTcpSocket* socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            for (;;) {
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray head = buffer->left(end);
                buffer->remove(0, end + 4);
                handle(socket, head);
            }
        });
    }

    void handle(QTcpSocket* socket, const QByteArray& head)
    {
        LoopbackRequest request;
        const QList<QByteArray> lines = head.split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        const QByteArray target = first.value(1);
        const qsizetype q = target.indexOf('?');
        request.path = q < 0 ? target : target.left(q);
        request.rawQuery = q < 0 ? QByteArray() : target.mid(q + 1);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
        }
        {
            QMutexLocker lock(&m_owner->m_mutex);
            m_owner->m_requests.append(request);
        }
        const int now = ++m_owner->m_concurrent;
        int peak = m_owner->m_peakConcurrent.load();
        while (now > peak && !m_owner->m_peakConcurrent.compare_exchange_weak(peak, now)) {
        }
        const Answer a = route(request.path, request.rawQuery);
        if (a.hang)
            return; // never answered, still counted as running
        for (const QByteArray& prefix : m_prefixes) {
            if (request.path.startsWith(prefix)) {
                m_held.append({QPointer<QTcpSocket>(socket), a});
                return;
            }
        }
        answer(socket, a);
    }

    void answer(QTcpSocket* socket, const Answer& a)
    {
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(a.delayMs, this, [this, guard, a] {
            --m_owner->m_concurrent;
            if (!guard)
                return;
            const qint64 length = a.body.size() + a.streamBytes;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + a.reason + "\r\n";
            if (!a.contentType.isEmpty())
                head += "Content-Type: " + a.contentType + "\r\n";
            for (const QByteArray& h : a.extraHeaders)
                head += h + "\r\n";
            head += "Content-Length: " + QByteArray::number(length) + "\r\nConnection: keep-alive\r\n\r\n";
            guard->write(head + a.body);
            if (a.streamBytes > 0)
                stream(guard, a.streamBytes);
        });
    }

    void stream(QTcpSocket* socket, qint64 bytes)
    {
        auto left = std::make_shared<qint64>(bytes);
        const QByteArray chunk(256 * 1024, '\0');
        auto pump = [socket, left, chunk] {
            while (*left > 0 && socket->bytesToWrite() < 1024 * 1024) {
                const qint64 n = qMin<qint64>(*left, chunk.size());
                socket->write(chunk.constData(), n);
                *left -= n;
            }
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        pump();
    }

    LoopbackHttpServer* m_owner;
    QTcpServer* m_server = nullptr;
    QList<QByteArray> m_prefixes;
    QList<std::pair<QPointer<QTcpSocket>, Answer>> m_held;
};

LoopbackHttpServer::LoopbackHttpServer()
{
    m_worker = new Worker(this);
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
    QSemaphore ready;
    QMetaObject::invokeMethod(m_worker, [this, &ready] { m_worker->start(&ready); });
    ready.acquire();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    m_thread.quit();
    m_thread.wait();
}

QString LoopbackHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QByteArray LoopbackHttpServer::polygonCollection(int count)
{
    static QMutex mutex;
    static QHash<int, QByteArray> cache;
    QMutexLocker lock(&mutex);
    auto it = cache.find(count);
    if (it != cache.end())
        return *it;
    QByteArray out = R"({"type":"FeatureCollection","features":[)";
    for (int i = 0; i < count; ++i) {
        const double x = (i % 500) * 0.01;
        const double y = (i / 500) * 0.01;
        out += QStringLiteral(R"(%1{"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[%2,%3],[%4,%3],[%4,%5],[%2,%5],[%2,%3]]]},"properties":{"id":%6,"name":"p%6","area":%7}})")
                   .arg(i ? QStringLiteral(",") : QString())
                   .arg(x, 0, 'f', 5)
                   .arg(y, 0, 'f', 5)
                   .arg(x + 0.008, 0, 'f', 5)
                   .arg(y + 0.008, 0, 'f', 5)
                   .arg(i)
                   .arg(0.5 + i * 0.25)
                   .toUtf8();
    }
    out += "]}";
    cache.insert(count, out);
    return out;
}

QByteArray LoopbackHttpServer::tilePng(int z, int x, int y)
{
    return encode("PNG", z, x, y);
}

QByteArray LoopbackHttpServer::tileJpeg(int z, int x, int y)
{
    return encode("JPEG", z, x, y);
}

void LoopbackHttpServer::holdPrefix(const QByteArray& prefix)
{
    QMetaObject::invokeMethod(m_worker, [this, prefix] { m_worker->hold(prefix); }, Qt::BlockingQueuedConnection);
}

void LoopbackHttpServer::releaseGate()
{
    QMetaObject::invokeMethod(m_worker, [this] { m_worker->release(); }, Qt::BlockingQueuedConnection);
}

int LoopbackHttpServer::heldCount() const
{
    int n = 0;
    QMetaObject::invokeMethod(m_worker, [this, &n] { n = m_worker->held(); }, Qt::BlockingQueuedConnection);
    return n;
}

QList<LoopbackRequest> LoopbackHttpServer::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

int LoopbackHttpServer::requestCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_requests.size());
}

} // namespace Vantrel::Formats::Web::Testing
