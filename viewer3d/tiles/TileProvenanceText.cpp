#include "viewer3d/tiles/TileProvenanceText.h"
#include "core/foundation/serialization/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>

#include <algorithm>
#include <stdexcept>

namespace Vantrel3D {

QString tileProvenanceText(const Tileset& tileset, std::uint64_t tile, std::uint64_t content)
{
    const std::uint64_t count = tileset.tiles.size();
    QStringList steps;
    std::uint64_t t = tile;
    for (;;) {
        if (std::uint64_t(steps.size()) >= count || t >= count)
            throw std::runtime_error("Invalid tile provenance hierarchy");
        const std::int64_t parent = tileset.tiles[t].parent;
        if (parent < 0)
            break;
        if (std::uint64_t(parent) >= count)
            throw std::runtime_error("Invalid tile provenance parent");
        const std::vector<std::uint64_t>& children = tileset.tiles[std::size_t(parent)].children;
        const auto found = std::find(children.begin(), children.end(), t);
        if (found == children.end())
            throw std::runtime_error("Tile provenance child missing from parent");
        steps.prepend(QString::number(found - children.begin()));
        t = std::uint64_t(parent);
    }
    const QJsonArray text{tileset.path, steps.join(QLatin1Char('/')), QString::number(content)};
    return QString::fromUtf8(
        Vantrel::Core::Serialization::JsonText::write(QJsonDocument(text), QJsonDocument::Compact));
}

} // namespace Vantrel3D
