#include "viewer3d/scene/GdalRegistrationMutex.h"

namespace Vantrel3D {

std::mutex& gdalRegistrationMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace Vantrel3D
