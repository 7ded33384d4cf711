#include "viewer3d/analyses/SolidQueryFailure.h"

#include "viewer3d/city/WorkerFolder.h"
#include "core/foundation/serialization/JsonText.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace Vantrel3D {

namespace {

constexpr qsizetype kSolidFailureBytes = 65536;

// Reason code to the explanation inserted into the message.
const QHash<QString, QString>& solidFailureExplanations()
{
    static const QHash<QString, QString> table {
        {QStringLiteral("not-edge-closed-manifold"),
            QStringLiteral("The surface has open edges or edges shared by more than two faces.")},
        {QStringLiteral("extra-triangle-contact"),
            QStringLiteral("Surface triangles intersect beyond their shared vertices or edges.")},
        {QStringLiteral("inconsistent-winding"),
            QStringLiteral("Adjacent surface triangles have inconsistent directions.")},
        {QStringLiteral("shell-orientation-mismatch"),
            QStringLiteral("Shell directions do not match the solid's outer surfaces and cavities.")},
        {QStringLiteral("nonmanifold-vertex"),
            QStringLiteral("The faces around a vertex do not form a single closed surface.")},
        {QStringLiteral("degenerate-triangle"), QStringLiteral("The surface contains a zero-area triangle.")},
        {QStringLiteral("duplicate-triangle"), QStringLiteral("The surface contains a repeated triangle.")},
        {QStringLiteral("invalid-index"), QStringLiteral("A triangle refers to a missing vertex.")},
        {QStringLiteral("nonfinite-coordinate"), QStringLiteral("The geometry contains a non-finite coordinate.")},
        {QStringLiteral("empty-or-missing-geometry"), QStringLiteral("The geometry is empty or incomplete.")},
    };
    return table;
}

QString solidFailureSha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

} // namespace

std::optional<SolidQueryFailure> parseSolidQueryFailure(const QByteArray& report, const QList<QByteArray>& inputs)
{
    if (report.size() > kSolidFailureBytes)
        return std::nullopt;
    QJsonParseError error {};
    const QJsonDocument document = Vantrel::Core::Serialization::JsonText::parse(report, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject root = document.object();
    if (root.value(QLatin1String("schema")) != QJsonValue(QLatin1String("vantrel.solid-query-failure/1")))
        return std::nullopt;

    const qsizetype count = inputs.size();
    const QJsonValue hashes = root.value(QLatin1String("inputSha256"));
    if (count < 1 || count > 2 || !hashes.isArray() || hashes.toArray().size() != count)
        return std::nullopt;
    for (qsizetype n = 0; n < count; ++n) {
        if (hashes.toArray().at(n).toString() != solidFailureSha256(inputs.at(n)))
            return std::nullopt;
    }

    const QJsonValue kind = root.value(QLatin1String("kind"));
    const QJsonValue operand = root.value(QLatin1String("operand"));
    if (kind == QJsonValue(QLatin1String("budget")) && operand.isNull())
        return SolidQueryFailure {SolidQueryFailureKind::Budget, std::nullopt, QString()};
    if (kind != QJsonValue(QLatin1String("geometry")) || !operand.isDouble())
        return std::nullopt;
    const int index = operand.toInt(-1);
    if (index < 0 || index >= count || static_cast<double>(index) != operand.toDouble())
        return std::nullopt;
    const QString reason = root.value(QLatin1String("reason")).toString();
    if (!solidFailureExplanations().contains(reason))
        return std::nullopt;
    return SolidQueryFailure {SolidQueryFailureKind::Geometry, index, reason};
}

namespace solid_detail {

QString solidQueryFailureText(const QByteArray& report, const QList<QByteArray>& inputs)
{
    const std::optional<SolidQueryFailure> failure = parseSolidQueryFailure(report, inputs);
    if (!failure)
        return {};
    if (failure->kind == SolidQueryFailureKind::Budget) {
        return QStringLiteral("Calculation budget exceeded. Geometry validity or the requested relation could not "
                              "be established. No result was produced.");
    }
    const QString subject = inputs.size() == 1 ? QStringLiteral("this solid")
                                               : (*failure->operand == 0 ? QStringLiteral("solid A")
                                                                         : QStringLiteral("solid B"));
    return QStringLiteral("Cannot classify %1. %2 No result was produced. The source was not changed.")
        .arg(subject, solidFailureExplanations().value(failure->reason));
}

QString readSolidQueryFailureText(const QString& path, const QList<QByteArray>& inputs)
{
    const std::optional<QByteArray> report = worker_detail::readWorkerFile(path, kSolidFailureBytes + 1);
    if (!report)
        return {};
    return solidQueryFailureText(*report, inputs);
}

QString solidQueryGenericFailure()
{
    return QStringLiteral("Cannot complete query. The calculation runtime failed or returned an unrecognized "
                          "report; no geometry diagnosis is available.");
}

} // namespace solid_detail

} // namespace Vantrel3D
