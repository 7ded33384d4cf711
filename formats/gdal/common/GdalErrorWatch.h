#pragma once

#include "vantrel.formats_export.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace Vantrel::Formats::Common::Gdal {

// Takes GDAL's messages (errors and warnings; debug output passes by)
// raised on this thread while it lives, so that the library's own GDAL calls
// print nothing to the console. It keeps the first failure (error or fatal,
// not warnings): some failures (a short read of a Shapefile, a blob GDAL
// cannot decode, a full disk under a DBF) surface only through the error
// handler while the calls themselves go on; later failures of the same scope
// do not replace the first. Watches nest: the innermost sees the messages,
// and hands them on to the watch outside when it ends; the outermost writes
// each distinct message once, with how often it came, to the log.
class VANTREL_FORMATS_EXPORT GdalErrorWatch {
public:
    GdalErrorWatch();
    // `subject` (a dataset path) goes with the messages into the log.
    explicit GdalErrorWatch(const QString& subject);
    ~GdalErrorWatch();
    GdalErrorWatch(const GdalErrorWatch&) = delete;
    GdalErrorWatch& operator=(const GdalErrorWatch&) = delete;

    // Whether a watch of this thread would hear GDAL's messages now and log
    // them under `subject`: a watch of its own inside it would only add
    // bookkeeping to every call (a read per record).
    static bool covers(const QString& subject);

    bool failed() const { return m_failed; }
    // GDAL's text of the first failure, trimmed; empty until one.
    const QString& message() const { return m_message; }
    // Why a call inside the watch failed: GDAL's last error message, followed
    // by the first failure when that says more (a driver's "Failed to read
    // GeoJSON data" after the parser's "At line 3, character 7: Unterminated
    // object"). Either alone when the other is empty or holds it.
    QString failureReason() const;

private:
    struct Message {
        int level = 0;
        int number = 0;
        QByteArray text;
        unsigned long long count = 0;
    };

    void record(int level, int number, const char* text);
    void keep(int level, int number, const QByteArray& text, unsigned long long count);
    void handOver(GdalErrorWatch& outer) const;
    void writeToLog() const;

    GdalErrorWatch* m_outer = nullptr;
    bool m_pushed = false;
    bool m_failed = false;
    QString m_message;
    QString m_subject;
    std::vector<Message> m_messages;
    // Messages past the distinct ones kept: a damaged file may word every
    // record's failure differently.
    unsigned long long m_unlisted = 0;
};

} // namespace Vantrel::Formats::Common::Gdal
