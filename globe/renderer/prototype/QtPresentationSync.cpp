#include "globe/renderer/prototype/QtPresentationSync.h"

#include "globe/tiles/PrototypeLog.h"

#include <QVulkanWindow>
#include <QtGlobal>

namespace Vantrel3D {

void QtPresentationSync::initialise(QVulkanWindow& window)
{
    if (!m_error.isEmpty())
        return;
    // Without Qt's private frame record this build cannot exchange anything,
    // whatever Qt runs: check 1 fails here rather than in the bridge.
    if (!PresentationBridge::compiledIn()) {
        fail(QStringLiteral("Qt presentation bridge requires runtime Qt %1").arg(QLatin1String("6.11.0")));
        return;
    }
    const QString failure = m_bridge.initialise(&window);
    if (!failure.isEmpty())
        fail(failure);
}

void QtPresentationSync::present(QVulkanWindow& window)
{
    const QString failure = m_bridge.present(&window);
    if (!failure.isEmpty())
        fail(failure);
}

void QtPresentationSync::release()
{
    m_bridge.release();
}

void QtPresentationSync::fail(const QString& message)
{
    m_bridge.release();
    if (!m_error.isEmpty())
        return;
    m_error = message;
    prototypeLog(prototypeLogFile(), message);
    qWarning("%s", qUtf8Printable(message));
}

} // namespace Vantrel3D
