#include "viewer/interop/HostObjectNames.h"

namespace Vantrel::Viewer::Interop {

QString commandObjectName(int id)
{
    return QStringLiteral("VantrelCommand_%1").arg(id);
}

QString controlObjectName(int id)
{
    return QStringLiteral("VantrelControl_%1").arg(id);
}

} // namespace Vantrel::Viewer::Interop
