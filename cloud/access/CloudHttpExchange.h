#pragma once

#include "vantrel.cloud_export.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <functional>

class QNetworkRequest;

namespace Vantrel::Cloud {

// One blocking HTTP exchange on the calling thread: a manager of its own, a nested
// event loop, a single-shot time-out and an optional 25 ms cancellation poll. The body
// is read as it arrives and never kept beyond a limit.
class VANTREL_CLOUD_EXPORT CloudHttpExchange
{
public:
    enum class Verb { Get, Head, Post };

    struct Options
    {
        int timeoutMilliseconds = 30000;
        std::function<bool()> cancelled;           // polled every 25 ms when set
        qint64 bodyLimit = 0;                      // bytes kept; more aborts the transfer
        const char* timeoutMessage = "HTTP request timed out";
        const char* cancelMessage = "HTTP request cancelled";
    };

    struct Result
    {
        bool failed = false;           // the reply ended with an error
        QString errorText;             // Qt's (or our) error text, without user-info
        int statusCode = 0;
        QUrl url;                      // after redirects
        QByteArray body;               // at most bodyLimit bytes
        qint64 receivedBytes = 0;      // body bytes received, kept or not
        bool overflowed = false;       // more than bodyLimit bytes arrived
        QHash<QByteArray, QByteArray> headers; // names in lower case

        QByteArray header(const QByteArray& lowerName) const { return headers.value(lowerName); }
    };

    // Throws std::runtime_error with the options' cancel or time-out message.
    // Redirects are followed to http(s) only, never from https to http, and never to
    // another origin while credentials (Authorization, Proxy-Authorization, Cookie) are set.
    static Result run(const QNetworkRequest& request, Verb verb, const QByteArray& body,
                      const Options& options);
};

} // namespace Vantrel::Cloud
