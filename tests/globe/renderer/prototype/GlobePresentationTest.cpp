#include "globe/renderer/prototype/GlobeHttpWindow.h"
#include "globe/renderer/prototype/GlobePresentation.h"
#include "globe/renderer/prototype/QtPresentationSync.h"
#include "globe/tiles/PrototypeLog.h"

#include "tests/globe/renderer/prototype/GlobeHttpWindowFixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QVulkanWindow>

#include <cstdlib>
#include <memory>

namespace globePresentationTest {
namespace {

using Vantrel3D::PresentationBridge;
using Vantrel3D::QtPresentationSync;
using Vantrel3D::Testing::waitFor;

const QString kVersionMessage = QStringLiteral("Qt presentation bridge requires runtime Qt 6.11.0");

// Collects Qt warnings while it lives.
class WarningLog {
public:
    WarningLog()
    {
        messages().clear();
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type == QtWarningMsg)
                messages().append(text);
        });
    }
    ~WarningLog() { qInstallMessageHandler(previous); }
    WarningLog(const WarningLog&) = delete;
    WarningLog& operator=(const WarningLog&) = delete;

    static QStringList& messages()
    {
        static QStringList list;
        return list;
    }

private:
    QtMessageHandler previous = nullptr;
};

// Lines of the prototype log (beside the test program) that hold `text`.
int prototypeLogLines(const QString& text)
{
    // The first use in the process empties what an earlier run left.
    prototypeLogFile();
    QFile file(QCoreApplication::applicationDirPath() + QStringLiteral("/globehttp_log.txt"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    int count = 0;
    for (const QByteArray& line : file.readAll().split('\n'))
        count += QString::fromUtf8(line).endsWith(QLatin1Char(' ') + text);
    return count;
}

std::shared_ptr<QtPresentationSync> syncOf(const GlobeOptions& options)
{
    const auto* hook = options.onSwapChainReady.target<Vantrel3D::QtPresentationReadyHook>();
    return hook ? hook->sync : nullptr;
}

TEST(GlobePresentation, ConfiguringTwiceLeavesHooksSharingTheSecondBridgeOnly)
{
    GlobeOptions options;
    int hostCalls = 0;
    options.onSwapChainReady = [&hostCalls](QVulkanWindow&) { ++hostCalls; };
    options.onSwapChainReleased = [&hostCalls] { ++hostCalls; };
    configureGlobePresentation(options);
    const std::weak_ptr<QtPresentationSync> first = syncOf(options);
    ASSERT_FALSE(first.expired());
    configureGlobePresentation(options);
    const std::shared_ptr<QtPresentationSync> second = syncOf(options);
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(first.expired());
    const auto* frame = options.presentFrame.target<Vantrel3D::QtPresentationFrameHook>();
    const auto* released = options.onSwapChainReleased.target<Vantrel3D::QtPresentationReleasedHook>();
    ASSERT_NE(frame, nullptr);
    ASSERT_NE(released, nullptr);
    EXPECT_EQ(frame->sync, second);
    EXPECT_EQ(released->sync, second);
    // The three hooks and this copy.
    EXPECT_EQ(second.use_count(), 4);
    options.onSwapChainReleased();
    EXPECT_EQ(hostCalls, 0);
}

TEST(GlobePresentation, ReleaseWithoutInitialisationDestroysNothing)
{
    GlobeOptions options;
    configureGlobePresentation(options);
    const std::shared_ptr<QtPresentationSync> sync = syncOf(options);
    ASSERT_NE(sync, nullptr);
    options.onSwapChainReleased();
    options.onSwapChainReleased();
    EXPECT_FALSE(sync->bridge().active());
    EXPECT_EQ(sync->bridge().semaphoreCount(), 0u);
    EXPECT_EQ(sync->bridge().imageCount(), 0u);
    EXPECT_TRUE(sync->error().isEmpty());
}

using GlobePresentationWindowTest = Vantrel3D::Testing::GlobeHttpWindowFixture;

TEST_F(GlobePresentationWindowTest, RendererCallsTheHooksAroundSwapChainsAndFrames)
{
    GlobeOptions options;
    options.networkEnabled = false;
    int ready = 0;
    int presented = 0;
    int released = 0;
    options.onSwapChainReady = [&ready](QVulkanWindow& w) {
        ++ready;
        EXPECT_GE(w.swapChainImageCount(), 1);
    };
    options.presentFrame = [&presented](QVulkanWindow& w) {
        ++presented;
        w.frameReady();
    };
    options.onSwapChainReleased = [&released] { ++released; };
    GlobeHttpWindow& window = makeWindow<GlobeHttpWindow>(options);
    ASSERT_TRUE(showAndWaitForDevice(window));
    ASSERT_TRUE(renderFrames(window, 3));
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(std::uint64_t(presented), window.frameCount());
    destroyWindows();
    EXPECT_EQ(released, ready);
}

TEST_F(GlobePresentationWindowTest, InactiveBridgeSaysWhyOnceAndFramesStillPresent)
{
    if (PresentationBridge::compiledIn())
        GTEST_SKIP() << "this build carries the Qt 6.11.0 bridge";
    const int loggedBefore = prototypeLogLines(kVersionMessage);
    WarningLog warnings;
    GlobeOptions options;
    options.networkEnabled = false;
    configureGlobePresentation(options);
    const std::shared_ptr<QtPresentationSync> sync = syncOf(options);
    GlobeHttpWindow& window = makeWindow<GlobeHttpWindow>(options);
    // Qt 6.4.2 grabs lavapipe's BGRA swap chain with red and blue swapped.
    window.setPreferredColorFormats({VK_FORMAT_B8G8R8A8_UNORM});
    ASSERT_TRUE(showAndWaitForDevice(window, 160, 120));
    ASSERT_TRUE(renderFrames(window, 3));
    EXPECT_EQ(sync->error(), kVersionMessage);
    EXPECT_FALSE(sync->bridge().active());
    EXPECT_EQ(sync->bridge().semaphoreCount(), 0u);

    // A new swap chain runs the hook again without a second report.
    window.resize(200, 150);
    ASSERT_TRUE(waitFor([&window] {
        window.requestUpdate();
        return window.swapChainImageSize() == QSize(200, 150);
    }));
    const std::uint64_t before = window.frameCount();
    ASSERT_TRUE(renderFrames(window, before + 2));

    const QImage image = window.grab().rgbSwapped();
    ASSERT_FALSE(image.isNull());
    // The presented frame shows the globe in the middle, not only the clear
    // colour (0.01, 0.01, 0.03).
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_GT(std::abs(centre.red() - 3) + std::abs(centre.green() - 3) + std::abs(centre.blue() - 8), 6)
        << centre.name().toStdString();

    EXPECT_EQ(sync->error(), kVersionMessage);
    EXPECT_EQ(WarningLog::messages().count(kVersionMessage), 1) << WarningLog::messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(prototypeLogLines(kVersionMessage), loggedBefore + 1);
    destroyWindows();
    EXPECT_EQ(sync->bridge().semaphoreCount(), 0u);
}

} // namespace
} // namespace globePresentationTest
