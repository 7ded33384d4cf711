#include "globe/vector/VectorProgress.h"

namespace Vantrel3D::GlobeRuntime {

QString cancelledText()
{
    return QStringLiteral("Operation cancelled.");
}

void reportProgress(const VectorProgressFunction& progress, const QString& text, int value, int total)
{
    if (progress) {
        progress(text, value, total);
    }
}

} // namespace Vantrel3D::GlobeRuntime
