#pragma once

#include <cstdint>
#include <memory>

// A second shared library that uses the process-wide budgets through its own
// copy of the inline budget code, so a test can compare what both sides see.
#define VANTREL_BUDGET_PROBE_EXPORT __attribute__((visibility("default")))

VANTREL_BUDGET_PROBE_EXPORT const void* budgetProbeCpuRoot();
VANTREL_BUDGET_PROBE_EXPORT const void* budgetProbeVectorCache();
VANTREL_BUDGET_PROBE_EXPORT std::shared_ptr<void> budgetProbeAcquire(std::uint64_t bytes);
VANTREL_BUDGET_PROBE_EXPORT std::uint64_t budgetProbeStamp();
