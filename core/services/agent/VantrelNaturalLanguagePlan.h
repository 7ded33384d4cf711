#pragma once

/*
 * C interface of the natural-language plan guard: the system contract for the
 * language model and the check of a proposal without running it. Plain C.
 *
 * Text conventions as in VantrelGisOperation.h. _EvaluateProposalJson keeps its
 * failures in this family's thread-local last error (cleared at its start);
 * _SystemContract cannot fail and leaves the last error alone.
 */

#include "vantrel.core_export.h"

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Checks {"proposal", "permissions", "allowedOperations",
 * "confirmationRequiredOperations", "confirmed", "sql"} and answers
 * {"allowed","code","normalizedPlan","operationId","status"} with the status
 * "allowed", "confirmation-required" or "rejected"; -1 when the request is not
 * JSON or the proposal fails normalisation.
 */
VANTREL_CORE_EXPORT int VantrelNaturalLanguagePlan_EvaluateProposalJson(const wchar_t* requestJson, wchar_t* buffer,
                                                                        int capacity);

/* The instruction for the model followed by the catalogue schema. */
VANTREL_CORE_EXPORT int VantrelNaturalLanguagePlan_SystemContract(wchar_t* buffer, int capacity);

/* The calling thread's last error of _EvaluateProposalJson (0: none). */
VANTREL_CORE_EXPORT int VantrelNaturalLanguagePlan_LastError(wchar_t* buffer, int capacity);

#ifdef __cplusplus
}
#endif
