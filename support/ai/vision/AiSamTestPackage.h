#pragma once

#include "ai/runtime/AiSha256.h"
#include "ai/vision/SamTokenizer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTemporaryDir>

#include <stdexcept>

namespace Vantrel::AI::Testing {

// The committed tokenizer and processor configuration (tests/ai/vision/data/sam3).
inline QString samAssetPath(const char* name)
{
    return QStringLiteral(VANTREL_TEST_SAM3_ASSETS) + QLatin1Char('/') + QString::fromLatin1(name);
}

// True when the library was configured with the digests of the committed assets, which is
// the default; hosts that pin their own model revision skip the tests that need them.
inline bool samAssetsArePinned()
{
    QString tokenizer;
    QString processor;
    AiSha256::ofFile(samAssetPath("tokenizer.json"), tokenizer);
    AiSha256::ofFile(samAssetPath("processor_config.json"), processor);
    return tokenizer == samPinnedTokenizerSha256() && processor == samPinnedProcessorSha256();
}

// SAM3-like graphs written by make_contract_models.py beside the test program.
inline QString samModelPath(const QString& name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/models/") + name;
}

inline QByteArray samReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read test file " + path.toStdString());
    return file.readAll();
}

// A SAM3 package assembled in a folder: files are written, inventoried with their real size
// and digest, and the manifest is written last so that a test can change it first.
class AiSamTestPackage
{
public:
    enum class Profile { Text, Tracker };

    explicit AiSamTestPackage(const QString& root, Profile profile = Profile::Text)
        : m_root(root)
    {
        QDir().mkpath(m_root);
        const bool text = profile == Profile::Text;
        manifest = QJsonObject{
            {"schema", "vantrel.sam3-package/1"},
            {"profile", text ? "text-fixed-1008-32" : "tracker-rgb-1008"},
            {"precision", "float32"},
            {"batch", 1},
            {"image_size", QJsonArray{1008, 1008}},
            {"id", text ? "sam3-text-fp32" : "sam3-tracker-fp32"},
            {"revision", "0123456789abcdef0123456789abcdef01234567"},
            {"model", "facebook/sam3"},
            {"status", text ? "validated_cuda_fixed_profile" : "validated_tracker_profile"},
        };
        if (text) {
            manifest.insert("text_tokens", 32);
            manifest.insert("prompts", QJsonArray{"text"});
            manifest.insert("graphs", QJsonArray{"vision_encoder.onnx", "text_encoder.onnx", "decoder.onnx"});
            manifest.insert("decoder_outputs",
                            QJsonArray{"pred_masks", "pred_boxes", "pred_logits", "presence_logits", "semantic_seg"});
        } else {
            manifest.insert("max_points", 64);
            manifest.insert("prompts", QJsonArray{"point", "box"});
            manifest.insert("graphs", QJsonArray{"tracker_encoder.onnx", "tracker_decoder.onnx"});
            manifest.insert("decoder_outputs", QJsonArray{"pred_masks", "iou_scores", "object_score_logits"});
            manifest.insert("preprocessing", "native-torchvision-uint8-aa-fixedpoint-v1");
        }
        addFile("processor/processor_config.json", samReadAll(samAssetPath("processor_config.json")));
        addFile("LICENSE", "Test license.\n");
        if (text) {
            addFile("vision_encoder.onnx", samReadAll(samModelPath("sam3_vision_encoder.onnx")));
            addFile("text_encoder.onnx", samReadAll(samModelPath("sam3_text_encoder.onnx")));
            addFile("decoder.onnx", samReadAll(samModelPath("sam3_decoder.onnx")));
            addFile("processor/tokenizer.json", samReadAll(samAssetPath("tokenizer.json")));
            addFile("processor/tokenizer_config.json", "{\"model_max_length\": 32}\n");
        } else {
            addFile("tracker_encoder.onnx", "tracker encoder stand-in");
            addFile("tracker_decoder.onnx", "tracker decoder stand-in");
        }
    }

    QString root() const { return m_root; }
    QString manifestPath() const { return m_root + QStringLiteral("/sam3-package.json"); }

    void writeFile(const QString& relative, const QByteArray& bytes) const
    {
        const QString path = m_root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            throw std::runtime_error("cannot write test file " + path.toStdString());
    }

    // Writes the file and appends its inventory entry.
    void addFile(const QString& relative, const QByteArray& bytes)
    {
        writeFile(relative, bytes);
        appendEntry(relative, bytes);
    }

    void appendEntry(const QString& relative, const QByteArray& bytes)
    {
        QJsonArray files = manifest.value("files").toArray();
        files.append(QJsonObject{{"path", relative}, {"bytes", bytes.size()}, {"sha256", AiSha256::ofBytes(bytes)}});
        manifest.insert("files", files);
    }

    // Replaces a file's bytes and its inventory entry (e.g. a graph variant).
    void replaceFile(const QString& relative, const QByteArray& bytes)
    {
        writeFile(relative, bytes);
        QJsonArray files = manifest.value("files").toArray();
        for (qsizetype i = 0; i < files.size(); ++i) {
            if (files.at(i).toObject().value("path").toString() == relative)
                files[i] = QJsonObject{
                    {"path", relative}, {"bytes", bytes.size()}, {"sha256", AiSha256::ofBytes(bytes)}};
        }
        manifest.insert("files", files);
    }

    void removeEntry(const QString& relative)
    {
        QJsonArray files = manifest.value("files").toArray();
        for (qsizetype i = files.size() - 1; i >= 0; --i) {
            if (files.at(i).toObject().value("path").toString() == relative)
                files.removeAt(i);
        }
        manifest.insert("files", files);
    }

    QString write() const { return writeRaw(QJsonDocument(manifest).toJson(QJsonDocument::Compact)); }

    QString writeRaw(const QByteArray& bytes) const
    {
        writeFile(QStringLiteral("sam3-package.json"), bytes);
        return manifestPath();
    }

    QJsonObject manifest;

private:
    QString m_root;
};

} // namespace Vantrel::AI::Testing
