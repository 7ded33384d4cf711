#pragma once

/*
 * C interface of the cloud library: a client handle owning one range cache and one COG,
 * GeoParquet and PMTiles source; probes, GDAL paths and STAC search as JSON text. Plain C.
 *
 * Text is NUL-terminated wchar_t (UTF-32 on Linux); a null input reads as empty.
 * Text output goes into a caller's buffer of `capacity` wchar_t units that receives at most
 * capacity - 1 units and a NUL; the functions return the full length (a null buffer makes a
 * size query), or -1 on failure. Status functions return 1 or 0; CreateClient returns null
 * on failure.
 *
 * Each thread has its own last error for this family. Every function but _LastError and
 * _DestroyClient clears it when it starts and sets it on failure.
 *
 * The six network functions (the probes and the STAC functions) create a temporary Qt core
 * application for the duration of the call when the host has none; such calls then run one
 * at a time across the process.
 */

#include "vantrel.cloud_export.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque client handle, owned by the caller from _CreateClient until _DestroyClient. */
typedef struct VantrelCloudClient VantrelCloudClient;

VANTREL_CLOUD_EXPORT VantrelCloudClient* VantrelCloud_CreateClient(const wchar_t* optionsJson);
VANTREL_CLOUD_EXPORT void VantrelCloud_DestroyClient(VantrelCloudClient* client);
VANTREL_CLOUD_EXPORT int VantrelCloud_SetHeadersJson(VantrelCloudClient* client, const wchar_t* headersJson);
VANTREL_CLOUD_EXPORT int VantrelCloud_SetTimeout(VantrelCloudClient* client, int milliseconds);
VANTREL_CLOUD_EXPORT int VantrelCloud_ClearCache(VantrelCloudClient* client);
VANTREL_CLOUD_EXPORT int VantrelCloud_CacheStatisticsJson(VantrelCloudClient* client, wchar_t* buffer, int capacity);
VANTREL_CLOUD_EXPORT int VantrelCloud_CogProbeJson(VantrelCloudClient* client, const wchar_t* url,
                                                   const wchar_t* headersJson, wchar_t* buffer, int capacity);
VANTREL_CLOUD_EXPORT int VantrelCloud_CogGdalVirtualPath(VantrelCloudClient* client, const wchar_t* url,
                                                         wchar_t* buffer, int capacity);
VANTREL_CLOUD_EXPORT int VantrelCloud_PmTilesProbeJson(VantrelCloudClient* client, const wchar_t* url,
                                                       const wchar_t* headersJson, wchar_t* buffer, int capacity);
VANTREL_CLOUD_EXPORT int VantrelCloud_PmTilesInspectJson(VantrelCloudClient* client, const wchar_t* pathOrUrl,
                                                         const wchar_t* headersJson, wchar_t* buffer, int capacity);
VANTREL_CLOUD_EXPORT int VantrelCloud_PmTilesGdalVirtualPath(VantrelCloudClient* client, const wchar_t* url,
                                                             wchar_t* buffer, int capacity);
VANTREL_CLOUD_EXPORT int VantrelCloud_GeoParquetProbeJson(VantrelCloudClient* client, const wchar_t* url,
                                                          const wchar_t* headersJson, wchar_t* buffer, int capacity);
VANTREL_CLOUD_EXPORT int VantrelCloud_GeoParquetGdalVirtualPath(VantrelCloudClient* client, const wchar_t* url,
                                                                wchar_t* buffer, int capacity);
VANTREL_CLOUD_EXPORT int VantrelCloud_StacSearchJson(VantrelCloudClient* client, const wchar_t* catalogUrl,
                                                     const wchar_t* searchJson, wchar_t* buffer, int capacity);
VANTREL_CLOUD_EXPORT int VantrelCloud_StacResolveCogLayerJson(VantrelCloudClient* client, const wchar_t* catalogUrl,
                                                              const wchar_t* searchJson, const wchar_t* assetKey,
                                                              int itemIndex, wchar_t* buffer, int capacity);
VANTREL_CLOUD_EXPORT int VantrelCloud_LastError(wchar_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif
