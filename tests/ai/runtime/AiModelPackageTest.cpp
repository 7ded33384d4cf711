#include "ai/runtime/AiModelManifestLoader.h"
#include "ai/runtime/AiModelManifestWriter.h"
#include "ai/runtime/AiModelPackage.h"
#include "AiTestErrors.h"
#include "AiTestManifests.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace Vantrel::AI;
using Vantrel::AI::Testing::errorOf;
using Vantrel::AI::Testing::validManifest;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString sha(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

const QByteArray kModel("not really onnx, packages never open it");
const QString kOutside = QStringLiteral("Package model path must be relative and remain inside the package directory.");
const QString kMissing = QStringLiteral("Package model file does not exist.");

// Writes a manifest with the given model path directly, then opens the folder.
AiModelPackage packageWith(const QString& folder, const QString& modelPath, const QString& declaredHash = QString())
{
    AiModelManifest m = validManifest();
    m.modelPath = modelPath.isEmpty() ? QStringLiteral("placeholder") : modelPath;
    m.modelSha256 = declaredHash;
    QJsonObject o = AiModelManifestWriter::toJsonObject(m);
    o.insert(QStringLiteral("modelPath"), modelPath);
    writeFile(QDir(folder).filePath(QStringLiteral("vantrel-model.json")), QJsonDocument(o).toJson());
    return AiModelPackage::open(folder);
}

} // namespace

TEST(AiModelPackage, OpenWithoutManifest)
{
    QTemporaryDir dir;
    EXPECT_EQ(errorOf([&] { AiModelPackage::open(dir.path() + QStringLiteral("/./")); }),
              "Could not open AI model manifest: " + dir.filePath(QStringLiteral("vantrel-model.json")).toStdString());
}

TEST(AiModelPackage, PathRule)
{
    QTemporaryDir dir;
    const QString pkg = dir.filePath(QStringLiteral("pkg"));
    writeFile(QDir(pkg).filePath(QStringLiteral("model.onnx")), kModel);
    writeFile(dir.filePath(QStringLiteral("model.onnx")), kModel);
    QDir().mkpath(QDir(pkg).filePath(QStringLiteral("sub")));
    struct Case
    {
        QString path;
        QList<QString> errors;
    };
    const Case cases[] = {
        {QStringLiteral("model.onnx"), {}},
        {QStringLiteral("./sub/../model.onnx"), {}},
        {QStringLiteral("../model.onnx"), {kOutside}},
        {QStringLiteral("sub/../../model.onnx"), {kOutside}},
        {QStringLiteral(".."), {kOutside}},
        {QDir(pkg).filePath(QStringLiteral("model.onnx")), {kOutside}},
        {QStringLiteral("other.onnx"), {kMissing}},
        {QStringLiteral("sub"), {kMissing}},
        {QString(), {QStringLiteral("Model path is required."), kMissing}},
    };
    for (const Case& c : cases) {
        const AiModelPackage p = packageWith(pkg, c.path);
        EXPECT_EQ(p.validationErrors(), c.errors) << c.path.toStdString();
        EXPECT_EQ(p.isValid(), c.errors.isEmpty());
    }
    const AiModelPackage p = packageWith(pkg, QStringLiteral("./sub/../model.onnx"));
    EXPECT_EQ(p.directoryPath(), pkg);
    EXPECT_EQ(p.manifestPath(), pkg + QStringLiteral("/vantrel-model.json"));
    EXPECT_EQ(p.modelPath(), pkg + QStringLiteral("/model.onnx"));
}

TEST(AiModelPackage, DeclaredHashes)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("model.onnx")), kModel);
    const QString mismatch = QStringLiteral("Package model SHA-256 does not match the manifest.");
    const std::pair<QString, QList<QString>> cases[] = {
        {sha(kModel).toUpper(), {}},
        {sha(kModel), {}},
        {sha("another file"), {mismatch}},
        {QString(), {}},
    };
    for (const auto& [hash, errors] : cases) {
        const AiModelPackage p = packageWith(dir.path(), QStringLiteral("model.onnx"), hash);
        EXPECT_EQ(p.validationErrors(), errors) << hash.toStdString();
        EXPECT_EQ(p.modelSha256(), sha(kModel));
    }
}

TEST(AiModelPackage, MissingModelFile)
{
    QTemporaryDir dir;
    const AiModelPackage p = packageWith(dir.path(), QStringLiteral("model.onnx"), sha(kModel));
    EXPECT_EQ(errorOf([&] { p.modelSha256(); }), "Could not read AI model file: " + p.modelPath().toStdString());
    EXPECT_EQ(p.validationErrors(), QList<QString>{kMissing});
}

