#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <memory>

class QTcpServer;

namespace Vantrel::Cloud::Testing {

// One request as the loopback fault server received it.
struct ReceivedRequest
{
    QByteArray method;
    QByteArray path;                       // with the query
    QByteArray rawHead;                    // request line and header lines as sent
    QHash<QByteArray, QByteArray> headers; // names lower-cased
    QByteArray body;
    quint16 localPort = 0;
};

// What the server answers: raw head and body, optionally followed by a generated
// stream, after an optional delay; or nothing at all.
struct ScriptedAnswer
{
    QByteArray head;              // status line and headers, without the blank line
    QByteArray body;
    qint64 streamBytes = 0;       // filler bytes sent after body as the socket drains
    char streamFill = 'x';
    int delayMilliseconds = 0;
    bool silent = false;          // never answer
    bool closeEarly = false;      // close right after head and body, ignoring Content-Length

    static ScriptedAnswer ok(int status, const QByteArray& reason, const QList<QByteArray>& headers,
                             const QByteArray& body, bool addLength = true);
};

// A small HTTP/1.1 server on 127.0.0.1 (port 0) in a thread of its own, scripted by a
// handler per request, recording every request. Each connection serves one request.
class FaultServer
{
public:
    using Handler = std::function<ScriptedAnswer(const ReceivedRequest&)>;

    explicit FaultServer(Handler handler);
    ~FaultServer();

    quint16 port() const { return m_port; }
    QByteArray url(const QByteArray& path) const;
    // A second listening port served by the same handler (for cross-origin cases).
    quint16 secondPort() const { return m_secondPort; }

    QList<ReceivedRequest> requests() const;
    int requestCount() const;
    // Streams that the client closed before everything was sent.
    int abandonedStreams() const { return m_abandoned.load(); }

private:
    class Worker;
    Handler m_handler;
    QThread m_thread;
    Worker* m_worker = nullptr;
    quint16 m_port = 0;
    quint16 m_secondPort = 0;
    mutable QMutex m_mutex;
    QList<ReceivedRequest> m_requests;
    std::atomic<int> m_abandoned{0};

    friend class Worker;
};

} // namespace Vantrel::Cloud::Testing
