#include "../WidgetTestSupport.h"
#include "viewer/widget/GisViewer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define PROJECT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PROJECT_TEST_ASAN 1
#endif
#endif
#ifdef PROJECT_TEST_ASAN
// From the sanitizer runtime (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace Vantrel::Viewer;

namespace {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), or -1.
[[maybe_unused]] qint64 statusBytes(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Starts a new peak (VmHWM) at the current resident size; false where the
// kernel does not allow it.
[[maybe_unused]] bool resetPeakResident()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

constexpr qint64 kMiB = 1024 * 1024;

// Peak memory growth while it lives. Plain builds read the resident peak
// (VmHWM, reset first). AddressSanitizer keeps freed blocks resident in its
// quarantine (256 MiB by default), so there the live heap is sampled instead.
class PeakGrowth {
public:
    PeakGrowth()
    {
#ifdef PROJECT_TEST_ASAN
        m_base = static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
        m_peak = m_base;
        m_sampler = std::thread([this] {
            while (!m_stop.load()) {
                const auto now = static_cast<qint64>(__sanitizer_get_current_allocated_bytes());
                m_peak.store(std::max(m_peak.load(), now));
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
#else
        m_base = statusBytes("VmRSS");
        m_valid = m_base > 0 && resetPeakResident();
#endif
    }
    ~PeakGrowth() { finish(); }

    bool valid() const { return m_valid; }
    // Bytes above the starting point at the highest point so far.
    qint64 finish()
    {
#ifdef PROJECT_TEST_ASAN
        if (m_sampler.joinable()) {
            m_stop.store(true);
            m_sampler.join();
        }
        return m_peak.load() - m_base;
#else
        return statusBytes("VmHWM") - m_base;
#endif
    }

private:
    qint64 m_base = 0;
    bool m_valid = true;
#ifdef PROJECT_TEST_ASAN
    std::atomic<qint64> m_peak{0};
    std::atomic<bool> m_stop{false};
    std::thread m_sampler;
#endif
};

} // namespace

// The file is read as a stream in both passes: a project far larger than the
// memory it may take opens with resident memory well below its size.
TEST(ProjectLargeFile, PaddingCommentsDoNotGrowMemoryWithTheFile)
{
    QTemporaryDir dir;
    Tests::WidgetFixtures fx;
    ASSERT_TRUE(Tests::makeFixtures(dir.path(), fx));
    const QString project = dir.filePath(QStringLiteral("padded.vproj"));
    constexpr qint64 fileSize = 200 * kMiB;
    {
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<VantrelProject version=\"2\" layerCount=\"1\"><View hasViewExtent=\"false\"/><Layers>\n");
        // Many comments of 64 KiB, written one at a time.
        const QByteArray comment = "<!--" + QByteArray(64 * 1024 - 8, 'p') + "-->\n";
        while (file.size() < fileSize)
            ASSERT_EQ(file.write(comment), comment.size());
        file.write("<Layer path=\"" + fx.geoJson4326.toUtf8() + "\" provider=\"gdal\" name=\"Last\"/>\n");
        file.write("</Layers></VantrelProject>\n");
        ASSERT_GE(file.size(), fileSize);
    }

    GisViewer viewer;
    viewer.resize(400, 300);
    PeakGrowth growth;
    ASSERT_TRUE(growth.valid());
    ASSERT_TRUE(viewer.openProject(project));
    const qint64 peak = growth.finish();

    // The layer after the padding is there: the whole file was read.
    ASSERT_EQ(viewer.layerCount(), 1);
    EXPECT_EQ(viewer.mapLayerAt(0)->name(), QStringLiteral("Last"));
    // A generous bound, still half the file's 200 MiB (its text in memory
    // would take twice the file).
    EXPECT_LT(peak, 100 * kMiB) << "peak growth " << peak / kMiB << " MiB";
}
