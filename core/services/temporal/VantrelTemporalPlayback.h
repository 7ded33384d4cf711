#pragma once

/*
 * C interface of the temporal playback controller, driven by JSON commands.
 * Plain C. Text conventions as in VantrelTemporalIndex.h; this family has its
 * own per-thread last error, cleared by every function but _LastError and
 * _Destroy.
 *
 * _CommandJson with a null buffer runs the command, keeps its response on the
 * calling thread and returns the length; the next call on that thread with a
 * buffer, the same controller and exactly the same command text receives the
 * kept response without running the command again. A thread keeps at most one
 * response; a non-null buffer with a capacity of 0 or less keeps nothing.
 */

#include "vantrel.core_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handle; owned by the caller from _Create until _Destroy. */
typedef struct VantrelTemporalPlayback VantrelTemporalPlayback;

/*
 * {"startUtc", "endUtc", "frameStepMilliseconds", "windowMilliseconds",
 * "frameBudgetMilliseconds", "loop"}. Null on failure.
 */
VANTREL_CORE_EXPORT VantrelTemporalPlayback* VantrelTemporalPlayback_Create(const wchar_t* optionsJson);

/*
 * {"command": "setLayers"|"play"|"pause"|"seek"|"beginFrame"|"submitLayerFrame"|
 * "snapshot", ...}; answers {"snapshot", ["request" | "committed"]}. Full
 * length, or -1.
 */
VANTREL_CORE_EXPORT int VantrelTemporalPlayback_CommandJson(VantrelTemporalPlayback* controller,
                                                            const wchar_t* commandJson, wchar_t* buffer,
                                                            int capacity);

/* Releases the controller and the response kept for it on this thread; null is ignored. */
VANTREL_CORE_EXPORT void VantrelTemporalPlayback_Destroy(VantrelTemporalPlayback* controller);

/* Full length of the calling thread's last error of this family (0: none). */
VANTREL_CORE_EXPORT int VantrelTemporalPlayback_LastError(wchar_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif
