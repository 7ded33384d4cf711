// Remote model staging: the model and its external resources fetched into
// the staging folder, the glTF document rewritten to name them.
#include "viewer3d/tiles/NetworkTiles.h"

#include "viewer3d/tiles/RemoteModelDocument.h"
#include "core/foundation/serialization/SavedFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>

namespace Vantrel3D {

namespace {

constexpr qint64 modelLimit = 67108864;
constexpr qint64 maxStaged = 268435456;

void checkModelCancel(const std::atomic<bool>& cancel)
{
    if (cancel.load())
        throw std::runtime_error("Network tiles cancelled");
}

} // namespace

QString NetworkTiles::model(const QUrl& url, const std::atomic<bool>& cancel)
{
    checkModelCancel(cancel);
    const QString key = QString::fromLatin1(url.toEncoded(QUrl::FullyEncoded));
    const auto known = models.constFind(key);
    if (known != models.constEnd())
        return *known;

    const File file = fetch(url, cancel, modelLimit);
    QFile staged(file.path);
    if (!staged.open(QIODevice::ReadOnly))
        throw std::runtime_error("Cannot read staged content");
    const QByteArray bytes = staged.readAll();
    staged.close();

    const std::optional<QByteArray> rewritten = rewriteRemoteModel(bytes, [&](const QString& uri) {
        const QUrl resource = file.finalUrl.resolved(QUrl(uri, QUrl::TolerantMode));
        return QFileInfo(fetch(resource, cancel, modelLimit).path).fileName();
    });

    QString path = file.path;
    if (rewritten) {
        if (rewritten->size() + stagedBytes > maxStaged)
            throw std::runtime_error("Remote staging exceeds 256 MiB");
        path = file.path + QStringLiteral(".gltf");
        QSaveFile document(path);
        if (!document.open(QIODevice::WriteOnly) || document.write(*rewritten) != rewritten->size()
            || !Vantrel::Core::Serialization::SavedFile::commit(document))
            throw std::runtime_error("Cannot stage downloaded content");
        stagedBytes += rewritten->size();
    }
    checkModelCancel(cancel);
    models.insert(key, path);
    return path;
}

} // namespace Vantrel3D
