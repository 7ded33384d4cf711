#include "globe/vector/BudgetAdmission.h"

#include "viewer3d/geometry/VectorSourceCacheBudget.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <type_traits>

namespace {

using Vantrel3D::ResourceAdmissionBudget;
using Vantrel3D::GlobeRuntime::budgetAdmission;
using Vantrel3D::GlobeRuntime::MemoryAdmission;
using Vantrel3D::GlobeRuntime::sharedCpuRootAdmission;
using Vantrel3D::GlobeRuntime::VectorSourceCacheBudget;

TEST(BudgetAdmissionTest, ChargesTheBudgetAndItsParentUntilTheLeaseGoes)
{
    auto root = std::make_shared<ResourceAdmissionBudget>(1000, nullptr);
    auto child = std::make_shared<ResourceAdmissionBudget>(500, root);
    MemoryAdmission admit = budgetAdmission(child);
    {
        std::shared_ptr<void> lease = admit(300);
        ASSERT_TRUE(lease);
        EXPECT_EQ(child->state->used.load(), 300u);
        EXPECT_EQ(root->state->used.load(), 300u);
        EXPECT_FALSE(admit(201)) << "the child's own limit holds";
        EXPECT_EQ(child->state->denied.load(), 1u);
    }
    EXPECT_EQ(child->state->used.load(), 0u);
    EXPECT_EQ(root->state->used.load(), 0u);
}

TEST(BudgetAdmissionTest, FunctionKeepsItsBudgetAlive)
{
    MemoryAdmission admit;
    std::weak_ptr<ResourceAdmissionBudget> watched;
    {
        auto budget = std::make_shared<ResourceAdmissionBudget>(64, nullptr);
        watched = budget;
        admit = budgetAdmission(budget);
    }
    EXPECT_FALSE(watched.expired());
    EXPECT_TRUE(admit(64));
    EXPECT_FALSE(admit(65));
    admit = nullptr;
    EXPECT_TRUE(watched.expired());
}

TEST(BudgetAdmissionTest, NullBudgetIsRefused)
{
    EXPECT_THROW(budgetAdmission(nullptr), std::invalid_argument);
}

TEST(BudgetAdmissionTest, SharedCpuRootAdmissionIsAPlainFunctionOverTheRoot)
{
    // Capture-free: it converts to a plain function pointer.
    std::shared_ptr<void> (*plain)(std::uint64_t) = &sharedCpuRootAdmission;
    const MemoryAdmission admit = plain;

    const auto root = VectorSourceCacheBudget::sharedCpuRoot();
    ASSERT_TRUE(root);
    const std::uint64_t before = root->state->used.load();
    {
        std::shared_ptr<void> lease = admit(4096);
        ASSERT_TRUE(lease);
        EXPECT_GE(root->state->used.load(), before + 4096);
        EXPECT_FALSE(admit(root->state->limit + 1));
    }
    EXPECT_EQ(root->state->used.load(), before);
}

} // namespace
