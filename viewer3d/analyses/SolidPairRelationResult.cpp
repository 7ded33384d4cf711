#include "viewer3d/analyses/SolidPairRelationResult.h"
#include "core/foundation/serialization/JsonText.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>
#include <QString>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D::solid_detail {

namespace {

constexpr qsizetype kSolidPairResultBytes = 1048576;

[[noreturn]] void solidPairRefuse()
{
    throw std::runtime_error("Invalid or mismatched solid relation result.");
}

void solidPairRequire(bool condition)
{
    if (!condition)
        solidPairRefuse();
}

// A JSON number with an integral value in [low, high].
bool solidPairInteger(const QJsonValue& value, int low, int high, int& out)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    if (!(number >= low && number <= high) || std::floor(number) != number)
        return false;
    out = static_cast<int>(number);
    return true;
}

bool solidPairFlag(const QJsonObject& root, const char* key)
{
    return root.value(QLatin1String(key)).toBool();
}

bool solidPairResolvedStatus(const QString& status)
{
    for (const char* resolved : {"resolved-disjoint-boundaries", "resolved-convex-boundaries",
             "resolved-convex-components", "resolved-orthogonal-boundaries", "resolved-affine-boundaries",
             "resolved-plane-arrangement", "resolved-separated-boundaries", "resolved-projected-boundaries"}) {
        if (status == QLatin1String(resolved))
            return true;
    }
    return false;
}

const char* const kSolidPairFlags[] {"contains", "within", "touches", "overlaps", "disjoint", "equals", "intersects"};

} // namespace

QJsonObject verifySolidPairResult(const QByteArray& bytes, const std::array<QByteArray, 2>& inputs)
{
    // 1-3: size, JSON object, schema and the inputs it answers.
    solidPairRequire(bytes.size() <= kSolidPairResultBytes);
    QJsonParseError error {};
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(bytes, &error);
    solidPairRequire(error.error == QJsonParseError::NoError && document.isObject());
    const QJsonObject root = document.object();
    solidPairRequire(root.value(QLatin1String("schema")) == QJsonValue(QLatin1String("vantrel.solid-pair-relation/1")));
    const QJsonValue hashes = root.value(QLatin1String("inputSha256"));
    solidPairRequire(hashes.isArray() && hashes.toArray().size() == 2);
    for (qsizetype n = 0; n < 2; ++n) {
        const QString expected = QString::fromLatin1(
            QCryptographicHash::hash(inputs[static_cast<std::size_t>(n)], QCryptographicHash::Sha256).toHex());
        solidPairRequire(hashes.toArray().at(n).toString() == expected);
    }

    // 4-6: the boundary relation.
    const QJsonObject boundary = root.value(QLatin1String("boundary")).toObject();
    solidPairRequire(
        boundary.value(QLatin1String("schema")) == QJsonValue(QLatin1String("vantrel.solid-boundary-relation/1")));
    const QJsonValue validation = boundary.value(QLatin1String("validation"));
    solidPairRequire(validation.isArray() && validation.toArray().size() == 2);
    const QJsonValue boundaryIntersectsValue = boundary.value(QLatin1String("boundaryIntersects"));
    solidPairRequire(boundaryIntersectsValue.isBool());
    solidPairRequire(boundary.value(QLatin1String("coordinatePolicy"))
        == QJsonValue(QLatin1String("exact-rational-of-binary64; shared Cartesian frame")));
    for (const QJsonValue& entry : validation.toArray()) {
        solidPairRequire(entry.toObject().value(QLatin1String("status"))
            == QJsonValue(QLatin1String("oriented-solid-boundary")));
    }
    int boundaryDimension = 0;
    solidPairRequire(
        solidPairInteger(boundary.value(QLatin1String("boundaryIntersectionDimension")), -1, 2, boundaryDimension));
    const bool boundaryIntersects = boundaryIntersectsValue.toBool();
    solidPairRequire(boundaryIntersects == (boundaryDimension >= 0));

    // 7-8: an unresolved answer only says that the solids intersect.
    const QString status = root.value(QLatin1String("status")).toString();
    if (status == QLatin1String("unresolved-boundary-intersection")) {
        solidPairRequire(boundaryIntersects);
        solidPairRequire(root.value(QLatin1String("intersects")) == QJsonValue(true));
        for (const char* flag : kSolidPairFlags) {
            if (qstrcmp(flag, "intersects") != 0)
                solidPairRequire(root.contains(QLatin1String(flag)) && root.value(QLatin1String(flag)).isNull());
        }
        return root;
    }

    // 9: a resolved answer's flags agree with each other.
    solidPairRequire(solidPairResolvedStatus(status));
    for (const char* flag : kSolidPairFlags)
        solidPairRequire(root.value(QLatin1String(flag)).isBool());
    const bool contains = solidPairFlag(root, "contains");
    const bool within = solidPairFlag(root, "within");
    const bool touches = solidPairFlag(root, "touches");
    const bool overlaps = solidPairFlag(root, "overlaps");
    const bool disjoint = solidPairFlag(root, "disjoint");
    const bool equals = solidPairFlag(root, "equals");
    const bool intersects = solidPairFlag(root, "intersects");
    solidPairRequire(disjoint == !intersects);
    solidPairRequire(!(contains || within || touches) || intersects);
    solidPairRequire(!touches || (!contains && !within));
    solidPairRequire(equals == (contains && within));
    solidPairRequire(overlaps == (intersects && !contains && !within && !touches));

    // 10-11: and with the boundary relation.
    if (status == QLatin1String("resolved-disjoint-boundaries")) {
        solidPairRequire(!boundaryIntersects && !touches && !equals);
        return root;
    }
    solidPairRequire(boundaryIntersects && intersects);
    int dimension = 0;
    solidPairRequire(solidPairInteger(root.value(QLatin1String("intersectionDimension")), 0, 3, dimension));
    solidPairRequire(touches == (dimension < 3));
    if (status == QLatin1String("resolved-separated-boundaries")
        || status == QLatin1String("resolved-projected-boundaries")) {
        solidPairRequire(touches && !contains && !within && !overlaps && !equals && dimension == boundaryDimension);
    }
    return root;
}

SolidPairRelationResult solidPairRelationFromJson(const QJsonObject& result)
{
    const auto flag = [&result](const char* key) -> std::optional<bool> {
        const QJsonValue value = result.value(QLatin1String(key));
        if (!value.isBool())
            return std::nullopt;
        return value.toBool();
    };
    SolidPairRelationResult typed;
    typed.contains = flag("contains");
    typed.within = flag("within");
    typed.equals = flag("equals");
    typed.intersects = flag("intersects");
    typed.disjoint = flag("disjoint");
    typed.touches = flag("touches");
    typed.overlaps = flag("overlaps");
    const QString status = result.value(QLatin1String("status")).toString();
    if (status != QLatin1String("unresolved-boundary-intersection")
        && status != QLatin1String("resolved-disjoint-boundaries")) {
        typed.intersectionDimension = static_cast<int>(result.value(QLatin1String("intersectionDimension")).toDouble());
    }
    return typed;
}

} // namespace Vantrel3D::solid_detail
