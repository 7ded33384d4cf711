// Host C callbacks behind the load slots, the load toolbar's adapters and the
// application guard inside a program that already has a QApplication.
#include "viewer/interop/LoadCallbackAdapters.h"
#include "viewer/interop/ViewerApplication.h"

#include "viewer/data/loading/LayerLoadOptions.h"
#include "viewer/widget/GisViewer.h"

#include <QCoreApplication>
#include <QApplication>
#include <QLabel>
#include <QProgressBar>

#include <gtest/gtest.h>

#include <vector>

namespace Vantrel::Viewer::Tests {
namespace {

using namespace Interop;
using FeatureSources::SpatialIndexPreparationState;

struct HostCalls {
    std::vector<std::pair<int, QString>> progress; // text "<null>" for a null pointer
    std::vector<int> states;
    int cancels = 0;
    bool cancelAnswer = false;
};

void hostProgress(int percent, const wchar_t* text, void* user)
{
    static_cast<HostCalls*>(user)->progress.emplace_back(
        percent, text ? QString::fromWCharArray(text) : QStringLiteral("<null>"));
}
bool hostCancel(void* user)
{
    auto* calls = static_cast<HostCalls*>(user);
    ++calls->cancels;
    return calls->cancelAnswer;
}
void hostIndexState(int state, void* user)
{
    static_cast<HostCalls*>(user)->states.push_back(state);
}

TEST(LoadCallbackAdaptersTest, PercentsAndTextsShareTheProgressCallback)
{
    HostCalls calls;
    Loading::LayerLoadOptions options;
    installHostLoadCallbacks(options, hostProgress, nullptr, nullptr, &calls);
    ASSERT_TRUE(options.progressCallback);
    ASSERT_TRUE(options.statusCallback);
    EXPECT_FALSE(options.cancellationCallback);
    EXPECT_FALSE(options.spatialIndexStateCallback);
    options.progressCallback(40);
    options.statusCallback(QStringLiteral("Reading ünïcode"));
    options.statusCallback(QString());
    ASSERT_EQ(calls.progress.size(), 3u);
    EXPECT_EQ(calls.progress[0], std::make_pair(40, QStringLiteral("<null>")));
    EXPECT_EQ(calls.progress[1], std::make_pair(-1, QStringLiteral("Reading ünïcode")));
    EXPECT_EQ(calls.progress[2], std::make_pair(-1, QStringLiteral("<null>")));
}

TEST(LoadCallbackAdaptersTest, CancelAndIndexStateReachTheHost)
{
    HostCalls calls;
    Loading::LayerLoadOptions options;
    installHostLoadCallbacks(options, nullptr, hostCancel, hostIndexState, &calls);
    EXPECT_FALSE(options.progressCallback);
    EXPECT_FALSE(options.statusCallback);
    EXPECT_FALSE(options.cancellationCallback());
    calls.cancelAnswer = true;
    EXPECT_TRUE(options.cancellationCallback());
    EXPECT_EQ(calls.cancels, 2);
    options.spatialIndexStateCallback(SpatialIndexPreparationState(2));
    EXPECT_EQ(calls.states, std::vector<int>{2});
}

TEST(LoadCallbackAdaptersTest, ProjectProgressWithAndWithoutHost)
{
    HostCalls calls;
    auto progress = hostProjectProgress(hostProgress, &calls);
    progress(10, QString());
    progress(20, QStringLiteral("Layers"));
    ASSERT_EQ(calls.progress.size(), 2u);
    EXPECT_EQ(calls.progress[0], std::make_pair(10, QStringLiteral("<null>")));
    EXPECT_EQ(calls.progress[1], std::make_pair(20, QStringLiteral("Layers")));
    hostProjectProgress(nullptr, nullptr)(50, QStringLiteral("ignored"));
}

TEST(LoadCallbackAdaptersTest, ToolbarClampsPercentsAndSharesTheCancelFlag)
{
    QProgressBar bar;
    bar.setRange(0, 100);
    QLabel label;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    Loading::LayerLoadOptions options;
    installToolbarLoadCallbacks(options, &bar, &label, flag);
    options.progressCallback(150);
    EXPECT_EQ(bar.value(), 100);
    options.progressCallback(-5);
    EXPECT_EQ(bar.value(), 0);
    options.statusCallback(QStringLiteral("Indexing"));
    EXPECT_EQ(label.text(), QStringLiteral("Indexing"));
    EXPECT_FALSE(options.cancellationCallback());

    requestToolbarCancel(flag, &label);
    EXPECT_EQ(label.text(), QStringLiteral("Cancel requested..."));
    EXPECT_TRUE(options.cancellationCallback());

    GisViewer viewer;
    clearToolbarLoad(flag, &viewer, &bar, &label);
    EXPECT_FALSE(options.cancellationCallback());
    EXPECT_EQ(label.text(), QStringLiteral("Layers cleared."));
    EXPECT_EQ(bar.value(), 0);

    // The flag outlives the toolbar's own copy.
    flag.reset();
    EXPECT_FALSE(options.cancellationCallback());
}

TEST(ViewerApplicationTest, ExistingQApplicationIsReturned)
{
    ASSERT_NE(qApp, nullptr);
    EXPECT_EQ(ensureViewerApplication(), qobject_cast<QApplication*>(QCoreApplication::instance()));
    EXPECT_EQ(ensureViewerApplication(), ensureViewerApplication());
}

} // namespace
} // namespace Vantrel::Viewer::Tests
