#include "viewer3d/city/CityJsonInstanceExpansion.h"

#include "viewer3d/city/CityJsonIndexRule.h"

#include <QJsonArray>
#include <QJsonValue>

#include <array>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace Vantrel3D {
namespace {

using cityjson_detail::refuse;

std::uint64_t indexBelow(const QJsonValue& value, std::uint64_t count)
{
    if (!cityjson_detail::isIndexBelow(value, static_cast<double>(count)))
        refuse("Invalid template or vertex reference");
    return static_cast<std::uint64_t>(value.toDouble());
}

// Three finite numbers, or the given refusals.
std::array<double, 3> coordinates(const QJsonValue& value, const char* shapeMessage, const char* numberMessage)
{
    const QJsonArray xyz = value.toArray();
    if (!value.isArray() || xyz.size() != 3)
        refuse(shapeMessage);
    std::array<double, 3> c {};
    for (int i = 0; i < 3; ++i) {
        const QJsonValue coordinate = xyz.at(i);
        if (!coordinate.isDouble() || !std::isfinite(coordinate.toDouble()))
            refuse(numberMessage);
        c[static_cast<std::size_t>(i)] = coordinate.toDouble();
    }
    return c;
}

bool isTemplateType(const QString& type)
{
    return type == QLatin1String("MultiSurface") || type == QLatin1String("CompositeSurface")
        || type == QLatin1String("Solid") || type == QLatin1String("MultiSolid")
        || type == QLatin1String("CompositeSolid");
}

struct Remap {
    const QJsonArray& templateVertices;
    const std::array<double, 16>& m;
    const Vec3d& anchor;
    std::vector<Vec3d>& vertices;
    std::uint64_t& expandedVertices;
    std::uint64_t& boundaryWork;
    const CityJsonInstanceLimits& limits;
    const std::function<void()>& cancel;
    std::unordered_map<std::uint64_t, std::uint64_t> appended;

    QJsonValue value(const QJsonValue& v, int depth)
    {
        if (cancel)
            cancel();
        if (depth > 8)
            refuse("Template boundary nesting exceeds limit");
        if (boundaryWork >= limits.maximumBoundaryWork)
            refuse("Instance boundary work budget exceeded");
        ++boundaryWork;
        if (v.isArray()) {
            const QJsonArray source = v.toArray();
            QJsonArray out;
            for (const QJsonValue& element : source)
                out.append(value(element, depth + 1));
            return out;
        }
        const std::uint64_t templateIndex = indexBelow(v, static_cast<std::uint64_t>(templateVertices.size()));
        if (const auto found = appended.find(templateIndex); found != appended.end())
            return QJsonValue(static_cast<qint64>(found->second));
        if (expandedVertices >= limits.maximumExpandedVertices)
            refuse("Instance expanded vertex budget exceeded");
        const std::array<double, 3> c = coordinates(templateVertices.at(static_cast<qsizetype>(templateIndex)),
            "Template vertex requires XYZ", "Invalid template coordinate");
        const double x = c[0], y = c[1], z = c[2];
        const Vec3d out {x * m[0] + y * m[1] + z * m[2] + m[3] + anchor.x,
            x * m[4] + y * m[5] + z * m[6] + m[7] + anchor.y,
            x * m[8] + y * m[9] + z * m[10] + m[11] + anchor.z};
        if (!std::isfinite(out.x) || !std::isfinite(out.y) || !std::isfinite(out.z))
            refuse("Instance coordinate overflow");
        const std::uint64_t index = vertices.size();
        vertices.push_back(out);
        ++expandedVertices;
        appended.emplace(templateIndex, index);
        return QJsonValue(static_cast<qint64>(index));
    }
};

} // namespace

QJsonObject expandCityJsonInstance(const QJsonObject& root, const QJsonObject& instance,
    std::vector<Vec3d>& vertices, std::uint64_t sourceVertexCount, std::uint64_t& expandedVertices,
    std::uint64_t& boundaryWork, const CityJsonInstanceLimits& limits, const std::function<void()>& cancel)
{
    const QJsonValue templatesValue = root.value(QLatin1String("geometry-templates"));
    if (!templatesValue.isObject())
        refuse("Missing geometry-templates");
    const QJsonObject templates = templatesValue.toObject();
    const QJsonValue templateList = templates.value(QLatin1String("templates"));
    const QJsonValue templateVertexList = templates.value(QLatin1String("vertices-templates"));
    if (!templateList.isArray() || !templateVertexList.isArray())
        refuse("Invalid geometry-templates arrays");
    const QJsonArray templateArray = templateList.toArray();
    const QJsonArray templateVertices = templateVertexList.toArray();

    const std::uint64_t templateIndex
        = indexBelow(instance.value(QLatin1String("template")), static_cast<std::uint64_t>(templateArray.size()));
    const QJsonValue templateValue = templateArray.at(static_cast<qsizetype>(templateIndex));
    if (!templateValue.isObject())
        refuse("Invalid template geometry");
    QJsonObject result = templateValue.toObject();

    if (!isTemplateType(result.value(QLatin1String("type")).toString()))
        refuse("Only surface/solid templates are supported; nested instances are not supported");
    if (instance.contains(QLatin1String("semantics")) || instance.contains(QLatin1String("material"))
        || instance.contains(QLatin1String("texture")))
        refuse("Instance-level semantics or appearance is unsupported; use template bindings");

    const QJsonValue anchorList = instance.value(QLatin1String("boundaries"));
    if (!anchorList.isArray() || anchorList.toArray().size() != 1)
        refuse("Instance needs exactly one root anchor");
    const Vec3d anchor = vertices.at(indexBelow(anchorList.toArray().at(0), sourceVertexCount));

    const QJsonValue matrixValue = instance.value(QLatin1String("transformationMatrix"));
    const QJsonArray matrixArray = matrixValue.toArray();
    if (!matrixValue.isArray() || matrixArray.size() != 16)
        refuse("Instance matrix requires 16 values");
    std::array<double, 16> m {};
    for (int i = 0; i < 16; ++i) {
        const QJsonValue element = matrixArray.at(i);
        if (!element.isDouble() || !std::isfinite(element.toDouble()))
            refuse("Non-finite or non-numeric instance matrix");
        m[static_cast<std::size_t>(i)] = element.toDouble();
    }
    if (m[12] != 0.0 || m[13] != 0.0 || m[14] != 0.0 || m[15] != 1.0)
        refuse("Only affine instance matrices are supported");
    const double determinant = (m[5] * m[10] - m[6] * m[9]) * m[0] - (m[4] * m[10] - m[8] * m[6]) * m[1]
        + (m[4] * m[9] - m[8] * m[5]) * m[2];
    if (!std::isfinite(determinant) || !(determinant > 0.0))
        refuse("Singular or mirrored instance matrices are not supported");

    const QJsonValue boundaries = result.value(QLatin1String("boundaries"));
    if (!boundaries.isArray())
        refuse("Missing template boundaries");
    Remap remap {templateVertices, m, anchor, vertices, expandedVertices, boundaryWork, limits, cancel, {}};
    result.insert(QLatin1String("boundaries"), remap.value(boundaries, 0));
    return result;
}

} // namespace Vantrel3D
