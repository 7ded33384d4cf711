#include "ai/runtime/AiModelPackageBuilder.h"
#include "ai/runtime/AiModelProfileRegistry.h"
#include "AiTestBytes.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Vantrel::AI;

namespace {

using Vantrel::AI::Testing::shaOf;

QString sha(int n)
{
    return shaOf(QByteArray::number(n));
}

AiModelManifest manifestFor(const QString& id)
{
    return AiModelPackageBuilder()
        .id(id)
        .version(QStringLiteral("1.0"))
        .modelPath(QStringLiteral("model.onnx"))
        .addInput({QStringLiteral("x"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 3, -1, -1}})
        .addOutput({QStringLiteral("y"), AiTensorDataType::Float32, AiTensorLayout::NCHW, {1, 2, -1, -1}})
        .build();
}

AiModelProfile profile(const QString& id, const QString& sha256)
{
    AiModelProfile p;
    p.id = id;
    p.displayName = QStringLiteral("Model ") + id;
    p.sha256 = sha256;
    p.manifest = manifestFor(id);
    return p;
}

QStringList idsOf(const QList<AiModelProfile>& profiles)
{
    QStringList ids;
    for (const AiModelProfile& p : profiles)
        ids << p.id;
    return ids;
}

// The registry lives for the whole process: every test starts and ends with it empty.
class AiModelProfileRegistryTest : public testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(AiModelProfileRegistry::profiles().isEmpty()); }
    void TearDown() override
    {
        for (const AiModelProfile& p : AiModelProfileRegistry::profiles())
            AiModelProfileRegistry::unregisterProfile(p.id);
    }

    static bool add(const AiModelProfile& p, bool replace = false, QString* error = nullptr)
    {
        return AiModelProfileRegistry::registerProfile(p, replace, error);
    }
};

} // namespace

TEST(AiModelProfile, Defaults)
{
    const AiModelProfile p;
    EXPECT_EQ(p.source, AiModelProfileSource::Custom);
    EXPECT_TRUE(p.id.isEmpty() && p.sha256.isEmpty() && p.properties.isEmpty());
    EXPECT_EQ(p.manifest.schemaVersion, QStringLiteral("1.0"));
    const struct
    {
        int value;
        const char* name;
    } names[] = {{0, "VantrelVerified"}, {1, "OfficialAdapter"}, {2, "Custom"}, {3, "Custom"}, {-5, "Custom"}};
    for (const auto& n : names)
        EXPECT_EQ(aiModelProfileSourceName(static_cast<AiModelProfileSource>(n.value)), QString::fromLatin1(n.name));
}

TEST(AiModelProfile, Validation)
{
    const struct
    {
        const char* name;
        std::function<void(AiModelProfile&)> change;
        QList<QString> errors;
    } cases[] = {
        {"valid", [](AiModelProfile&) {}, {}},
        {"upper-case digits and blanks around them", [](AiModelProfile& p) { p.sha256 = QStringLiteral("  ") + sha(1).toUpper() + QStringLiteral(" \n"); }, {}},
        {"manifest id in other letter case", [](AiModelProfile& p) { p.manifest.id = QStringLiteral("MODEL-A"); }, {}},
        {"63 digits",
         [](AiModelProfile& p) { p.sha256.chop(1); },
         {QStringLiteral("Model profile SHA-256 must contain exactly 64 hexadecimal characters.")}},
        {"a blank inside",
         [](AiModelProfile& p) { p.sha256[10] = QLatin1Char(' '); },
         {QStringLiteral("Model profile SHA-256 must contain exactly 64 hexadecimal characters.")}},
        {"not hexadecimal",
         [](AiModelProfile& p) { p.sha256[0] = QLatin1Char('g'); },
         {QStringLiteral("Model profile SHA-256 must contain exactly 64 hexadecimal characters.")}},
        {"trailing line break inside the text",
         [](AiModelProfile& p) { p.sha256 = sha(1) + QStringLiteral("\nx"); },
         {QStringLiteral("Model profile SHA-256 must contain exactly 64 hexadecimal characters.")}},
        {"blank id and name",
         [](AiModelProfile& p) {
             p.id = QStringLiteral(" ");
             p.displayName = QStringLiteral("\t");
         },
         {QStringLiteral("Model profile id is required."), QStringLiteral("Model profile display name is required."),
          QStringLiteral("Model profile id must match the manifest id.")}},
        {"other manifest id",
         [](AiModelProfile& p) { p.manifest.id = QStringLiteral("model-b"); },
         {QStringLiteral("Model profile id must match the manifest id.")}},
        {"empty manifest id is not compared",
         [](AiModelProfile& p) { p.manifest.id.clear(); },
         {QStringLiteral("Manifest: Model id is required.")}},
        {"invalid manifest",
         [](AiModelProfile& p) {
             p.manifest.version.clear();
             p.manifest.modelPath.clear();
         },
         {QStringLiteral("Manifest: Model version is required."), QStringLiteral("Manifest: Model path is required.")}},
    };
    for (const auto& c : cases) {
        AiModelProfile p = profile(QStringLiteral("model-a"), sha(1));
        c.change(p);
        EXPECT_EQ(p.validationErrors(), c.errors) << c.name;
        EXPECT_EQ(p.isValid(), c.errors.isEmpty()) << c.name;
    }
}

