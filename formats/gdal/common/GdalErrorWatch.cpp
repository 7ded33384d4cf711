#include "formats/gdal/common/GdalErrorWatch.h"

#include <cpl_error.h>

namespace Vantrel::Formats::Common::Gdal {

namespace {

// The innermost watch of this thread; GDAL's handler stack is per thread too.
thread_local GdalErrorWatch* t_innermost = nullptr;

} // namespace

GdalErrorWatch::GdalErrorWatch()
    : m_outer(t_innermost)
{
    t_innermost = this;
    CPLPushErrorHandlerEx(
        [](CPLErr level, CPLErrorNum, const char* message) {
            if (level != CE_Failure && level != CE_Fatal)
                return;
            if (auto* watch = static_cast<GdalErrorWatch*>(CPLGetErrorHandlerUserData()))
                watch->record(message);
        },
        this);
}

GdalErrorWatch::~GdalErrorWatch()
{
    CPLPopErrorHandler();
    t_innermost = m_outer;
    if (m_failed && m_outer != nullptr)
        m_outer->record(m_message.toUtf8().constData());
}

void GdalErrorWatch::record(const char* message)
{
    if (m_failed)
        return;
    m_failed = true;
    m_message = QString::fromUtf8(message != nullptr ? message : "").trimmed();
}

} // namespace Vantrel::Formats::Common::Gdal
