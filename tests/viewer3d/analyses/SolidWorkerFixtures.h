#pragma once

// Shared by the solid-relation worker and query tests: box solids, the
// test workers' paths, a per-test folder that stands in for TMPDIR, and
// an event-loop wait for onFinished.

#include "core/foundation/serialization/JsonText.h"
#include "support/EventWait.h"
#include "tests/support/ProcessGone.h"
#include "viewer3d/analyses/BooleanJobState.h"
#include "viewer3d/geometry/Geometry3D.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>

namespace Vantrel3DTest::SolidWorker {

// An axis-aligned box solid with outward faces.
inline Vantrel3D::Geometry3D box(Vantrel3D::Vec3d low, Vantrel3D::Vec3d high)
{
    Vantrel3D::Geometry3D solid;
    solid.kind = Vantrel3D::Geometry3DKind::Solid;
    for (int i = 0; i < 8; ++i) {
        const bool x = i == 1 || i == 2 || i == 5 || i == 6;
        const bool y = i == 2 || i == 3 || i == 6 || i == 7;
        const bool z = i >= 4;
        solid.positions.push_back({x ? high.x : low.x, y ? high.y : low.y, z ? high.z : low.z});
    }
    static constexpr std::array<std::array<std::uint64_t, 3>, 12> faces {{{0, 2, 1}, {0, 3, 2}, {4, 5, 6},
        {4, 6, 7}, {0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}}};
    for (const auto& f : faces)
        solid.triangles.push_back(f);
    return solid;
}

// A closed solid that is no box: a tetrahedron.
inline Vantrel3D::Geometry3D tetrahedron()
{
    Vantrel3D::Geometry3D solid;
    solid.kind = Vantrel3D::Geometry3DKind::Solid;
    solid.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    solid.triangles = {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {0, 3, 2}};
    return solid;
}

inline Vantrel3D::Geometry3D point(Vantrel3D::Vec3d at)
{
    Vantrel3D::Geometry3D geometry;
    geometry.kind = Vantrel3D::Geometry3DKind::Point;
    geometry.positions = {at};
    return geometry;
}

inline QString script(const char* name)
{
    return QString::fromLocal8Bit(qgetenv("VANTREL_TEST_SOURCE_DIR")) + QStringLiteral("/tests/viewer3d/analyses/workers/")
        + QString::fromLatin1(name);
}

struct Outcome {
    int calls = 0;
    Vantrel3D::BooleanJobState state = Vantrel3D::BooleanJobState::Idle;
    QString message;
};

inline std::function<void(Vantrel3D::BooleanJobState, QString)> recorder(Outcome& outcome)
{
    return [&outcome](Vantrel3D::BooleanJobState state, QString message) {
        ++outcome.calls;
        outcome.state = state;
        outcome.message = std::move(message);
    };
}

inline std::function<bool()> current()
{
    return [] { return true; };
}

// Runs the event loop until `done`; true then.
inline bool spin(const std::function<bool()>& done)
{
    return Vantrel::Support::waitUntil(done);
}

// Waits for the completion, then a little longer so a second call shows.
inline bool wait(const Outcome& outcome)
{
    const bool done = spin([&outcome] { return outcome.calls > 0; });
    QElapsedTimer settle;
    settle.start();
    spin([&settle] { return settle.elapsed() > 100; });
    return done;
}

// Job folders are made under a per-test TMPDIR, so an empty folder
// afterwards shows that nothing was left behind; the workers log there.
class Environment : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir(m_root.path()).mkpath(QStringLiteral("tmp")));
        m_oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", m_root.filePath(QStringLiteral("tmp")).toLocal8Bit());
        qputenv("VANTREL_TEST_SOLID_LOG", logPath().toLocal8Bit());
    }

    void TearDown() override
    {
        if (m_oldTmp.isEmpty())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_oldTmp);
        qunsetenv("VANTREL_TEST_SOLID_LOG");
        qunsetenv("VANTREL_TEST_HOSTILE_MODE");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QString logPath() const { return m_root.filePath(QStringLiteral("run.json")); }

    QJsonObject runLog() const
    {
        QFile file(logPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return Vantrel::Core::Serialization::JsonText::parse(file.readAll()).object();
    }

    void clearLog() const { QFile::remove(logPath()); }

    // The worker's process (and a forked child) ended.
    void expectWorkerGone() const
    {
        const QJsonObject log = runLog();
        ASSERT_TRUE(log.contains(QStringLiteral("pid")));
        EXPECT_TRUE(Vantrel::Testing::processGone(log.value(QStringLiteral("pid")).toInteger()));
        if (log.contains(QStringLiteral("child")))
            EXPECT_TRUE(Vantrel::Testing::processGone(log.value(QStringLiteral("child")).toInteger()));
    }

    bool childForked() const { return runLog().contains(QStringLiteral("child")); }

    QStringList leftInTmp() const
    {
        return QDir(m_root.filePath(QStringLiteral("tmp")))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    static void setMode(const char* mode) { qputenv("VANTREL_TEST_HOSTILE_MODE", mode); }

    QTemporaryDir m_root;
    QByteArray m_oldTmp;
};

} // namespace Vantrel3DTest::SolidWorker
