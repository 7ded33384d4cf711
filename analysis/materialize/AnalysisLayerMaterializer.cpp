#include "analysis/materialize/AnalysisLayerMaterializer.h"

#include "core/foundation/serialization/GisWkbReader.h"
#include "core/layers/layers/GisAttributeDefinition.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>

#include <exception>
#include <optional>
#include <stdexcept>

namespace Vantrel::Analysis {

using Core::Layers::GisLayerVector;
using Core::Layers::Defs::GisAttributeDefinition;
using Core::Serialization::Wkb::GisWkbReader;
using Core::Shapes::GisExtent;
using Core::Shapes::GisShape;
using Core::Shapes::GisShapeType;

namespace {

constexpr int TextType = 0;
constexpr int IntegerType = 1;
constexpr int RealType = 2;
constexpr int BooleanType = 3;
constexpr int DateTimeType = 4;

int attributeType(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return BooleanType;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
        return IntegerType;
    case QMetaType::Double:
    case QMetaType::Float:
        return RealType;
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
        return DateTimeType;
    default:
        return TextType;
    }
}

bool holdsBytes(const QVariant& value)
{
    return value.metaType().id() == QMetaType::QByteArray;
}

// The row column holding WKB: candidates in order, columns by ascending name, letter case ignored.
std::optional<QString> findGeometryColumn(const QMap<QString, QVariant>& row, const QString& preferred)
{
    const QString candidates[] = {preferred, QStringLiteral("geometry"), QStringLiteral("geom"),
                                  QStringLiteral("wkb"), QStringLiteral("shape")};
    for (const QString& candidate : candidates) {
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            if (it.key().compare(candidate, Qt::CaseInsensitive) == 0 && holdsBytes(it.value()))
                return it.key();
        }
    }
    return std::nullopt;
}

void skipRow(AnalysisLayerMaterializationResult& result, const QString& warning, bool skipInvalid)
{
    ++result.skippedCount;
    result.warnings.append(warning);
    if (!skipInvalid)
        throw std::runtime_error(warning.toStdString());
}

} // namespace

AnalysisLayerMaterializationResult AnalysisLayerMaterializer::materialize(
    const AnalysisResult& analysis, const AnalysisLayerMaterializerOptions& options)
{
    if (!analysis.succeeded)
        throw std::invalid_argument("Only a successful analysis result can be materialized.");

    AnalysisLayerMaterializationResult result;
    result.layer = GisLayerVector::createInMemory(options.name, GisShapeType::None, GisExtent::empty());

    const QVariantList rows = analysis.output.value(QStringLiteral("rows")).toList();
    const QVariantList geometries = analysis.output.value(QStringLiteral("geometries")).toList();
    result.sourceRowCount = static_cast<int>(std::max(rows.size(), geometries.size()));

    QHash<QString, int> types;
    for (int i = 0; i < result.sourceRowCount; ++i) {
        const QMap<QString, QVariant> row = i < rows.size() ? rows[i].toMap() : QMap<QString, QVariant>();
        const std::optional<QString> geometryColumn = findGeometryColumn(row, options.geometryColumn);
        QByteArray wkb = i < geometries.size() ? geometries[i].toByteArray() : QByteArray();
        if (wkb.isEmpty() && geometryColumn)
            wkb = row.value(*geometryColumn).toByteArray();

        // Formatted only for a row that is skipped: most rows are fine.
        const auto badWkb = [i] { return QStringLiteral("Row %1 does not contain valid supported WKB.").arg(i); };
        if (wkb.isEmpty()) {
            skipRow(result, badWkb(), options.skipInvalidGeometries);
            continue;
        }
        std::unique_ptr<GisShape> shape;
        try {
            shape = GisWkbReader::read(wkb);
        } catch (const std::exception& error) {
            skipRow(result, badWkb() + QLatin1Char(' ') + QString::fromUtf8(error.what()),
                    options.skipInvalidGeometries);
            continue;
        }
        if (!shape) {
            skipRow(result, badWkb(), options.skipInvalidGeometries);
            continue;
        }

        QHash<QString, QVariant> attributes;
        for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
            if (geometryColumn && it.key() == *geometryColumn)
                continue;
            attributes.insert(it.key(), it.value());
            if (!it.value().isValid() || it.value().isNull())
                continue;
            const int type = attributeType(it.value());
            const auto known = types.constFind(it.key());
            if (known == types.constEnd())
                types.insert(it.key(), type);
            else if (*known != type)
                types.insert(it.key(), TextType);
        }
        shape->attributes() = std::move(attributes);
        if (result.layer->addShape(std::move(shape))) {
            ++result.materializedCount;
        } else {
            skipRow(result, QStringLiteral("Row %1 could not be added to the vector layer.").arg(i),
                    options.skipInvalidGeometries);
        }
    }

    for (auto it = types.constBegin(); it != types.constEnd(); ++it)
        result.layer->addAttributeDefinition(GisAttributeDefinition{it.key(), it.value(), 0, 0});

    result.layer->setUseSpatialIndex(options.buildSpatialIndex);
    if (options.buildSpatialIndex && result.layer->count() > 0)
        result.layer->buildSpatialIndex();
    return result;
}

} // namespace Vantrel::Analysis
