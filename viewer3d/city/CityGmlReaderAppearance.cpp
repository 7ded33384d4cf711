// Appearance properties: X3D materials and parameterized textures.
#include "viewer3d/city/CityGmlReader.h"

#include "viewer3d/city/CityGmlNamespaces.h"
#include "viewer3d/city/CityGmlText.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Vantrel3D::citygml_detail {
namespace {

constexpr std::size_t kMaximumTextures = 256;
constexpr std::uint64_t kMaximumTextureTargets = 100000;
constexpr std::uint64_t kMaximumUvPairs = 1000000;
constexpr std::size_t kMaximumMaterials = 4096;
constexpr std::uint64_t kMaximumMaterialTargets = 100000;

bool isAppearance(const Node& node, const char* localName)
{
    return node.namespaceUri == kAppearanceNamespace && node.localName == QLatin1String(localName);
}

// Numbers, each finite; false when a part is not one.
bool numbers(const QStringList& texts, std::vector<double>& out)
{
    out.clear();
    for (const QString& text : texts) {
        double value = 0.0;
        if (!finiteNumber(text, value))
            return false;
        out.push_back(value);
    }
    return true;
}

bool isNetworkOrRemote(const QString& image)
{
    return image.contains(QLatin1String("://")) || image.startsWith(QLatin1String("//"))
        || image.startsWith(QLatin1String("\\\\"));
}

QString imageType(const QString& image)
{
    const qsizetype slash = std::max(image.lastIndexOf(QLatin1Char('/')), image.lastIndexOf(QLatin1Char('\\')));
    const QString fileName = image.mid(slash + 1);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString suffix = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (suffix == QLatin1String("png"))
        return QStringLiteral("PNG");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("JPG");
    return {};
}

} // namespace

void Reader::readTexture(const Node& texture, CityGmlDocument& document, const QString& owner, const QString& theme)
{
    if (document.textures.size() >= kMaximumTextures)
        refuse("CityGML texture count budget exceeded");
    CityGmlTexture result;
    result.theme = theme;
    result.owner = owner;
    QSet<QString> seen;
    QString mimeType;
    for (const Node& child : texture.children) {
        poll();
        if (child.namespaceUri != kAppearanceNamespace)
            refuse("Unsupported CityGML texture property");
        if (child.localName == QLatin1String("target")) {
            result.targets.push_back(readTextureTarget(child));
            continue;
        }
        if (!child.children.empty() || seen.contains(child.localName))
            refuse("Invalid or duplicate CityGML texture property");
        seen.insert(child.localName);
        const QString value = child.text.trimmed();
        const QString& name = child.localName;
        if (name == QLatin1String("imageURI")) {
            result.image = value;
        } else if (name == QLatin1String("mimeType")) {
            mimeType = value;
        } else if (name == QLatin1String("wrapMode")) {
            if (value != QLatin1String("clamp") && value != QLatin1String("wrap") && value != QLatin1String("mirror"))
                refuse("Unsupported CityGML texture wrap mode");
            result.wrapMode = value;
        } else if (name == QLatin1String("isFront")) {
            if (value != QLatin1String("true") && value != QLatin1String("1"))
                refuse("Back-face CityGML textures unsupported");
        } else if (name == QLatin1String("textureType")) {
            if (value != QLatin1String("specific") && value != QLatin1String("typical")
                && value != QLatin1String("unknown"))
                refuse("Invalid CityGML textureType");
            result.textureType = value;
        } else if (name == QLatin1String("borderColor")) {
            std::vector<double> rgba;
            const QStringList components = whitespaceParts(value);
            if (components.size() != 4 || !numbers(components, rgba))
                refuse("CityGML borderColor requires RGBA");
            for (double component : rgba) {
                if (component < 0.0 || component > 1.0)
                    refuse("CityGML borderColor outside [0,1]");
                result.borderColor.append(component);
            }
        } else {
            refuse("Unsupported CityGML texture property");
        }
    }
    if (result.image.isEmpty() || isNetworkOrRemote(result.image) || result.wrapMode.isEmpty()
        || result.targets.empty())
        refuse("CityGML texture requires local image, explicit wrap mode and targets");
    result.type = imageType(result.image);
    if (result.type.isEmpty() || (!mimeType.isEmpty() && mimeType != (result.type == QLatin1String("PNG")
                                                               ? QLatin1String("image/png")
                                                               : QLatin1String("image/jpeg"))))
        refuse("CityGML texture requires matching PNG/JPEG image");
    document.textures.push_back(std::move(result));
}

