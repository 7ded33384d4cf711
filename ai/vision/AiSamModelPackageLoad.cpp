#include "ai/runtime/AiSamModelPackage.h"
#include "ai/runtime/AiSha256.h"
#include "ai/vision/AiSamPackageFiles.h"
#include "core/foundation/serialization/JsonText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>

#include <cmath>
#include <stdexcept>

namespace Vantrel::AI {

namespace {

constexpr qint64 kSamManifestLimit = 1048576;
constexpr qsizetype kSamInventoryLimit = 128;

[[noreturn]] void samPackageFail(const QString& message)
{
    throw std::invalid_argument(message.toStdString());
}

QJsonArray samStrings(std::initializer_list<const char*> values)
{
    QJsonArray array;
    for (const char* v : values)
        array.append(QString::fromLatin1(v));
    return array;
}

// A JSON number holding an integer (1 and 1.0 both do); anything else reads as -1.
qint64 samIntegral(const QJsonValue& value)
{
    if (!value.isDouble())
        return -1;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < -9.0e18 || d > 9.0e18)
        return -1;
    return static_cast<qint64>(d);
}

bool samMatches(const QString& text, const char* pattern)
{
    const QRegularExpression re(QString::fromLatin1(pattern));
    return re.match(text).hasMatch();
}

} // namespace

QString resolveSamPackageFile(const AiSamModelPackage& package, const QString& path)
{
    const bool unsafe = path.isEmpty() || !QDir::isRelativePath(path) || path.contains(QLatin1Char('\\'))
        || path.contains(QLatin1Char(':')) || path != QDir::cleanPath(path)
        || path.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    if (unsafe)
        samPackageFail(QStringLiteral("Unsafe SAM3 package path: %1").arg(path));
    const QString root = package.rootDirectory();
    const QString canonical = QFileInfo(root + QLatin1Char('/') + path).canonicalFilePath();
    // The prefix is compared exactly: on a file system that tells case apart, a sibling
    // folder whose name differs only in case is another folder, not the package.
    const QString prefix = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    if (root.isEmpty() || canonical.isEmpty() || !QFileInfo(canonical).isFile() || !canonical.startsWith(prefix))
        samPackageFail(QStringLiteral("SAM3 file is missing or escapes the package: %1").arg(path));
    return canonical;
}

