#include "viewer3d/city/CityGmlCrs.h"

#include <QRegularExpression>

#include <stdexcept>

namespace Vantrel3D {
namespace {

int epsgCode(const QString& digits)
{
    bool ok = false;
    const int code = digits.toInt(&ok);
    if (!ok || code < 1)
        throw std::invalid_argument("Invalid CityGML EPSG code");
    return code;
}

} // namespace

CityGmlCrs parseCityGmlCrs(const QString& srsName)
{
    // \z rather than $: a trailing line feed must not pass.
    static const QRegularExpression compoundUrn(QStringLiteral(
        "\\Aurn:ogc:def:crs,crs:EPSG:(?:[0-9]+(?:[.][0-9]+)*)?:([1-9][0-9]*),crs:EPSG:(?:[0-9]+(?:[.][0-9]+)*)?:"
        "([1-9][0-9]*)\\z"));
    static const QRegularExpression compoundCode(QStringLiteral("\\AEPSG:([1-9][0-9]*)[+]([1-9][0-9]*)\\z"));
    static const QRegularExpression single(QStringLiteral(
        "\\A(?:EPSG:|urn:ogc:def:crs:EPSG::|https?://www[.]opengis[.]net/def/crs/EPSG/0/)([1-9][0-9]*)\\z"));

    CityGmlCrs crs;
    crs.srsName = srsName;
    for (const QRegularExpression* compound : {&compoundUrn, &compoundCode}) {
        const QRegularExpressionMatch match = compound->match(srsName);
        if (match.hasMatch()) {
            crs.epsg = epsgCode(match.captured(1));
            crs.verticalEpsg = epsgCode(match.captured(2));
            return crs;
        }
    }
    const QRegularExpressionMatch match = single.match(srsName);
    if (!match.hasMatch())
        throw std::invalid_argument("CityGML import requires a supported EPSG identifier");
    crs.epsg = epsgCode(match.captured(1));
    return crs;
}

} // namespace Vantrel3D
