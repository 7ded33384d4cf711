#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>

namespace Vantrel::Formats::Web::Testing {

// One request as the server received it.
struct LoopbackRequest {
    QByteArray method;
    QByteArray path;     // without the query
    QByteArray rawQuery; // as sent, without "?"
    QHash<QByteArray, QByteArray> headers; // names lower-cased
};

// A small HTTP/1.1 server with keep-alive on 127.0.0.1 (port 0), running on a
// thread of its own and stopped by its destructor. Routes:
//   /xyz/{z}/{x}/{y}.png   PNG tile whose colour encodes z, x and y
//   /jpeg/{z}/{x}/{y}.jpg  JPEG tile
//   /status/{code}         that status with a short text body
//   /text                  200 text/plain
//   /empty                 200 with no body
//   /redirect/<rest>       302 to /<rest>
//   /slow/{ms}/<rest>      /<rest> after a delay
//   /hang                  accepted, never answered
//   /large/{MiB}           200 streaming that many MiB of zeros
//   /ows                   WMS: GetCapabilities, GetMap (PNG of WIDTH x HEIGHT),
//                          ServiceException with status 200 for LAYERS=unknown
//   /wmts                  WMTS KVP GetTile (TILEMATRIX, TILEROW, TILECOL)
//   /wfs                   WFS GetCapabilities, or GetFeature bodies chosen by
//                          TYPENAME(S): mixed, empty, point, array, invalid,
//                          nullgeom, multipoint, html, error (500), blank,
//                          hang, large (8 MiB stream), polygons50k
//   /wmts/{layer}/{style}/{tms}/{z}/{y}/{x}.png  WMTS REST tile
// Requests whose path starts with a gated prefix are held until released.
class LoopbackHttpServer {
public:
    LoopbackHttpServer();
    ~LoopbackHttpServer();

    quint16 port() const { return m_port; }
    QString baseUrl() const;

    static QByteArray tilePng(int z, int x, int y);
    static QByteArray tileJpeg(int z, int x, int y);
    // GeoJSON FeatureCollection of count small square polygons (cached).
    static QByteArray polygonCollection(int count);

    // Holds answers to paths starting with the prefix until releaseGate().
    void holdPrefix(const QByteArray& prefix);
    void releaseGate();
    int heldCount() const;

    QList<LoopbackRequest> requests() const;
    int requestCount() const;
    int peakConcurrentRequests() const { return m_peakConcurrent.load(); }
    int acceptedConnections() const { return m_accepted.load(); }

private:
    class Worker;
    friend class Worker;
    QThread m_thread;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QList<LoopbackRequest> m_requests;
    std::atomic<int> m_concurrent{0};
    std::atomic<int> m_peakConcurrent{0};
    std::atomic<int> m_accepted{0};
};

} // namespace Vantrel::Formats::Web::Testing
