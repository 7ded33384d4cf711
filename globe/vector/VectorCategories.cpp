#include "globe/vector/VectorCategories.h"

#include "globe/vector/VectorImportResult.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cstdint>

namespace Vantrel3D::GlobeRuntime {

namespace {

constexpr int maxCategories = 256;

// The value of `field` in the row of `key`; null when either is missing.
QVariant rowValue(const VectorImportResult& result, const QString& key, const QString& field)
{
    const auto row = result.attributes.constFind(key);
    if (row == result.attributes.cend()) {
        return {};
    }
    return row->value(field);
}

} // namespace

QString vectorCategoryKey(const QVariant& value)
{
    const QJsonArray wrapped{QJsonValue::fromVariant(value)};
    return QString::fromUtf8(QJsonDocument(wrapped).toJson(QJsonDocument::Compact));
}

QColor vectorCategoryColor(const QString& key)
{
    std::uint32_t hash = 2166136261u;
    const QByteArray bytes = key.toUtf8();
    for (const char byte : bytes) {
        hash ^= static_cast<std::uint8_t>(byte);
        hash *= 16777619u;
    }
    return QColor::fromHsv(static_cast<int>(hash % 360u), 165, 235, 255);
}

QJsonObject vectorCategories(const VectorImportResult& result, const QString& field)
{
    QJsonObject categories;
    if (field.isEmpty()) {
        return categories;
    }
    for (auto row = result.attributes.cbegin(); row != result.attributes.cend(); ++row) {
        const QString key = vectorCategoryKey(row->value(field));
        if (categories.contains(key)) {
            continue;
        }
        if (categories.size() >= maxCategories) {
            break;
        }
        categories.insert(key, vectorCategoryColor(key).name());
    }
    return categories;
}

QColor vectorFeatureColor(const QString& field, const QColor& base, const VectorImportResult& result,
    const QJsonObject& categories, const QString& featureKey)
{
    if (field.isEmpty()) {
        return base;
    }
    const QJsonValue colour = categories.value(vectorCategoryKey(rowValue(result, featureKey, field)));
    if (colour.isUndefined()) {
        return base;
    }
    return QColor(colour.toString());
}

} // namespace Vantrel3D::GlobeRuntime