TEST_F(AiModelProfileRegistryTest, EmptyRegistry)
{
    EXPECT_FALSE(AiModelProfileRegistry::contains(QStringLiteral("model-a")));
    EXPECT_FALSE(AiModelProfileRegistry::contains(QString()));
    AiModelProfile out;
    out.id = QStringLiteral("untouched");
    EXPECT_FALSE(AiModelProfileRegistry::tryGet(QStringLiteral("model-a"), out));
    EXPECT_EQ(out.id, QStringLiteral("untouched"));
    EXPECT_FALSE(AiModelProfileRegistry::unregisterProfile(QStringLiteral("model-a")));
}

TEST_F(AiModelProfileRegistryTest, IdsDifferingInCase)
{
    QString error = QStringLiteral("stale");
    ASSERT_TRUE(add(profile(QStringLiteral("model-a"), sha(1)), false, &error));
    EXPECT_TRUE(error.isEmpty());

    const struct
    {
        bool replace;
        QString sha256;
        bool stored;
        QString error;
    } cases[] = {
        {false, sha(1), false, QStringLiteral("A model profile with id 'Model-A' is already registered.")},
        {false, sha(2), false, QStringLiteral("A model profile with id 'Model-A' is already registered.")},
        {true, sha(2), true, QString()},
        {true, sha(1), true, QString()},
    };
    QString storedId = QStringLiteral("model-a");
    QString storedSha = sha(1);
    for (const auto& c : cases) {
        AiModelProfile p = profile(QStringLiteral("Model-A"), c.sha256);
        p.manifest.id = QStringLiteral("model-a");
        EXPECT_EQ(add(p, c.replace, &error), c.stored);
        EXPECT_EQ(error, c.error);
        if (c.stored) {
            storedId = p.id;
            storedSha = c.sha256;
        }
        EXPECT_EQ(AiModelProfileRegistry::profiles().size(), 1);
        AiModelProfile found;
        ASSERT_TRUE(AiModelProfileRegistry::tryGet(QStringLiteral("MODEL-a"), found));
        EXPECT_EQ(found.id, storedId);
        EXPECT_EQ(found.sha256, storedSha);
    }
    AiModelProfile found;
    ASSERT_TRUE(AiModelProfileRegistry::tryGet(QStringLiteral("model-a"), found));
    EXPECT_EQ(found.id, QStringLiteral("Model-A"));
    EXPECT_TRUE(AiModelProfileRegistry::contains(QStringLiteral("model-a")));
    EXPECT_TRUE(AiModelProfileRegistry::contains(QStringLiteral("Model-A")));
    EXPECT_FALSE(AiModelProfileRegistry::contains(QStringLiteral(" model-a")));
}

