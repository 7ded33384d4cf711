#include "formats/gdal/vectorlayer/GdalDatasetReplacement.h"

#include "tests/formats/gdal/vectorlayer/GdalVectorLayerFixtures.h"

#include <QFile>

namespace Vantrel::Formats::Tests {
namespace {

using Common::Gdal::GdalDatasetReplacement;

class GdalDatasetReplacementTest : public TemporaryFolderTest {
protected:
    void SetUp() override
    {
        for (const char* name : {"a.shp", "a.shx", "a.dbf", "a.qix"})
            ASSERT_TRUE(writeTextFile(path(QString::fromLatin1(name)), QByteArray("old ") + name));
        for (const char* name : {"t.shp", "t.shx", "t.dbf"})
            ASSERT_TRUE(writeTextFile(path(QString::fromLatin1(name)), QByteArray("new ") + name));
        for (const char* suffix : {".shp", ".shx", ".dbf"})
            m_moves.append({path(QStringLiteral("t") + QLatin1String(suffix)), path(QStringLiteral("a") + QLatin1String(suffix))});
        m_removals = {path(QStringLiteral("a.qix"))};
    }

    QByteArray content(const char* name) const
    {
        QFile file(path(QString::fromLatin1(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QList<GdalDatasetReplacement::Move> m_moves;
    QList<QString> m_removals;
};

TEST_F(GdalDatasetReplacementTest, ReplacesEveryFileAndDropsTheBackups)
{
    GdalDatasetReplacement::replace(m_moves, m_removals);
    EXPECT_EQ(content("a.shp"), QByteArray("new t.shp"));
    EXPECT_EQ(content("a.dbf"), QByteArray("new t.dbf"));
    EXPECT_EQ(content("a.qix"), QByteArray("<missing>"));
    EXPECT_EQ(folderSnapshot(m_dir.path()).size(), 3);
}

TEST_F(GdalDatasetReplacementTest, AnyFailedRenameRestoresTheOldFiles)
{
    const auto before = folderSnapshot(m_dir.path());
    // 4 old files moved aside, then 3 new ones moved in: fail each in turn.
    for (int failing = 0; failing < 7; ++failing) {
        int calls = 0;
        const auto rename = [&](const QString& from, const QString& to) {
            return calls++ != failing && QFile::rename(from, to);
        };
        const QString error = errorOf([&] { GdalDatasetReplacement::replace(m_moves, m_removals, rename); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot replace vector sidecar: "))) << error.toStdString();
        EXPECT_EQ(folderSnapshot(m_dir.path()), before) << "failing rename " << failing;
    }
}

TEST_F(GdalDatasetReplacementTest, StaleBackupIsDiscarded)
{
    ASSERT_TRUE(writeTextFile(GdalDatasetReplacement::backupPath(path(QStringLiteral("a.shp"))), "stale"));
    GdalDatasetReplacement::replace(m_moves, m_removals);
    EXPECT_EQ(content("a.shp"), QByteArray("new t.shp"));
    EXPECT_EQ(folderSnapshot(m_dir.path()).size(), 3);
}

} // namespace
} // namespace Vantrel::Formats::Tests
