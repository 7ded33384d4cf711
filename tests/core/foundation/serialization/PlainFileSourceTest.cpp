#include "core/foundation/serialization/PlainFileSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

using Vantrel::Core::Serialization::PlainFileSource;

namespace {

class DatasetPathTest : public ::testing::Test {
protected:
    QString at(const QString& name) const { return m_dir.filePath(name); }

    void put(const QString& name, const QByteArray& bytes = QByteArray("II*\0", 4)) const
    {
        QFile file(at(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    void fifo(const QString& name) const { ASSERT_EQ(::mkfifo(QFile::encodeName(at(name)).constData(), 0600), 0); }

    // A one-band VRT whose source is `source` (relative to the VRT when asked).
    static QByteArray vrt(const QString& source, bool relative)
    {
        return QStringLiteral("<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\">\n"
                              "  <VRTRasterBand dataType=\"Byte\" band=\"1\">\n"
                              "    <SimpleSource>\n"
                              "      <SourceFilename relativeToVRT=\"%1\">%2</SourceFilename>\n"
                              "      <SourceBand>1</SourceBand>\n"
                              "    </SimpleSource>\n"
                              "  </VRTRasterBand>\n"
                              "</VRTDataset>\n")
            .arg(relative ? 1 : 0)
            .arg(source)
            .toUtf8();
    }

    // A vector VRT of one layer read from `source`.
    static QByteArray ogrVrt(const QString& source, bool relative)
    {
        return QStringLiteral("<OGRVRTDataSource>\n"
                              "  <OGRVRTLayer name=\"rows\">\n"
                              "    <SrcDataSource relativeToVRT=\"%1\">%2</SrcDataSource>\n"
                              "  </OGRVRTLayer>\n"
                              "</OGRVRTDataSource>\n")
            .arg(relative ? 1 : 0)
            .arg(source)
            .toUtf8();
    }

    QTemporaryDir m_dir;
};

} // namespace

// Only the names GDAL opens beside a dataset count: its base name with a
// dot-suffix, the imagery readers' metadata files, and nothing that merely
// starts with the same letters.
TEST_F(DatasetPathTest, SideFilesAreTheNamesGdalProbes)
{
    const struct {
        const char* dataset;
        const char* special;
        bool refused;
    } cases[] = {
        {"dem.tif", "dem.tif.ovr", true},
        {"dem.tif", "dem.aux", true},
        {"dem.tif", "dem.tif.aux.xml", true},
        {"dem.tif", "DEM.TFW", true},
        {"dem.tif", "dem_rpc.txt", true},
        {"dem.tif", "dem_MTL.txt", true},
        {"scene_B1.tif", "scene_MTL.txt", true},
        {"dem.tif", "METADATA.DIM", true},
        {"my.dem.tif", "my.dem.tif.ovr", true},
        {"dem.tif", "dem_unrelated_pipe", false},
        {"d.tif", "dx.sock", false},
        {"dem.tif", "demx.ovr", false},
        {"my.dem.tif", "my.other", false},
        {"dem.tif", "dem.tif.pgidx", false},
        {"dem.tif", "other_rpc.txt", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.dataset) + " beside " + c.special);
        QTemporaryDir folder;
        const QString dataset = folder.filePath(QString::fromUtf8(c.dataset));
        QFile file(dataset);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        const QString special = folder.filePath(QString::fromUtf8(c.special));
        ASSERT_EQ(::mkfifo(QFile::encodeName(special).constData(), 0600), 0);
        const QString refusal = PlainFileSource::datasetPathRefusal(dataset);
        EXPECT_EQ(!refusal.isEmpty(), c.refused) << refusal.toStdString();
        EXPECT_EQ(PlainFileSource::isSafeDatasetPath(dataset), !c.refused);
        if (c.refused) {
            // The reason names the file in the way.
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.special))) << refusal.toStdString();
            EXPECT_TRUE(refusal.contains(QStringLiteral("side file"))) << refusal.toStdString();
        }
    }
}

