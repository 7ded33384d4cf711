#include "formats/gdal/common/GdalAttributeInference.h"

#include "core/foundation/shapes/GisShapePoint.h"
#include "core/foundation/shapes/GisShapePolygon.h"
#include "core/foundation/shapes/GisShapePolyline.h"

#include <QMetaType>
#include <QSet>

#include <stdexcept>

namespace Vantrel::Formats::Common::Gdal {

using Core::Layers::Defs::GisAttributeDefinition;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapeType;

namespace {

constexpr qsizetype DbaseFieldNameLength = 10;
constexpr int DbaseTextWidth = 254;
constexpr int DbaseNumberWidth = 18;
constexpr int RealPrecision = 6;

int typeCodeOf(const QVariant& sample)
{
    switch (sample.metaType().id()) {
    case QMetaType::Bool:
        return 3;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return 1;
    case QMetaType::Double:
    case QMetaType::Float:
        return 2;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return 4;
    default:
        return 0;
    }
}

bool hasValue(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

QVariant sampleValue(const QList<GisShape*>& shapes, const QString& name)
{
    for (const GisShape* shape : shapes) {
        if (shape == nullptr)
            continue;
        const auto found = shape->attributes().constFind(name);
        if (found != shape->attributes().constEnd() && hasValue(found.value()))
            return found.value();
    }
    return {};
}

} // namespace

GisShapeType inferShapeType(const QList<GisShape*>& shapes)
{
    for (const GisShape* shape : shapes) {
        if (shape == nullptr || shape->isEmpty())
            continue;
        if (dynamic_cast<const Core::Shapes::GisShapePoint*>(shape) != nullptr)
            return GisShapeType::Point;
        if (dynamic_cast<const Core::Shapes::GisShapePolyline*>(shape) != nullptr)
            return GisShapeType::Polyline;
        if (dynamic_cast<const Core::Shapes::GisShapePolygon*>(shape) != nullptr)
            return GisShapeType::Polygon;
    }
    throw std::runtime_error("Layer does not contain a supported vector geometry type.");
}

QString sanitizeDbaseFieldName(const QString& name)
{
    QString sanitized;
    sanitized.reserve(name.size());
    for (const QChar character : name) {
        if (character.isLetterOrNumber() || character == QLatin1Char('_'))
            sanitized.append(character);
    }
    if (sanitized.isEmpty())
        sanitized = QStringLiteral("FIELD");
    return sanitized.left(DbaseFieldNameLength).toUpper();
}

QList<GisAttributeDefinition> inferAttributeDefinitions(const QList<GisShape*>& shapes)
{
    QList<QString> names;
    QSet<QString> foldedNames;
    for (const GisShape* shape : shapes) {
        if (shape == nullptr)
            continue;
        for (auto it = shape->attributes().constBegin(); it != shape->attributes().constEnd(); ++it) {
            const QString folded = it.key().toCaseFolded();
            if (!foldedNames.contains(folded)) {
                foldedNames.insert(folded);
                names.append(it.key());
            }
        }
    }

    QList<GisAttributeDefinition> definitions;
    definitions.reserve(names.size());
    for (const QString& name : std::as_const(names)) {
        GisAttributeDefinition definition;
        definition.name = sanitizeDbaseFieldName(name);
        definition.type = typeCodeOf(sampleValue(shapes, name));
        definition.length = definition.type == 0 ? DbaseTextWidth : DbaseNumberWidth;
        definition.decimalCount = definition.type == 2 ? RealPrecision : 0;
        definitions.append(definition);
    }
    return definitions;
}

QList<QHash<QString, QVariant>> createRows(const QList<GisShape*>& shapes,
                                           const QList<GisAttributeDefinition>& definitions)
{
    // Shapes usually share their keys: sanitize each distinct key once.
    QHash<QString, QString> sanitizedKeys;
    const auto sanitizedKey = [&sanitizedKeys](const QString& key) -> const QString& {
        auto found = sanitizedKeys.find(key);
        if (found == sanitizedKeys.end())
            found = sanitizedKeys.insert(key, sanitizeDbaseFieldName(key));
        return found.value();
    };

    QList<QHash<QString, QVariant>> rows;
    rows.reserve(shapes.size());
    for (const GisShape* shape : shapes) {
        QHash<QString, QVariant> row;
        row.reserve(definitions.size());
        for (const GisAttributeDefinition& definition : definitions) {
            QVariant value;
            if (shape != nullptr) {
                const QHash<QString, QVariant>& attributes = shape->attributes();
                for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
                    if (sanitizedKey(it.key()).compare(definition.name, Qt::CaseInsensitive) == 0
                        || it.key().compare(definition.name, Qt::CaseInsensitive) == 0) {
                        if (!it.key().isEmpty())
                            value = it.value();
                        break;
                    }
                }
            }
            row.insert(definition.name, value);
        }
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace Vantrel::Formats::Common::Gdal
