#include "ai/runtime/AiSam3PackageProbe.h"
#include "core/foundation/serialization/JsonText.h"
#include "core/foundation/serialization/PlainFileSource.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace Vantrel::AI {

bool AiSam3PackageProbe::isSam3Graph(const QString& modelPath)
{
    const QFileInfo model(modelPath);
    QFile file;
    if (!Vantrel::Core::Serialization::PlainFileSource::open(
            file, model.dir().filePath(QStringLiteral("sam3-package.json")))
        || file.size() >= 1048576)
        return false;
    // Read one byte past the limit, in case the file grew after the size check.
    const QByteArray bytes = file.read(1048576);
    if (bytes.size() >= 1048576)
        return false;
    QJsonParseError error;
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject o = document.object();
    if (o.value(QLatin1String("schema")).toString() != QLatin1String("vantrel.sam3-package/1")
        || o.value(QLatin1String("model")).toString() != QLatin1String("facebook/sam3"))
        return false;
    const QJsonValue graphs = o.value(QLatin1String("graphs"));
    return graphs.isArray() && graphs.toArray().contains(QJsonValue(model.fileName()));
}

} // namespace Vantrel::AI