TEST_F(DatasetPathTest, TheNamedPathItselfMustBeRegular)
{
    fifo(QStringLiteral("pipe.tif"));
    EXPECT_EQ(PlainFileSource::datasetPathRefusal(at(QStringLiteral("pipe.tif"))),
              QStringLiteral("Not a regular file (a FIFO, socket or device): %1").arg(at(QStringLiteral("pipe.tif"))));
    EXPECT_FALSE(PlainFileSource::datasetPathRefusal(QStringLiteral("/dev/zero")).isEmpty());
    // Missing names and connection strings are GDAL's to judge.
    EXPECT_TRUE(PlainFileSource::isSafeDatasetPath(at(QStringLiteral("missing.tif"))));
    EXPECT_TRUE(PlainFileSource::isSafeDatasetPath(QStringLiteral("PG:dbname=gis")));
    EXPECT_TRUE(PlainFileSource::isSafeDatasetPath(QString()));
}

// A folder dataset reads the folder's entries: any special entry refuses
// it, as a special file at the dataset's name or beside it refuses a file.
TEST_F(DatasetPathTest, SpecialFilesWhereGdalReadsAFolderOrAFile)
{
    const struct {
        const char* path;                  // what is opened
        std::vector<const char*> regular;  // regular files made first
        const char* special;               // made a FIFO, or none
        const char* reason;                // %1 the opened path, %2 the special entry; none passes
    } cases[] = {
        {"shapes", {"shapes/a.shp", "shapes/a.shx", "shapes/a.dbf"}, "shapes/z.shp",
         "A FIFO, socket or device where GDAL reads the folder %1: z.shp"},
        {"shapes", {"shapes/a.shp"}, "shapes/notes", "A FIFO, socket or device where GDAL reads the folder %1: notes"},
        {"g.shp", {"g.shp", "g.shx"}, "g.dbf", "A FIFO, socket or device where GDAL looks for a side file of %1: g.dbf"},
        {"pipe.shp", {}, "pipe.shp", "Not a regular file (a FIFO, socket or device): %1"},
        {"shapes", {"shapes/a.shp", "shapes/a.shx", "shapes/a.dbf", "shapes/b.shp", "shapes/b.dbf"}, nullptr, nullptr},
        {"shapes", {"shapes/a.shp", "shapes/deeper/b.txt"}, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with " + (c.special ? c.special : "no special file"));
        QTemporaryDir folder;
        for (const char* name : c.regular) {
            const QString file = folder.filePath(QString::fromUtf8(name));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
            QFile made(file);
            ASSERT_TRUE(made.open(QIODevice::WriteOnly));
        }
        if (c.special) {
            const QString special = folder.filePath(QString::fromUtf8(c.special));
            ASSERT_TRUE(QDir().mkpath(QFileInfo(special).absolutePath()));
            ASSERT_EQ(::mkfifo(QFile::encodeName(special).constData(), 0600), 0);
        }
        const QString path = folder.filePath(QString::fromUtf8(c.path));
        const QString expected = c.reason ? QString::fromUtf8(c.reason)
                                                .replace(QLatin1String("%2"), QFileInfo(QString::fromUtf8(c.special)).fileName())
                                                .replace(QLatin1String("%1"), path)
                                          : QString();
        EXPECT_EQ(PlainFileSource::datasetPathRefusal(path), expected);
    }
}

// A VRT names the files GDAL opens with it: each must be regular, with no
// special file where GDAL looks for its side files, however it is named.
TEST_F(DatasetPathTest, VrtSourcesAreCheckedLikeTheDataset)
{
    put(QStringLiteral("good.tif"));
    fifo(QStringLiteral("pipe.tif"));
    put(QStringLiteral("shadowed.tif"));
    fifo(QStringLiteral("shadowed.tif.ovr"));
    put(QStringLiteral("good.vrt"), vrt(QStringLiteral("good.tif"), true));
    put(QStringLiteral("relative.vrt"), vrt(QStringLiteral("pipe.tif"), true));
    put(QStringLiteral("absolute.vrt"), vrt(at(QStringLiteral("pipe.tif")), false));
    put(QStringLiteral("sidefile.vrt"), vrt(QStringLiteral("shadowed.tif"), true));
    put(QStringLiteral("nested.vrt"), vrt(QStringLiteral("relative.vrt"), true));
    put(QStringLiteral("device.vrt"), vrt(QStringLiteral("/dev/zero"), false));
    put(QStringLiteral("wrapped.vrt"),
        vrt(QStringLiteral("/vsisubfile/0_100,%1").arg(at(QStringLiteral("pipe.tif"))), false));
    put(QStringLiteral("connection.vrt"), vrt(QStringLiteral("vrt://%1?bands=1").arg(at(QStringLiteral("relative.vrt"))), false));
    put(QStringLiteral("self.vrt"), vrt(QStringLiteral("self.vrt"), true));
    put(QStringLiteral("remote.vrt"), vrt(QStringLiteral("/vsicurl/http://127.0.0.1:9/x.tif"), false));
    // Vector VRTs name their sources too.
    put(QStringLiteral("rows.csv"), QByteArray("a\n1\n"));
    fifo(QStringLiteral("pipe.csv"));
    put(QStringLiteral("rows.vrt"), ogrVrt(QStringLiteral("rows.csv"), true));
    put(QStringLiteral("vector.vrt"), ogrVrt(QStringLiteral("pipe.csv"), true));
    put(QStringLiteral("vectornested.vrt"), ogrVrt(at(QStringLiteral("relative.vrt")), false));

    EXPECT_TRUE(PlainFileSource::isSafeDatasetPath(at(QStringLiteral("good.vrt"))));
    EXPECT_TRUE(PlainFileSource::isSafeDatasetPath(at(QStringLiteral("self.vrt"))));
    EXPECT_TRUE(PlainFileSource::isSafeDatasetPath(at(QStringLiteral("remote.vrt"))));
    EXPECT_TRUE(PlainFileSource::isSafeDatasetPath(at(QStringLiteral("rows.vrt"))));
    for (const char* name : {"relative.vrt", "absolute.vrt", "sidefile.vrt", "nested.vrt", "device.vrt",
                             "wrapped.vrt", "connection.vrt", "vector.vrt", "vectornested.vrt"}) {
        SCOPED_TRACE(name);
        const QString refusal = PlainFileSource::datasetPathRefusal(at(QString::fromUtf8(name)));
        EXPECT_TRUE(refusal.contains(QStringLiteral("a source named by"))) << refusal.toStdString();
    }
    EXPECT_EQ(PlainFileSource::datasetPathRefusal(at(QStringLiteral("relative.vrt"))),
              QStringLiteral("Not a regular file (a FIFO, socket or device): %1 (a source named by %2)")
                  .arg(at(QStringLiteral("pipe.tif")), at(QStringLiteral("relative.vrt"))));

    // The same through the names GDAL accepts besides a plain path.
    EXPECT_FALSE(PlainFileSource::isSafeDatasetPath(QStringLiteral("vrt://%1").arg(at(QStringLiteral("absolute.vrt")))));
    EXPECT_FALSE(PlainFileSource::isSafeDatasetPath(QString::fromUtf8(vrt(at(QStringLiteral("pipe.tif")), false))));
    EXPECT_FALSE(PlainFileSource::isSafeDatasetPath(QStringLiteral("/vsigzip/%1").arg(at(QStringLiteral("pipe.tif")))));
    EXPECT_TRUE(PlainFileSource::isSafeDatasetPath(QString::fromUtf8(vrt(at(QStringLiteral("good.tif")), false))));
    EXPECT_FALSE(PlainFileSource::isSafeDatasetPath(QString::fromUtf8(ogrVrt(at(QStringLiteral("pipe.csv")), false))));
}