AiSamModelPackage AiSamModelPackage::load(const QString& manifestPath)
{
    QFile file(manifestPath);
    if (!file.open(QIODevice::ReadOnly))
        samPackageFail(QStringLiteral("Cannot open SAM3 package manifest."));
    if (file.size() > kSamManifestLimit)
        samPackageFail(QStringLiteral("SAM3 manifest exceeds 1 MiB."));
    // Bounded even when the size changes under us.
    const QByteArray bytes = file.read(kSamManifestLimit + 1);
    if (bytes.size() > kSamManifestLimit)
        samPackageFail(QStringLiteral("SAM3 manifest exceeds 1 MiB."));
    file.close();
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        samPackageFail(QStringLiteral("Invalid SAM3 package JSON."));
    const QJsonObject m = document.object();

    const bool tracker = m.value(QLatin1String("profile")) == QJsonValue(QStringLiteral("tracker-rgb-1008"));
    const auto profileFails = [&] {
        if (m.value(QLatin1String("schema")) != QJsonValue(QStringLiteral("vantrel.sam3-package/1")))
            return true;
        if (!tracker && m.value(QLatin1String("profile")) != QJsonValue(QStringLiteral("text-fixed-1008-32")))
            return true;
        if (m.value(QLatin1String("precision")) != QJsonValue(QStringLiteral("float32")))
            return true;
        if (samIntegral(m.value(QLatin1String("batch"))) != 1)
            return true;
        if (tracker ? samIntegral(m.value(QLatin1String("max_points"))) != 64
                    : samIntegral(m.value(QLatin1String("text_tokens"))) != 32)
            return true;
        if (m.value(QLatin1String("image_size")) != QJsonValue(QJsonArray{1008, 1008}))
            return true;
        const QJsonArray prompts = tracker ? samStrings({"point", "box"}) : samStrings({"text"});
        return m.value(QLatin1String("prompts")) != QJsonValue(prompts);
    };
    if (profileFails())
        samPackageFail(QStringLiteral("Unsupported SAM3 package profile."));

    if (m.value(QLatin1String("id")).toString().isEmpty()
        || !samMatches(m.value(QLatin1String("revision")).toString(), "^[0-9a-f]{40}$"))
        samPackageFail(QStringLiteral("SAM3 package identity/revision is missing."));

    const QJsonArray graphs = tracker ? samStrings({"tracker_encoder.onnx", "tracker_decoder.onnx"})
                                      : samStrings({"vision_encoder.onnx", "text_encoder.onnx", "decoder.onnx"});
    const QJsonArray outputs = tracker
        ? samStrings({"pred_masks", "iou_scores", "object_score_logits"})
        : samStrings({"pred_masks", "pred_boxes", "pred_logits", "presence_logits", "semantic_seg"});
    if (m.value(QLatin1String("graphs")) != QJsonValue(graphs)
        || m.value(QLatin1String("decoder_outputs")) != QJsonValue(outputs))
        samPackageFail(QStringLiteral("SAM3 graph contract is incomplete."));

    if (tracker
        && m.value(QLatin1String("preprocessing"))
            != QJsonValue(QStringLiteral("native-torchvision-uint8-aa-fixedpoint-v1")))
        samPackageFail(QStringLiteral("Unsupported tracker preprocessing."));

    const QJsonValue filesValue = m.value(QLatin1String("files"));
    if (!filesValue.isArray() || filesValue.toArray().size() > kSamInventoryLimit)
        samPackageFail(QStringLiteral("Invalid SAM3 file inventory."));

    AiSamModelPackage package;
    package.m_rootDirectory = QFileInfo(QFileInfo(manifestPath).absolutePath()).canonicalFilePath();
    package.m_manifest = m;

    QSet<QString> verified;
    const QJsonArray files = filesValue.toArray();
    for (const QJsonValue& entryValue : files) {
        if (!entryValue.isObject())
            samPackageFail(QStringLiteral("Invalid SAM3 file entry."));
        const QJsonObject entry = entryValue.toObject();
        const QString path = entry.value(QLatin1String("path")).toString();
        const QString folded = path.toCaseFolded();
        if (verified.contains(folded))
            samPackageFail(QStringLiteral("Duplicate SAM3 file entry."));
        const QString resolved = resolveSamPackageFile(package, path);
        const qint64 bytes = samIntegral(entry.value(QLatin1String("bytes")));
        const QString sha256 = entry.value(QLatin1String("sha256")).toString();
        if (bytes < 1 || QFileInfo(resolved).size() != bytes || !samMatches(sha256, "^[0-9a-f]{64}$"))
            samPackageFail(QStringLiteral("SAM3 file size or hash metadata is invalid: %1").arg(path));
        QString digest;
        switch (AiSha256::ofFile(resolved, digest)) {
        case AiSha256::FileStatus::OpenFailed:
            samPackageFail(QStringLiteral("Cannot read SAM3 file: %1").arg(path));
        case AiSha256::FileStatus::ReadFailed:
            samPackageFail(QStringLiteral("SAM3 checksum mismatch: %1").arg(path));
        case AiSha256::FileStatus::Ok:
            break;
        }
        if (digest != sha256)
            samPackageFail(QStringLiteral("SAM3 checksum mismatch: %1").arg(path));
        verified.insert(folded);
    }

    QStringList required{QStringLiteral("processor/processor_config.json"), QStringLiteral("LICENSE")};
    for (const QJsonValue& graph : graphs)
        required.append(graph.toString());
    if (!tracker)
        required << QStringLiteral("processor/tokenizer.json") << QStringLiteral("processor/tokenizer_config.json");
    for (const QString& name : required) {
        if (!verified.contains(name.toCaseFolded()))
            samPackageFail(QStringLiteral("Required SAM3 package file is not inventoried: %1").arg(name));
    }
    return package;
}

QString AiSamModelPackage::graphPath(const QString& graph) const
{
    const QJsonArray graphs = m_manifest.value(QLatin1String("graphs")).toArray();
    if (!graphs.contains(QJsonValue(graph)))
        samPackageFail(QStringLiteral("Unknown SAM3 graph name."));
    return resolveSamPackageFile(*this, graph);
}

QString AiSamModelPackage::processorDirectory() const
{
    return m_rootDirectory + QStringLiteral("/processor");
}

QByteArray AiSamModelPackage::manifestSha256() const
{
    const QByteArray text =
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(m_manifest), QJsonDocument::Compact);
    return AiSha256::ofBytes(text).toLatin1();
}

} // namespace Vantrel::AI