TEST(AiModelPackage, CreateCopyingTheModel)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("src/weights.onnx"));
    writeFile(source, kModel);
    AiModelManifest m = validManifest();
    m.modelPath = source;
    m.modelSha256 = QStringLiteral("0000");
    const QString pkg = dir.filePath(QStringLiteral("new/pkg"));
    const AiModelPackage p = AiModelPackage::create(pkg, m, true);
    EXPECT_EQ(p.manifest().modelPath, QStringLiteral("weights.onnx"));
    EXPECT_EQ(p.manifest().modelSha256, sha(kModel));
    EXPECT_EQ(readFile(QDir(pkg).filePath(QStringLiteral("weights.onnx"))), kModel);
    EXPECT_TRUE(p.isValid()) << p.validationErrors().join(QLatin1Char(' ')).toStdString();

    // The model already at the target is neither copied nor refused.
    m.modelPath = QDir(pkg).filePath(QStringLiteral("weights.onnx"));
    EXPECT_TRUE(AiModelPackage::create(pkg, m, true).isValid());

    // A different file under the same name is.
    const QString other = dir.filePath(QStringLiteral("other"));
    writeFile(QDir(other).filePath(QStringLiteral("weights.onnx")), "different");
    m.modelPath = source;
    EXPECT_EQ(errorOf([&] { AiModelPackage::create(other, m, true); }),
              "AI model package target already exists: " + QDir(other).filePath(QStringLiteral("weights.onnx")).toStdString());
    EXPECT_EQ(readFile(QDir(other).filePath(QStringLiteral("weights.onnx"))), QByteArray("different"));
}

TEST(AiModelPackage, CreateKeepingTheModelInPlace)
{
    QTemporaryDir dir;
    const QString pkg = dir.filePath(QStringLiteral("Pkg"));
    writeFile(QDir(pkg).filePath(QStringLiteral("model.onnx")), kModel);
    writeFile(QDir(pkg).filePath(QStringLiteral("sub/model.onnx")), kModel);
    AiModelManifest m = validManifest();

    m.modelPath = QDir(pkg).filePath(QStringLiteral("model.onnx"));
    const AiModelPackage p = AiModelPackage::create(pkg, m, false);
    EXPECT_TRUE(p.isValid());
    EXPECT_EQ(p.manifest().modelPath, QStringLiteral("model.onnx"));

    const std::string keepInside = "An AI model package must keep its model file inside the package directory.";
    m.modelPath = QDir(pkg).filePath(QStringLiteral("sub/model.onnx"));
    EXPECT_EQ(errorOf([&] { AiModelPackage::create(pkg, m, false); }), keepInside);

    // Folders that differ in letter case are different folders here.
    const QString lower = dir.filePath(QStringLiteral("pkg"));
    writeFile(QDir(lower).filePath(QStringLiteral("model.onnx")), "another model");
    m.modelPath = QDir(pkg).filePath(QStringLiteral("model.onnx"));
    EXPECT_EQ(errorOf([&] { AiModelPackage::create(lower, m, false); }), keepInside);
    EXPECT_FALSE(QFile::exists(QDir(lower).filePath(QStringLiteral("vantrel-model.json"))));
}

TEST(AiModelPackage, CreateRefusals)
{
    QTemporaryDir dir;
    AiModelManifest m = validManifest();
    m.version.clear();
    m.modelPath = dir.filePath(QStringLiteral("none.onnx"));
    EXPECT_EQ(errorOf([&] { AiModelPackage::create(dir.path(), m, true); }),
              "Cannot create invalid AI model package: Model version is required.");
    m.version = QStringLiteral("1");
    EXPECT_EQ(errorOf([&] { AiModelPackage::create(dir.path(), m, true); }),
              "AI model file does not exist: " + m.modelPath.toStdString());
}

TEST(AiModelPackage, CreateReplacesAnEarlierManifest)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("model.onnx")), kModel);
    AiModelManifest m = validManifest();
    m.modelPath = dir.filePath(QStringLiteral("model.onnx"));
    AiModelPackage::create(dir.path(), m, false);
    m.version = QStringLiteral("3.0");
    const AiModelPackage p = AiModelPackage::create(dir.path(), m, false);
    EXPECT_EQ(AiModelManifestLoader::fromFile(p.manifestPath()).version, QStringLiteral("3.0"));
}
