#include "ai/runtime/AiModelManifestWriter.h"
#include "core/foundation/serialization/SavedFile.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <stdexcept>

namespace Vantrel::AI {

namespace {

QJsonArray tensorArray(const QList<AiTensorSpec>& tensors)
{
    QJsonArray list;
    for (const AiTensorSpec& t : tensors) {
        QJsonArray shape;
        for (const std::int64_t d : t.shape)
            shape.append(static_cast<qint64>(d));
        list.append(QJsonObject{{QStringLiteral("name"), t.name},
                                {QStringLiteral("dataType"), aiTensorDataTypeName(t.dataType).toLower()},
                                {QStringLiteral("layout"), aiTensorLayoutName(t.layout)},
                                {QStringLiteral("shape"), shape}});
    }
    return list;
}

QJsonArray doubles(const QList<double>& values)
{
    QJsonArray list;
    for (const double v : values)
        list.append(v);
    return list;
}

} // namespace

QJsonObject AiModelManifestWriter::toJsonObject(const AiModelManifest& m)
{
    const QList<QString> errors = m.validationErrors();
    if (!errors.isEmpty())
        throw std::invalid_argument(QStringLiteral("Cannot serialize invalid AI model manifest: %1")
                                        .arg(errors.join(QLatin1Char(' ')))
                                        .toStdString());
    QJsonObject o;
    o.insert(QStringLiteral("schemaVersion"), m.schemaVersion);
    o.insert(QStringLiteral("id"), m.id);
    o.insert(QStringLiteral("version"), m.version);
    if (m.task != AiTaskKind::Unspecified)
        o.insert(QStringLiteral("task"), aiTaskKindName(m.task));
    o.insert(QStringLiteral("modelPath"), m.modelPath);
    if (!m.modelSha256.isEmpty())
        o.insert(QStringLiteral("modelSha256"), m.modelSha256.toLower());
    if (!m.description.isEmpty())
        o.insert(QStringLiteral("description"), m.description);
    o.insert(QStringLiteral("inputs"), tensorArray(m.inputs));
    o.insert(QStringLiteral("outputs"), tensorArray(m.outputs));

    if (!m.inputAdapters.isEmpty()) {
        QJsonArray list;
        for (const AiInputAdapterSpec& a : m.inputAdapters) {
            QJsonArray bands;
            for (const std::int32_t b : a.bands)
                bands.append(b);
            QJsonObject e{{QStringLiteral("tensor"), a.tensor},
                          {QStringLiteral("source"), a.source},
                          {QStringLiteral("bands"), bands},
                          {QStringLiteral("resize"), a.resize},
                          {QStringLiteral("padding"), a.padding},
                          {QStringLiteral("options"), QJsonObject::fromVariantMap(a.options)}};
            if (!a.colorSpace.isEmpty())
                e.insert(QStringLiteral("colorSpace"), a.colorSpace);
            list.append(e);
        }
        o.insert(QStringLiteral("inputAdapters"), list);
    }
    if (!m.outputDecoders.isEmpty()) {
        QJsonArray list;
        for (const AiOutputDecoderSpec& d : m.outputDecoders)
            list.append(QJsonObject{{QStringLiteral("id"), d.id},
                                    {QStringLiteral("tensor"), d.tensor},
                                    {QStringLiteral("activation"), d.activation},
                                    {QStringLiteral("channelAxis"), d.channelAxis},
                                    {QStringLiteral("threshold"), d.threshold},
                                    {QStringLiteral("options"), QJsonObject::fromVariantMap(d.options)}});
        o.insert(QStringLiteral("outputDecoders"), list);
    }
    if (!m.materializations.isEmpty()) {
        QJsonArray list;
        for (const AiMaterializationSpec& k : m.materializations)
            list.append(QJsonObject{{QStringLiteral("kind"), aiOutputKindName(k.kind).toLower()},
                                    {QStringLiteral("decoder"), k.decoder},
                                    {QStringLiteral("crsPolicy"), k.crsPolicy},
                                    {QStringLiteral("nodataPolicy"), k.nodataPolicy},
                                    {QStringLiteral("options"), QJsonObject::fromVariantMap(k.options)}});
        o.insert(QStringLiteral("materializations"), list);
    }
    o.insert(QStringLiteral("normalization"),
             QJsonObject{{QStringLiteral("mean"), doubles(m.normalization.mean)},
                         {QStringLiteral("standardDeviation"), doubles(m.normalization.standardDeviation)},
                         {QStringLiteral("scale"), m.normalization.scale}});
    o.insert(QStringLiteral("tiling"), QJsonObject{{QStringLiteral("width"), m.tiling.width},
                                                   {QStringLiteral("height"), m.tiling.height},
                                                   {QStringLiteral("overlapX"), m.tiling.overlapX},
                                                   {QStringLiteral("overlapY"), m.tiling.overlapY}});
    o.insert(QStringLiteral("labels"), QJsonArray::fromStringList(m.labels));
    if (!m.provenance.sourceUrl.isEmpty() || !m.provenance.license.isEmpty())
        o.insert(QStringLiteral("provenance"),
                 QJsonObject{{QStringLiteral("sourceUrl"), m.provenance.sourceUrl},
                             {QStringLiteral("repository"), m.provenance.repository},
                             {QStringLiteral("revision"), m.provenance.revision},
                             {QStringLiteral("license"), m.provenance.license},
                             {QStringLiteral("licenseUrl"), m.provenance.licenseUrl},
                             {QStringLiteral("attribution"), m.provenance.attribution}});
    o.insert(QStringLiteral("metadata"), QJsonObject::fromVariantMap(m.metadata));
    return o;
}

QByteArray AiModelManifestWriter::toJson(const AiModelManifest& manifest, bool indented)
{
    return QJsonDocument(toJsonObject(manifest)).toJson(indented ? QJsonDocument::Indented : QJsonDocument::Compact);
}

void AiModelManifestWriter::toFile(const AiModelManifest& manifest, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw std::runtime_error(
            QStringLiteral("Could not create AI model manifest directory: %1").arg(folder).toStdString());
    const QByteArray bytes = toJson(manifest, true);
    // Written beside the target and renamed over it, so a failed write keeps the old manifest.
    // Unbuffered: Qt's buffered flush can drop a short write and still commit.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw std::runtime_error(QStringLiteral("Could not write AI model manifest: %1").arg(path).toStdString());
    if (file.write(bytes) != bytes.size() || !Core::Serialization::SavedFile::commit(file))
        throw std::runtime_error(
            QStringLiteral("Could not complete AI model manifest write: %1").arg(path).toStdString());
}

} // namespace Vantrel::AI
