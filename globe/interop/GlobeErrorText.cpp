#include "globe/interop/GlobeErrorText.h"

namespace Vantrel3D::GlobeRuntime::Interop {

std::optional<QString> changedErrorMessage(QString& lastText, const QString& current)
{
    if (current == lastText)
        return std::nullopt;
    lastText = current;
    QString trimmed = current.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

} // namespace Vantrel3D::GlobeRuntime::Interop
