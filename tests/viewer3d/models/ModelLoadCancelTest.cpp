#include "viewer3d/models/ModelLoadCancel.h"
#include "ModelTestText.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace Vantrel3D;

using Vantrel3DTest::outcome;

TEST(ModelLoadCancel, FlagIsTestedBeforeTheCallback)
{
    std::atomic<bool> cancel{false};
    int calls = 0;
    bool answer = false;
    std::function<bool()> callback = [&] {
        ++calls;
        return answer;
    };
    const std::function<bool()> empty;

    EXPECT_EQ(outcome([&] { checkModelLoadCancelled(cancel, empty); }), "ok");
    EXPECT_EQ(outcome([&] { checkModelLoadCancelled(cancel, callback); }), "ok");
    EXPECT_EQ(calls, 1);
    answer = true;
    EXPECT_EQ(outcome([&] { checkModelLoadCancelled(cancel, callback); }), "Model load cancelled.");
    EXPECT_EQ(calls, 2);

    cancel = true;
    EXPECT_EQ(outcome([&] { checkModelLoadCancelled(cancel, callback); }), "Model load cancelled.");
    EXPECT_EQ(calls, 2) << "the callback must not run when the flag is set";
}

TEST(ModelLoadCancel, CallableFormSeesLaterChanges)
{
    std::atomic<bool> cancel{false};
    const std::function<bool()> empty;
    const auto check = modelLoadCancelCheck(cancel, empty);
    EXPECT_EQ(outcome(check), "ok");
    cancel = true;
    EXPECT_EQ(outcome(check), "Model load cancelled.");
}
