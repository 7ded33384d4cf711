#include "ai/runtime/AiSamModelPackage.h"
#include "ai/vision/AiSamPackageFiles.h"
#include "support/ai/vision/AiSamTestPackage.h"
#include "tests/ai/runtime/AiTestErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace Vantrel::AI {
namespace {

using Testing::AiSamTestPackage;
using Testing::errorOf;

class AiSamModelPackageTest : public ::testing::Test
{
protected:
    QString rootFor(const char* name) const { return m_dir.path() + QLatin1Char('/') + QString::fromLatin1(name); }

    std::string loadError(const QString& manifestPath) const
    {
        return errorOf([&] { AiSamModelPackage::load(manifestPath); });
    }

    QTemporaryDir m_dir;
};

TEST_F(AiSamModelPackageTest, LoadsTextAndTrackerPackages)
{
    AiSamTestPackage text(rootFor("text"));
    const AiSamModelPackage package = AiSamModelPackage::load(text.write());
    EXPECT_EQ(package.rootDirectory(), QFileInfo(text.root()).canonicalFilePath());
    EXPECT_EQ(package.manifest(), text.manifest);
    EXPECT_EQ(package.processorDirectory(), package.rootDirectory() + "/processor");
    EXPECT_EQ(package.graphPath("decoder.onnx"), package.rootDirectory() + "/decoder.onnx");
    EXPECT_EQ(errorOf([&] { package.graphPath("Decoder.onnx"); }), "Unknown SAM3 graph name.");
    EXPECT_EQ(errorOf([&] { package.graphPath("LICENSE"); }), "Unknown SAM3 graph name.");

    // A tracker package needs no tokenizer files, and a text package needs no preprocessing.
    AiSamTestPackage tracker(rootFor("tracker"), AiSamTestPackage::Profile::Tracker);
    EXPECT_EQ(loadError(tracker.write()), "no error");
    EXPECT_FALSE(text.manifest.contains("preprocessing"));

    // A default package answers empty paths.
    EXPECT_TRUE(AiSamModelPackage().rootDirectory().isEmpty());
    EXPECT_TRUE(AiSamModelPackage().manifest().isEmpty());
}

TEST_F(AiSamModelPackageTest, GraphPathIsResolvedAgainAtEachCall)
{
    AiSamTestPackage text(rootFor("again"));
    const AiSamModelPackage package = AiSamModelPackage::load(text.write());
    ASSERT_TRUE(QFile::remove(text.root() + "/decoder.onnx"));
    EXPECT_EQ(errorOf([&] { package.graphPath("decoder.onnx"); }),
              "SAM3 file is missing or escapes the package: decoder.onnx");
}

struct AiSamManifestCase
{
    const char* name;
    std::function<void(AiSamTestPackage&)> change;
    const char* message;
};

TEST_F(AiSamModelPackageTest, ManifestChecksInOrder)
{
    const auto set = [](const char* key, QJsonValue value) {
        return [key, value](AiSamTestPackage& p) { p.manifest.insert(key, value); };
    };
    const auto drop = [](const char* key) { return [key](AiSamTestPackage& p) { p.manifest.remove(key); }; };
    const std::vector<AiSamManifestCase> cases{
        {"schema", set("schema", "vantrel.sam3-package/2"), "Unsupported SAM3 package profile."},
        {"unknown profile", set("profile", "text-fixed-512"), "Unsupported SAM3 package profile."},
        {"precision", set("precision", "float16"), "Unsupported SAM3 package profile."},
        {"batch string", set("batch", "1"), "Unsupported SAM3 package profile."},
        {"batch 1.5", set("batch", 1.5), "Unsupported SAM3 package profile."},
        {"batch missing", drop("batch"), "Unsupported SAM3 package profile."},
        {"text tokens", set("text_tokens", 64), "Unsupported SAM3 package profile."},
        {"image size three", set("image_size", QJsonArray{1008, 1008, 1}), "Unsupported SAM3 package profile."},
        {"image size strings", set("image_size", QJsonArray{"1008", "1008"}), "Unsupported SAM3 package profile."},
        {"prompts", set("prompts", QJsonArray{"text", "box"}), "Unsupported SAM3 package profile."},
        // The profile is checked before identity, identity before the graphs.
        {"profile before identity",
         [](AiSamTestPackage& p) {
             p.manifest.insert("precision", "float16");
             p.manifest.remove("id");
         },
         "Unsupported SAM3 package profile."},
        {"empty id", set("id", ""), "SAM3 package identity/revision is missing."},
        {"id not a string", set("id", 7), "SAM3 package identity/revision is missing."},
        {"upper-case revision", set("revision", "0123456789ABCDEF0123456789ABCDEF01234567"),
         "SAM3 package identity/revision is missing."},
        {"short revision", set("revision", "0123456789abcdef"), "SAM3 package identity/revision is missing."},
        {"graph order", set("graphs", QJsonArray{"text_encoder.onnx", "vision_encoder.onnx", "decoder.onnx"}),
         "SAM3 graph contract is incomplete."},
        {"extra output",
         set("decoder_outputs",
             QJsonArray{"pred_masks", "pred_boxes", "pred_logits", "presence_logits", "semantic_seg", "x"}),
         "SAM3 graph contract is incomplete."},
        {"files missing", drop("files"), "Invalid SAM3 file inventory."},
        {"files object", set("files", QJsonObject{}), "Invalid SAM3 file inventory."},
        {"entry not object", set("files", QJsonArray{"LICENSE"}), "Invalid SAM3 file entry."},
        {"duplicate by case",
         [](AiSamTestPackage& p) { p.appendEntry("license", "Test license.\n"); }, "Duplicate SAM3 file entry."},
        {"missing file",
         [](AiSamTestPackage& p) { p.appendEntry("extra.bin", "x"); },
         "SAM3 file is missing or escapes the package: extra.bin"},
        {"directory", [](AiSamTestPackage& p) { p.appendEntry("processor", "x"); },
         "SAM3 file is missing or escapes the package: processor"},
        {"tokenizer config not inventoried",
         [](AiSamTestPackage& p) { p.removeEntry("processor/tokenizer_config.json"); },
         "Required SAM3 package file is not inventoried: processor/tokenizer_config.json"},
        {"license not inventoried", [](AiSamTestPackage& p) { p.removeEntry("LICENSE"); },
         "Required SAM3 package file is not inventoried: LICENSE"},
        {"processor first",
         [](AiSamTestPackage& p) {
             p.removeEntry("LICENSE");
             p.removeEntry("processor/processor_config.json");
         },
         "Required SAM3 package file is not inventoried: processor/processor_config.json"},
        {"graph not inventoried", [](AiSamTestPackage& p) { p.removeEntry("text_encoder.onnx"); },
         "Required SAM3 package file is not inventoried: text_encoder.onnx"},
    };
    int index = 0;
    for (const AiSamManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        AiSamTestPackage package(rootFor("case") + QString::number(index++));
        c.change(package);
        EXPECT_EQ(loadError(package.write()), c.message);
    }
}

TEST_F(AiSamModelPackageTest, TrackerProfileChecks)
{
    const std::vector<AiSamManifestCase> cases{
        {"prompt order", [](AiSamTestPackage& p) { p.manifest.insert("prompts", QJsonArray{"box", "point"}); },
         "Unsupported SAM3 package profile."},
        {"max points", [](AiSamTestPackage& p) { p.manifest.insert("max_points", 32); },
         "Unsupported SAM3 package profile."},
        // text_tokens is not read for the tracker profile.
        {"text tokens ignored", [](AiSamTestPackage& p) { p.manifest.insert("text_tokens", 5); }, "no error"},
        {"no preprocessing", [](AiSamTestPackage& p) { p.manifest.remove("preprocessing"); },
         "Unsupported tracker preprocessing."},
        {"text graphs", [](AiSamTestPackage& p) {
             p.manifest.insert("graphs", QJsonArray{"vision_encoder.onnx", "text_encoder.onnx", "decoder.onnx"});
         },
         "SAM3 graph contract is incomplete."},
    };
    int index = 0;
    for (const AiSamManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        AiSamTestPackage package(rootFor("tracker") + QString::number(index++), AiSamTestPackage::Profile::Tracker);
        c.change(package);
        EXPECT_EQ(loadError(package.write()), c.message);
    }
}

TEST_F(AiSamModelPackageTest, ManifestFileBoundsAndSyntax)
{
    EXPECT_EQ(loadError(rootFor("none") + "/sam3-package.json"), "Cannot open SAM3 package manifest.");

    AiSamTestPackage package(rootFor("bounds"));
    const QByteArray json = QJsonDocument(package.manifest).toJson(QJsonDocument::Compact);
    // White space after the object keeps the document valid at any size.
    EXPECT_EQ(loadError(package.writeRaw(json + QByteArray(1048576 - json.size(), ' '))), "no error");
    EXPECT_EQ(loadError(package.writeRaw(json + QByteArray(1048577 - json.size(), ' '))),
              "SAM3 manifest exceeds 1 MiB.");
    EXPECT_EQ(loadError(package.writeRaw("[1, 2]")), "Invalid SAM3 package JSON.");
    EXPECT_EQ(loadError(package.writeRaw("{\"schema\": ")), "Invalid SAM3 package JSON.");

    // 1.0 is an integral number.
    QByteArray batch = json;
    batch.replace("\"batch\":1,", "\"batch\":1.0,");
    ASSERT_NE(batch, json);
    EXPECT_EQ(loadError(package.writeRaw(batch)), "no error");
}

TEST_F(AiSamModelPackageTest, InventoryOf128IsAcceptedAnd129FailsBeforeAnyFile)
{
    AiSamTestPackage full(rootFor("full"));
    const qsizetype present = full.manifest.value("files").toArray().size();
    for (qsizetype i = present; i < 128; ++i)
        full.addFile(QStringLiteral("extra/%1.txt").arg(i), QByteArray::number(i));
    EXPECT_EQ(loadError(full.write()), "no error");

    AiSamTestPackage over(rootFor("over"));
    QJsonArray files;
    for (int i = 0; i < 129; ++i)
        files.append(QJsonObject{{"path", QStringLiteral("absent/%1").arg(i)}, {"bytes", 1}, {"sha256", "x"}});
    over.manifest.insert("files", files);
    EXPECT_EQ(loadError(over.write()), "Invalid SAM3 file inventory.");
}

TEST_F(AiSamModelPackageTest, LicenseInAnyCaseSatisfiesTheRequirement)
{
    AiSamTestPackage package(rootFor("license"));
    package.removeEntry("LICENSE");
    ASSERT_TRUE(QFile::remove(package.root() + "/LICENSE"));
    package.addFile("License", "Test license.\n");
    EXPECT_EQ(loadError(package.write()), "no error");
}

TEST_F(AiSamModelPackageTest, UnsafePathsAreRefused)
{
    const char* const unsafe[] = {"./LICENSE", "processor//tokenizer.json", "processor/", "../x", "a/../LICENSE",
                                  "C:/x",      "processor\\tokenizer.json", "/etc/hostname", "", ".."};
    int index = 0;
    for (const char* path : unsafe) {
        SCOPED_TRACE(path);
        AiSamTestPackage package(rootFor("unsafe") + QString::number(index++));
        QJsonArray files = package.manifest.value("files").toArray();
        files.prepend(QJsonObject{{"path", path}, {"bytes", 1}, {"sha256", QString(64, QLatin1Char('0'))}});
        package.manifest.insert("files", files);
        EXPECT_EQ(loadError(package.write()), "Unsafe SAM3 package path: " + std::string(path));
    }
    // A path that is not a string reads as empty.
    AiSamTestPackage number(rootFor("number"));
    number.manifest.insert("files", QJsonArray{QJsonObject{{"path", 3}, {"bytes", 1}}});
    EXPECT_EQ(loadError(number.write()), "Unsafe SAM3 package path: ");
}

TEST_F(AiSamModelPackageTest, LinksOutOfThePackageAreRefused)
{
    // The package folder "Pkg" and a sibling "pkg" whose name differs only in case: on this
    // file system they are two folders, and the sibling is outside the package.
    AiSamTestPackage package(rootFor("Pkg"));
    QDir().mkpath(rootFor("pkg"));
    QFile outside(rootFor("pkg") + "/x");
    ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
    outside.write("x");
    outside.close();
    ASSERT_TRUE(QFile::link(rootFor("pkg") + "/x", package.root() + "/sibling"));
    package.appendEntry("sibling", "x");
    EXPECT_EQ(loadError(package.write()), "SAM3 file is missing or escapes the package: sibling");

    AiSamTestPackage absolute(rootFor("absolute"));
    ASSERT_TRUE(QFile::link(rootFor("pkg") + "/x", absolute.root() + "/out"));
    absolute.appendEntry("out", "x");
    EXPECT_EQ(loadError(absolute.write()), "SAM3 file is missing or escapes the package: out");

    // A link that stays inside the package is content.
    AiSamTestPackage inside(rootFor("inside"));
    ASSERT_TRUE(QFile::link(inside.root() + "/LICENSE", inside.root() + "/COPYING"));
    inside.appendEntry("COPYING", "Test license.\n");
    EXPECT_EQ(loadError(inside.write()), "no error");

    AiSamModelPackage loaded = AiSamModelPackage::load(inside.manifestPath());
    EXPECT_EQ(resolveSamPackageFile(loaded, "COPYING"), loaded.rootDirectory() + "/LICENSE");
}

TEST_F(AiSamModelPackageTest, SizeAndDigestChecks)
{
    const auto entryWith = [](AiSamTestPackage& p, const char* key, const QJsonValue& value) {
        QJsonArray files = p.manifest.value("files").toArray();
        QJsonObject license = files.at(1).toObject();
        license.insert(key, value);
        files[1] = license;
        p.manifest.insert("files", files);
    };
    const QString upper = AiSha256::ofBytes("Test license.\n").toUpper();
    const std::vector<AiSamManifestCase> cases{
        {"zero bytes", [&](AiSamTestPackage& p) { entryWith(p, "bytes", 0); },
         "SAM3 file size or hash metadata is invalid: LICENSE"},
        {"bytes as string", [&](AiSamTestPackage& p) { entryWith(p, "bytes", "14"); },
         "SAM3 file size or hash metadata is invalid: LICENSE"},
        {"wrong size", [&](AiSamTestPackage& p) { entryWith(p, "bytes", 15); },
         "SAM3 file size or hash metadata is invalid: LICENSE"},
        {"upper-case digest", [&](AiSamTestPackage& p) { entryWith(p, "sha256", upper); },
         "SAM3 file size or hash metadata is invalid: LICENSE"},
        {"other digest", [&](AiSamTestPackage& p) { entryWith(p, "sha256", QString(64, QLatin1Char('a'))); },
         "SAM3 checksum mismatch: LICENSE"},
        {"changed content", [](AiSamTestPackage& p) { p.writeFile("LICENSE", "Test licence.\n"); },
         "SAM3 checksum mismatch: LICENSE"},
    };
    int index = 0;
    for (const AiSamManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        AiSamTestPackage package(rootFor("digest") + QString::number(index++));
        c.change(package);
        EXPECT_EQ(loadError(package.write()), c.message);
    }
}

TEST_F(AiSamModelPackageTest, DigestsMatchSha256sum)
{
    AiSamTestPackage package(rootFor("peer"));
    package.write();
    // The inventory's digests come from the library; sha256sum is the independent peer.
    QProcess sha256sum;
    sha256sum.setWorkingDirectory(package.root());
    sha256sum.start("sha256sum", {"decoder.onnx", "processor/tokenizer.json"});
    ASSERT_TRUE(sha256sum.waitForFinished(-1));
    const QList<QByteArray> lines = sha256sum.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    for (const QJsonValue& entry : package.manifest.value("files").toArray()) {
        const QJsonObject file = entry.toObject();
        for (const QByteArray& line : lines) {
            if (line.endsWith(" " + file.value("path").toString().toUtf8()))
                EXPECT_EQ(line.left(64), file.value("sha256").toString().toLatin1());
        }
    }
    EXPECT_EQ(loadError(package.manifestPath()), "no error");
}

} // namespace
} // namespace Vantrel::AI
