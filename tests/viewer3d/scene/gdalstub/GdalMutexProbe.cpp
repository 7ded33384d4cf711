#include "GdalMutexProbe.h"

#include "viewer3d/scene/GdalRegistrationMutex.h"

const void* gdalMutexProbeAddress()
{
    return &Vantrel3D::gdalRegistrationMutex();
}