TEST_F(AiModelProfileRegistryTest, ShaHeldByAnotherProfile)
{
    ASSERT_TRUE(add(profile(QStringLiteral("a"), sha(1))));
    ASSERT_TRUE(add(profile(QStringLiteral("b"), sha(2))));
    const struct
    {
        const char* id;
        QString sha256;
        bool replace;
        bool stored;
        QString error;
    } cases[] = {
        {"c", sha(1), false, false, QStringLiteral("Another model profile already uses this SHA-256.")},
        {"c", sha(1).toUpper() + QStringLiteral(" "), true, false,
         QStringLiteral("Another model profile already uses this SHA-256.")},
        {"b", sha(1), true, false, QStringLiteral("Another model profile already uses this SHA-256.")},
        // The SHA check comes before the id check.
        {"b", sha(1), false, false, QStringLiteral("Another model profile already uses this SHA-256.")},
        {"a", sha(1), true, true, QString()},
        {"a", sha(3), true, true, QString()},
        {"c", sha(1), false, true, QString()},
    };
    for (const auto& c : cases) {
        QString error;
        EXPECT_EQ(add(profile(QString::fromLatin1(c.id), c.sha256), c.replace, &error), c.stored) << c.id;
        EXPECT_EQ(error, c.error) << c.id;
    }
    EXPECT_EQ(idsOf(AiModelProfileRegistry::profiles()), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    AiModelProfile a, b;
    ASSERT_TRUE(AiModelProfileRegistry::tryGet(QStringLiteral("a"), a));
    ASSERT_TRUE(AiModelProfileRegistry::tryGet(QStringLiteral("b"), b));
    EXPECT_EQ(a.sha256, sha(3));
    EXPECT_EQ(b.sha256, sha(2));
}

TEST_F(AiModelProfileRegistryTest, ShaStoredNormalised)
{
    AiModelProfile p = profile(QStringLiteral("upper"), sha(5).toUpper() + QStringLiteral(" "));
    p.manifest.modelSha256 = QStringLiteral("something else");
    ASSERT_TRUE(add(p));
    AiModelProfile found;
    ASSERT_TRUE(AiModelProfileRegistry::tryGet(QStringLiteral("upper"), found));
    EXPECT_EQ(found.sha256, sha(5));
    EXPECT_EQ(found.manifest.modelSha256, sha(5));
    EXPECT_EQ(AiModelProfileRegistry::profiles().at(0).manifest.modelSha256, sha(5));
}

TEST_F(AiModelProfileRegistryTest, RefusedProfileJoinsItsMessages)
{
    AiModelProfile p = profile(QStringLiteral("x"), QStringLiteral("nope"));
    p.id = QStringLiteral("  ");
    p.displayName.clear();
    QString error;
    EXPECT_FALSE(add(p, true, &error));
    EXPECT_EQ(error, QStringLiteral("Model profile id is required. Model profile display name is required. "
                                    "Model profile SHA-256 must contain exactly 64 hexadecimal characters. "
                                    "Model profile id must match the manifest id."));
    EXPECT_FALSE(add(p, true, nullptr));
    EXPECT_TRUE(AiModelProfileRegistry::profiles().isEmpty());
}

TEST_F(AiModelProfileRegistryTest, ManifestIdInOtherCase)
{
    AiModelProfile p = profile(QStringLiteral("landcover"), sha(1));
    p.manifest.id = QStringLiteral("LandCover");
    QString error;
    EXPECT_TRUE(add(p, false, &error)) << error.toStdString();
}

TEST_F(AiModelProfileRegistryTest, Recognize)
{
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.onnx"));
    const QString model = dir.filePath(QStringLiteral("model.onnx"));
    QFile(empty).open(QIODevice::WriteOnly);
    {
        QFile f(model);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3 << 20, 'm'));
    }
    AiModelProfile sentinel;
    sentinel.id = QStringLiteral("untouched");

    AiModelProfile out = sentinel;
    EXPECT_FALSE(AiModelProfileRegistry::recognize(dir.filePath(QStringLiteral("absent.onnx")), out));
    EXPECT_EQ(out.id, sentinel.id);
    EXPECT_FALSE(AiModelProfileRegistry::recognize(dir.path(), out));
    EXPECT_EQ(out.id, sentinel.id);
    EXPECT_FALSE(AiModelProfileRegistry::recognize(empty, out));
    EXPECT_EQ(out.id, sentinel.id);

    ASSERT_TRUE(add(profile(QStringLiteral("empty"), shaOf({}).toUpper())));
    ASSERT_TRUE(add(profile(QStringLiteral("big"), shaOf(QByteArray(3 << 20, 'm')))));
    ASSERT_TRUE(AiModelProfileRegistry::recognize(empty, out));
    EXPECT_EQ(out.id, QStringLiteral("empty"));
    EXPECT_EQ(out.sha256, QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    ASSERT_TRUE(AiModelProfileRegistry::recognize(model, out));
    EXPECT_EQ(out.id, QStringLiteral("big"));
}

