#pragma once

#include "vantrel.formats_export.h"

#include <QString>

namespace Vantrel::Formats::Common::Gdal {

// Keeps GDAL's first failure (error or fatal, not warnings) raised on this
// thread while it lives. Some failures (a short read of a Shapefile, a
// blob GDAL cannot decode, a full disk under a DBF) surface only through
// the error handler while the calls themselves go on; later failures of the
// same scope do not replace the first. Watches nest: the innermost sees the
// failures, and hands them on to the watch outside when it ends.
class VANTREL_FORMATS_EXPORT GdalErrorWatch {
public:
    GdalErrorWatch();
    ~GdalErrorWatch();
    GdalErrorWatch(const GdalErrorWatch&) = delete;
    GdalErrorWatch& operator=(const GdalErrorWatch&) = delete;

    bool failed() const { return m_failed; }
    // GDAL's text of the first failure, trimmed; empty until one.
    const QString& message() const { return m_message; }

private:
    void record(const char* message);

    GdalErrorWatch* m_outer = nullptr;
    bool m_failed = false;
    QString m_message;
};

} // namespace Vantrel::Formats::Common::Gdal