CityGmlTextureTarget Reader::readTextureTarget(const Node& target)
{
    ++textureTargetCount;
    if (textureTargetCount > kMaximumTextureTargets || target.uriAttribute.size() < 2
        || !target.uriAttribute.startsWith(QLatin1Char('#')) || target.children.size() != 1
        || !isAppearance(target.children.front(), "TexCoordList"))
        refuse("CityGML texture requires local target and TexCoordList");
    CityGmlTextureTarget result;
    result.surface = target.uriAttribute.mid(1);
    for (const Node& coordinates : target.children.front().children) {
        poll();
        const QString ringId = coordinates.ringAttribute.mid(1);
        if (!isAppearance(coordinates, "textureCoordinates") || !coordinates.children.empty()
            || coordinates.ringAttribute.size() < 2 || !coordinates.ringAttribute.startsWith(QLatin1Char('#'))
            || result.ringUvs.contains(ringId))
            refuse("Invalid or duplicate CityGML texture ring");
        const QStringList values = whitespaceParts(coordinates.text);
        if (values.size() % 2 != 0 || values.size() < 8 || values.size() > 8194)
            refuse("Invalid CityGML UV count");
        QJsonArray pairs;
        for (qsizetype i = 0; i < values.size(); i += 2) {
            if (++uvCount > kMaximumUvPairs)
                refuse("CityGML UV budget exceeded");
            bool okU = false;
            bool okV = false;
            const double u = values.at(i).toDouble(&okU);
            const double v = values.at(i + 1).toDouble(&okV);
            if (!okU || !okV || !std::isfinite(u) || !std::isfinite(v) || std::abs(u) > 10000.0
                || std::abs(v) > 10000.0)
                refuse("Invalid CityGML UV");
            pairs.append(QJsonArray {u, v});
        }
        if (pairs.first() != pairs.last())
            refuse("CityGML UV ring must close");
        pairs.removeLast();
        result.ringUvs.insert(ringId, pairs);
    }
    if (result.ringUvs.isEmpty())
        refuse("Missing CityGML ring UVs");
    return result;
}

void Reader::readAppearance(const Node& appearanceProperty, CityGmlDocument& document, const QString& owner)
{
    if (appearanceProperty.children.size() != 1 || !isAppearance(appearanceProperty.children.front(), "Appearance"))
        refuse("CityGML appearance requires one inline Appearance");
    const Node& appearance = appearanceProperty.children.front();
    QString theme = QStringLiteral("default");
    bool themed = false;
    for (const Node& child : appearance.children) {
        if (!isAppearance(child, "theme"))
            continue;
        if (themed || !child.children.empty() || child.text.trimmed().isEmpty())
            refuse("Invalid CityGML appearance theme");
        themed = true;
        theme = child.text.trimmed();
    }
    for (const Node& child : appearance.children) {
        poll();
        if (isAppearance(child, "theme"))
            continue;
        if (!isAppearance(child, "surfaceDataMember") || child.children.size() != 1)
            refuse("Only inline CityGML materials/parameterized textures supported");
        const Node& data = child.children.front();
        if (isAppearance(data, "X3DMaterial"))
            readMaterial(data, document, owner, theme);
        else if (isAppearance(data, "ParameterizedTexture"))
            readTexture(data, document, owner, theme);
        else
            refuse("Only inline CityGML materials/parameterized textures supported");
    }
}

void Reader::readMaterial(const Node& material, CityGmlDocument& document, const QString& owner, const QString& theme)
{
    if (document.materials.size() >= kMaximumMaterials)
        refuse("CityGML material budget exceeded");
    CityGmlMaterial result;
    result.theme = theme;
    result.owner = owner;
    result.properties.insert(QLatin1String("name"),
        material.gmlId.isEmpty() ? QStringLiteral("CityGML material %1").arg(document.materials.size())
                                 : material.gmlId);
    result.properties.insert(QLatin1String("diffuseColor"), QJsonArray {0.8, 0.8, 0.8});
    QSet<QString> seen;
    for (const Node& child : material.children) {
        poll();
        if (child.namespaceUri != kAppearanceNamespace || !child.children.empty())
            refuse("Unsupported CityGML material property");
        const QString value = child.text.trimmed();
        const QString& name = child.localName;
        if (name == QLatin1String("target")) {
            if (++materialTargetCount > kMaximumMaterialTargets || value.size() < 2
                || !value.startsWith(QLatin1Char('#')) || value.mid(1).contains(QLatin1Char('#')))
                refuse("CityGML material requires local Polygon targets");
            result.targets.append(value.mid(1));
            continue;
        }
        if (seen.contains(name))
            refuse("Duplicate CityGML material property");
        seen.insert(name);
        if (name == QLatin1String("isFront")) {
            if (value != QLatin1String("true") && value != QLatin1String("1"))
                refuse("Back-face CityGML materials are unsupported");
            continue;
        }
        if (name == QLatin1String("isSmooth")) {
            if (value != QLatin1String("false") && value != QLatin1String("0"))
                refuse("Smooth CityGML materials are unsupported");
            result.properties.insert(QLatin1String("isSmooth"), false);
            continue;
        }
        const bool colour = name == QLatin1String("diffuseColor") || name == QLatin1String("emissiveColor")
            || name == QLatin1String("specularColor");
        const bool scalar = name == QLatin1String("transparency") || name == QLatin1String("ambientIntensity")
            || name == QLatin1String("shininess");
        if (!colour && !scalar)
            refuse("Unsupported CityGML material property");
        const QStringList components = whitespaceParts(value);
        if (components.size() != (colour ? 3 : 1))
            refuse("Invalid CityGML material component count");
        std::vector<double> values;
        if (!numbers(components, values))
            refuse("CityGML material component outside [0,1]");
        QJsonArray array;
        for (double component : values) {
            if (component < 0.0 || component > 1.0)
                refuse("CityGML material component outside [0,1]");
            array.append(component);
        }
        result.properties.insert(name, colour ? QJsonValue(array) : array.first());
    }
    if (result.targets.isEmpty())
        refuse("CityGML material requires targets");
    document.materials.push_back(std::move(result));
}

} // namespace Vantrel3D::citygml_detail
