#include "viewer3d/scene/CategoryStyle.h"

#include "viewer3d/scene/Layer.h"

#include <QSet>

#include <algorithm>

namespace Vantrel3D {

CategoryStyle::CategoryStyle(const Layer& layer, const QString& field)
{
    QSet<QString> seen;
    for (const Feature& feature : layer.features) {
        const auto it = feature.attributes.constFind(field);
        if (it == feature.attributes.constEnd() || it->isNull())
            continue;
        QString text = it->toString();
        if (!seen.contains(text)) {
            seen.insert(text);
            values.append(std::move(text));
        }
    }
    // QString's operator< compares UTF-16 code units.
    std::sort(values.begin(), values.end());
    if (values.size() > MaxCategories)
        values.resize(MaxCategories);
}

int CategoryStyle::category(const QVariant& value) const
{
    if (value.isNull())
        return MissingCategory;
    const qsizetype index = values.indexOf(value.toString());
    return index < 0 ? OtherCategory : int(index);
}

QColor CategoryStyle::color(int category) const
{
    if (category < 0)
        return QColor(QStringLiteral("#808080"));
    if (category >= values.size())
        return QColor(QStringLiteral("#b8b8b8"));
    return QColor::fromHsv((137 * category) % 360, 180, 230, 255);
}

QString CategoryStyle::label(int category) const
{
    if (category < 0)
        return QStringLiteral("Missing / null");
    if (category >= values.size())
        return QStringLiteral("Other values");
    const QString& text = values.at(category);
    return text.isEmpty() ? QStringLiteral("Empty string") : text;
}

} // namespace Vantrel3D
