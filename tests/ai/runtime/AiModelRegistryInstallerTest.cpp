#include "ai/runtime/AiModelRegistryInstaller.h"

#include "AiRegistryTestSupport.h"
#include "AiTestErrors.h"
#include "tests/support/TestFileSizeLimit.h"
#include "AiTestBytes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel::AI;
using namespace Vantrel::AI::Testing;

namespace {

const QByteArray kArtifact = QByteArrayLiteral("model artifact bytes");

using Vantrel::AI::Testing::shaOf;

AiModelRegistryEntry entryFor(const QByteArray& bytes, const QString& version = QStringLiteral("1.0"))
{
    return registryEntry(QStringLiteral("landcover"), version, shaOf(bytes));
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// A fetcher that counts its calls and hands out fixed bytes.
struct CountingFetcher
{
    QByteArray bytes = kArtifact;
    int calls = 0;
    QString lastUrl;

    AiModelArtifactFetcher function()
    {
        return [this](const QString& url) {
            ++calls;
            lastUrl = url;
            return bytes;
        };
    }
};

class AiModelRegistryInstallerTest : public testing::Test
{
protected:
    QTemporaryDir temp;
    QString mirror = temp.filePath(QStringLiteral("mirror"));
    QString destination = temp.filePath(QStringLiteral("dest/models"));

    void SetUp() override { ASSERT_TRUE(QDir().mkpath(mirror)); }

    AiModelInstallOptions options(std::int64_t budget = 0) const
    {
        AiModelInstallOptions o;
        o.destinationDirectory = destination;
        o.offlineMirrorDirectory = mirror;
        o.maximumBytes = budget;
        return o;
    }

    QString target() const { return destination + QStringLiteral("/landcover-1.0.vrmodel"); }
};

} // namespace

TEST(AiModelInstallRecords, Defaults)
{
    const AiModelInstallOptions o;
    EXPECT_TRUE(o.destinationDirectory.isEmpty() && o.offlineMirrorDirectory.isEmpty());
    EXPECT_FALSE(o.offlineOnly);
    EXPECT_EQ(o.maximumBytes, 0);
    const AiModelInstallResult r;
    EXPECT_TRUE(r.installedPath.isEmpty() && r.source.isEmpty() && r.sha256.isEmpty());
    EXPECT_EQ(r.byteCount, 0);
}

TEST_F(AiModelRegistryInstallerTest, MirrorComesBeforeTheFetcher)
{
    writeFile(mirror + QStringLiteral("/landcover-1.0.vrmodel"), kArtifact);
    CountingFetcher fetcher;
    for (const AiModelArtifactFetcher& f : {fetcher.function(), AiModelArtifactFetcher()}) {
        const AiModelInstallResult result = AiModelRegistryInstaller::install(entryFor(kArtifact), options(), f);
        EXPECT_EQ(result.source, QStringLiteral("offline-mirror"));
        EXPECT_EQ(result.installedPath, target());
        EXPECT_EQ(result.sha256, shaOf(kArtifact));
        EXPECT_EQ(result.byteCount, kArtifact.size());
        EXPECT_EQ(readFile(target()), kArtifact);
    }
    EXPECT_EQ(fetcher.calls, 0);
}

TEST_F(AiModelRegistryInstallerTest, FetchedWhenTheMirrorLacksIt)
{
    const struct
    {
        const char* name;
        QString mirrorFolder;
    } cases[] = {
        {"mirror without the file", mirror},
        {"no mirror", QString()},
        {"mirror folder missing", temp.filePath(QStringLiteral("nowhere"))},
    };
    for (const auto& c : cases) {
        CountingFetcher fetcher;
        AiModelInstallOptions o = options();
        o.offlineMirrorDirectory = c.mirrorFolder;
        const AiModelInstallResult result = AiModelRegistryInstaller::install(entryFor(kArtifact), o, fetcher.function());
        EXPECT_EQ(fetcher.calls, 1) << c.name;
        EXPECT_EQ(fetcher.lastUrl, QStringLiteral("https://models.example/landcover/1.0")) << c.name;
        EXPECT_EQ(result.source, QStringLiteral("online")) << c.name;
        EXPECT_EQ(readFile(target()), kArtifact) << c.name;
    }
}

TEST_F(AiModelRegistryInstallerTest, Refusals)
{
    writeFile(mirror + QStringLiteral("/landcover-2.0.vrmodel"), QByteArrayLiteral("tampered"));
    AiModelRegistryEntry upper = entryFor(kArtifact);
    upper.artifactSha256 = upper.artifactSha256.toUpper();
    const struct
    {
        const char* name;
        AiModelRegistryEntry entry;
        std::function<void(AiModelInstallOptions&)> change;
        bool withFetcher;
        std::string error;
    } cases[] = {
        {"offline only", entryFor(kArtifact), [](AiModelInstallOptions& o) { o.offlineOnly = true; }, true,
         "Model is absent from the offline mirror"},
        {"no fetcher", entryFor(kArtifact), [](AiModelInstallOptions& o) { o.offlineMirrorDirectory.clear(); }, false,
         "Online model artifact fetcher is required"},
        {"mirror mismatch is not fetched instead", entryFor(kArtifact, QStringLiteral("2.0")),
         [](AiModelInstallOptions&) {}, true, "Model artifact checksum mismatch"},
        {"upper-case digest", upper, [](AiModelInstallOptions&) {}, true, "Registry artifact SHA-256 is invalid"},
        {"blank destination", entryFor(kArtifact), [](AiModelInstallOptions& o) { o.destinationDirectory = QStringLiteral("   "); },
         true, "Model destination directory is required"},
        {"empty destination", entryFor(kArtifact), [](AiModelInstallOptions& o) { o.destinationDirectory.clear(); }, true,
         "Model destination directory is required"},
        {"version climbing out", entryFor(kArtifact, QStringLiteral("1.0/../../x")), [](AiModelInstallOptions&) {}, true,
         "Invalid semantic version: 1.0/../../x"},
        {"version with a backslash", entryFor(kArtifact, QStringLiteral("1.0\\..\\x")), [](AiModelInstallOptions&) {},
         true, "Invalid semantic version: 1.0\\..\\x"},
    };
    for (const auto& c : cases) {
        CountingFetcher fetcher;
        AiModelInstallOptions o = options();
        c.change(o);
        EXPECT_EQ(errorOf([&] {
                      AiModelRegistryInstaller::install(c.entry, o, c.withFetcher ? fetcher.function() : AiModelArtifactFetcher());
                  }),
                  c.error)
            << c.name;
        EXPECT_EQ(fetcher.calls, 0) << c.name;
        EXPECT_FALSE(QFileInfo::exists(destination)) << c.name;
    }
    // The kinds of exception as listed.
    AiModelInstallOptions o = options();
    o.offlineMirrorDirectory.clear();
    EXPECT_THROW(AiModelRegistryInstaller::install(entryFor(kArtifact), o, {}), std::invalid_argument);
    o.offlineOnly = true;
    EXPECT_THROW(AiModelRegistryInstaller::install(entryFor(kArtifact), o, {}), std::runtime_error);
}

TEST_F(AiModelRegistryInstallerTest, ByteBudget)
{
    const struct
    {
        std::int64_t budget;
        bool fromMirror;
        std::string error;
    } cases[] = {
        {kArtifact.size(), true, "no error"},
        {kArtifact.size(), false, "no error"},
        {kArtifact.size() - 1, true, "Model artifact exceeds byte budget"},
        {kArtifact.size() - 1, false, "Model artifact exceeds byte budget"},
        {1, false, "Model artifact exceeds byte budget"},
        {0, true, "no error"},
        {0, false, "no error"},
        {-5, false, "no error"},
        {std::numeric_limits<std::int64_t>::max(), true, "no error"},
    };
    for (const auto& c : cases) {
        QDir(destination).removeRecursively();
        QFile::remove(mirror + QStringLiteral("/landcover-1.0.vrmodel"));
        if (c.fromMirror)
            writeFile(mirror + QStringLiteral("/landcover-1.0.vrmodel"), kArtifact);
        CountingFetcher fetcher;
        EXPECT_EQ(errorOf([&] { AiModelRegistryInstaller::install(entryFor(kArtifact), options(c.budget), fetcher.function()); }),
                  c.error)
            << c.budget << " " << c.fromMirror;
        EXPECT_EQ(QFileInfo::exists(target()), c.error == "no error") << c.budget;
    }
}

TEST_F(AiModelRegistryInstallerTest, HugeSparseMirrorFileIsRefusedUnread)
{
    QFile huge(mirror + QStringLiteral("/landcover-1.0.vrmodel"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(8LL << 30));
    huge.close();
    EXPECT_EQ(errorOf([&] { AiModelRegistryInstaller::install(entryFor(kArtifact), options(1 << 20), {}); }),
              "Model artifact exceeds byte budget");
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST_F(AiModelRegistryInstallerTest, UnreadableMirrorFile)
{
    const QString blocker = mirror + QStringLiteral("/landcover-1.0.vrmodel");
    ASSERT_TRUE(QDir().mkpath(blocker));
    CountingFetcher fetcher;
    EXPECT_EQ(errorOf([&] { AiModelRegistryInstaller::install(entryFor(kArtifact), options(), fetcher.function()); }),
              "Could not read model artifact: " + blocker.toStdString());
    EXPECT_EQ(fetcher.calls, 0);
}

TEST_F(AiModelRegistryInstallerTest, DestinationCannotBeCreated)
{
    writeFile(temp.filePath(QStringLiteral("dest")), "a file in the way");
    CountingFetcher fetcher;
    EXPECT_EQ(errorOf([&] { AiModelRegistryInstaller::install(entryFor(kArtifact), options(), fetcher.function()); }),
              "Could not create model destination directory");
}

TEST_F(AiModelRegistryInstallerTest, FetcherExceptionPassesUnchanged)
{
    struct HostFailure
    {
        int code;
    };
    AiModelInstallOptions o = options();
    o.offlineMirrorDirectory.clear();
    try {
        AiModelRegistryInstaller::install(entryFor(kArtifact), o, [](const QString&) -> QByteArray { throw HostFailure{7}; });
        FAIL();
    } catch (const HostFailure& failure) {
        EXPECT_EQ(failure.code, 7);
    }
    EXPECT_FALSE(QFileInfo::exists(destination));
}

TEST_F(AiModelRegistryInstallerTest, InstallingTwiceLeavesOneFile)
{
    CountingFetcher fetcher;
    AiModelRegistryInstaller::install(entryFor(kArtifact), options(), fetcher.function());
    AiModelRegistryInstaller::install(entryFor(kArtifact), options(), fetcher.function());
    EXPECT_EQ(filesIn(destination), QStringList{QStringLiteral("landcover-1.0.vrmodel")});
    EXPECT_EQ(readFile(target()), kArtifact);
}

TEST_F(AiModelRegistryInstallerTest, MismatchLeavesTheDestinationUntouched)
{
    ASSERT_TRUE(QDir().mkpath(destination));
    writeFile(target(), "earlier artifact");
    CountingFetcher fetcher;
    fetcher.bytes = "something else";
    EXPECT_EQ(errorOf([&] { AiModelRegistryInstaller::install(entryFor(kArtifact), options(), fetcher.function()); }),
              "Model artifact checksum mismatch");
    EXPECT_EQ(readFile(target()), "earlier artifact");
    EXPECT_EQ(filesIn(destination), QStringList{QStringLiteral("landcover-1.0.vrmodel")});
}

TEST_F(AiModelRegistryInstallerTest, RelativeDestinationGivesARelativePath)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(temp.path()));
    AiModelInstallOptions o = options();
    o.destinationDirectory = QStringLiteral("rel/models");
    CountingFetcher fetcher;
    AiModelInstallResult result;
    const std::string error = errorOf([&] { result = AiModelRegistryInstaller::install(entryFor(kArtifact), o, fetcher.function()); });
    QDir::setCurrent(before);
    EXPECT_EQ(error, "no error");
    EXPECT_EQ(result.installedPath, QStringLiteral("rel/models/landcover-1.0.vrmodel"));
    EXPECT_EQ(readFile(temp.filePath(QStringLiteral("rel/models/landcover-1.0.vrmodel"))), kArtifact);
}

TEST_F(AiModelRegistryInstallerTest, FailedWriteKeepsTheEarlierArtifact)
{
    const QByteArray earlier(4096, 'e');
    CountingFetcher first;
    first.bytes = earlier;
    AiModelRegistryInstaller::install(entryFor(earlier), options(), first.function());

    const QByteArray bigger(1 << 20, 'n');
    EXPECT_EQ(Vantrel::Testing::runUnderFileSizeLimit(
                  64 * 1024,
                  [&] {
                      CountingFetcher second;
                      second.bytes = bigger;
                      AiModelRegistryInstaller::install(entryFor(bigger), options(), second.function());
                  },
                  "Could not atomically install model artifact"),
              0);
    EXPECT_EQ(readFile(target()), earlier);
    EXPECT_EQ(filesIn(destination), QStringList{QStringLiteral("landcover-1.0.vrmodel")});
}