TEST_F(AiModelProfileRegistryTest, ListingIsOrderedByIdIgnoringCase)
{
    for (const char* id : {"gamma", "alpha", "Beta"})
        ASSERT_TRUE(add(profile(QString::fromLatin1(id), sha(id[0]))));
    EXPECT_EQ(idsOf(AiModelProfileRegistry::profiles()), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("gamma")}));
    // Listing sorts a copy only: a repeat gives the same answer.
    EXPECT_EQ(idsOf(AiModelProfileRegistry::profiles()), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("gamma")}));
}

TEST_F(AiModelProfileRegistryTest, Unregister)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(add(profile(QStringLiteral("p%1").arg(i), sha(i))));
    EXPECT_FALSE(AiModelProfileRegistry::unregisterProfile(QStringLiteral("p9")));
    EXPECT_EQ(AiModelProfileRegistry::profiles().size(), 3);
    EXPECT_TRUE(AiModelProfileRegistry::unregisterProfile(QStringLiteral("P0")));
    EXPECT_FALSE(AiModelProfileRegistry::contains(QStringLiteral("p0")));
    EXPECT_EQ(idsOf(AiModelProfileRegistry::profiles()), (QStringList{QStringLiteral("p1"), QStringLiteral("p2")}));
    // The freed hash may be taken again, and a new profile goes to the end.
    EXPECT_TRUE(add(profile(QStringLiteral("p3"), sha(0))));
    EXPECT_EQ(idsOf(AiModelProfileRegistry::profiles()), (QStringList{QStringLiteral("p1"), QStringLiteral("p2"), QStringLiteral("p3")}));
}

TEST_F(AiModelProfileRegistryTest, ExtraFieldsSurviveUnchanged)
{
    QTemporaryDir dir;
    const QString model = dir.filePath(QStringLiteral("m.onnx"));
    {
        QFile f(model);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("model bytes");
    }
    AiModelProfile p = profile(QStringLiteral("extra"), shaOf("model bytes"));
    p.extraText1 = QStringLiteral(" one ");
    p.extraText2 = QStringLiteral("Zwei\n");
    p.extraText3 = QString();
    p.extraText4 = QStringLiteral("\u00e9\u4e2d");
    p.source = AiModelProfileSource::OfficialAdapter;
    p.properties = {{QStringLiteral("n"), 42}, {QStringLiteral("list"), QVariantList{1, QStringLiteral("a")}},
                    {QStringLiteral("map"), QVariantMap{{QStringLiteral("k"), true}}}};
    p.manifest.description = QStringLiteral("kept");
    ASSERT_TRUE(add(p));

    AiModelProfile fromGet, fromRecognize;
    ASSERT_TRUE(AiModelProfileRegistry::tryGet(QStringLiteral("EXTRA"), fromGet));
    ASSERT_TRUE(AiModelProfileRegistry::recognize(model, fromRecognize));
    const QList<AiModelProfile> listed = AiModelProfileRegistry::profiles();
    ASSERT_EQ(listed.size(), 1);
    for (const AiModelProfile* got : std::initializer_list<const AiModelProfile*>{&fromGet, &fromRecognize, &listed[0]}) {
        EXPECT_EQ(got->id, p.id);
        EXPECT_EQ(got->displayName, p.displayName);
        EXPECT_EQ(got->extraText1, p.extraText1);
        EXPECT_EQ(got->extraText2, p.extraText2);
        EXPECT_TRUE(got->extraText3.isNull());
        EXPECT_EQ(got->extraText4, p.extraText4);
        EXPECT_EQ(got->source, AiModelProfileSource::OfficialAdapter);
        EXPECT_EQ(got->properties, p.properties);
        EXPECT_EQ(got->manifest.description, QStringLiteral("kept"));
    }
}
