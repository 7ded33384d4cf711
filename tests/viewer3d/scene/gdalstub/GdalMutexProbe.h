#pragma once

// A second shared library asking for the GDAL registration lock, so a test can
// compare the object it sees with the one the test sees.
#define GDAL_MUTEX_PROBE_EXPORT __attribute__((visibility("default")))

GDAL_MUTEX_PROBE_EXPORT const void* gdalMutexProbeAddress();
