#include "viewer3d/scene/LoadControl.h"

#include <stdexcept>

namespace Vantrel3D {

namespace {

void throwWhenLoadCancelled(const std::function<bool()>& cancelled)
{
    if (cancelled && cancelled())
        throw std::runtime_error("Loading cancelled");
}

} // namespace

void LoadControl::report(int percent, const QString& text) const
{
    throwWhenLoadCancelled(cancelled);
    if (progress)
        progress(percent, text);
    throwWhenLoadCancelled(cancelled);
}

} // namespace Vantrel3D
