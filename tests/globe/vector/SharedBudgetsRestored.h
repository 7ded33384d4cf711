#pragma once

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

// Tests that charge the process-wide budgets: each must give back exactly
// what it took. `release` drops what the test still holds before the check.
class SharedBudgetsRestored : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_rootUsed = VectorSourceCacheBudget::sharedCpuRoot()->state->used.load();
        m_cacheUsed = VectorSourceCacheBudget::shared()->state->used.load();
    }

    void TearDown() override
    {
        release();
        EXPECT_EQ(VectorSourceCacheBudget::sharedCpuRoot()->state->used.load(), m_rootUsed);
        EXPECT_EQ(VectorSourceCacheBudget::shared()->state->used.load(), m_cacheUsed);
    }

    virtual void release() {}

    std::uint64_t m_rootUsed = 0;
    std::uint64_t m_cacheUsed = 0;
};

} // namespace Vantrel3D::GlobeRuntime
