#include "core/foundation/coordinatesystems/CoordinateSystemTextGuard.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QString>

namespace Vantrel::Core::CoordinateSystems {

namespace {

// A grid or file name PROJ would resolve only in its own folders: no folder
// part, no parent step, no scheme such as "http:" or "proj:".
bool isBareName(QString value)
{
    value = value.trimmed();
    if (value.startsWith(QLatin1Char('@')))
        value.remove(0, 1);
    return !value.contains(QLatin1Char('/')) && !value.contains(QLatin1Char('\\')) && !value.contains(QLatin1Char(':'))
        && !value.contains(QStringLiteral(".."));
}

bool valuesAreBareNames(const QString& list)
{
    const QStringList values = list.split(QLatin1Char(','));
    for (const QString& value : values) {
        if (!isBareName(value))
            return false;
    }
    return true;
}

} // namespace

bool CoordinateSystemTextGuard::admits(const QByteArray& utf8)
{
    const QString text = QString::fromUtf8(utf8);
    // PROJ parameters, with or without the "+", anywhere in the text: PROJ
    // strings, pipelines and the PROJ4 extension of WKT1 all carry them so.
    static const QRegularExpression init(QStringLiteral(R"((?:^|[\s+"',;])init\s*=)"),
                                         QRegularExpression::CaseInsensitiveOption);
    if (text.contains(init))
        return false;
    static const QRegularExpression fileValued(
        QStringLiteral(R"((?:^|[\s+"',;])(?:nadgrids|geoidgrids|grids|xy_grids|z_grids|hgridshift|vgridshift|file|)"
                       R"(filename|catalog|tinshift)\s*=\s*([^\s"+]*))"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = fileValued.globalMatch(text); it.hasNext();) {
        if (!valuesAreBareNames(it.next().captured(1)))
            return false;
    }
    // WKT2 names grid files as PARAMETERFILE["description","file"].
    static const QRegularExpression parameterFile(
        QStringLiteral(R"re(PARAMETERFILE\s*[\[(]\s*"(?:[^"]|"")*"\s*,\s*"((?:[^"]|"")*)")re"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = parameterFile.globalMatch(text); it.hasNext();) {
        if (!isBareName(it.next().captured(1)))
            return false;
    }
    // PROJJSON names them as parameters whose name mentions a file.
    static const QRegularExpression jsonFile(
        QStringLiteral(R"re("name"\s*:\s*"[^"]*file[^"]*"\s*,\s*"value"\s*:\s*"([^"]*)")re"),
        QRegularExpression::CaseInsensitiveOption);
    for (auto it = jsonFile.globalMatch(text); it.hasNext();) {
        if (!isBareName(it.next().captured(1)))
            return false;
    }
    return true;
}

} // namespace Vantrel::Core::CoordinateSystems
