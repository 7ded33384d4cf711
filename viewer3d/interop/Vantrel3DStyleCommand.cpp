#include "viewer3d/interop/Vantrel3DStyleCommand.h"

#include "core/foundation/serialization/JsonText.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <cmath>
#include <stdexcept>

namespace Vantrel3D::Interop {

namespace {

StyleAction styleAction(const QString& name)
{
    if (name == QLatin1String("reset"))
        return StyleAction::Reset;
    if (name == QLatin1String("filter"))
        return StyleAction::Filter;
    if (name == QLatin1String("theme"))
        return StyleAction::Theme;
    if (name == QLatin1String("focus"))
        return StyleAction::Focus;
    if (name == QLatin1String("color"))
        return StyleAction::Color;
    if (name == QLatin1String("appearance"))
        return StyleAction::Appearance;
    return StyleAction::Unknown;
}

} // namespace

StyleCommand parseStyleCommand(const char* commandJson)
{
    if (!commandJson)
        throw std::invalid_argument("Style command is required.");
    QJsonParseError error;
    const QJsonDocument document
        = Vantrel::Core::Serialization::JsonText::parse(QByteArray(commandJson), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::invalid_argument("Invalid style command.");
    const QJsonObject object = document.object();

    StyleCommand command;
    command.action = styleAction(object.value(QLatin1String("action")).toString());
    if (command.action == StyleAction::Reset)
        return command;
    command.layerId = object.value(QLatin1String("id")).toString();
    switch (command.action) {
    case StyleAction::Filter:
        command.field = object.value(QLatin1String("field")).toString();
        command.text = object.value(QLatin1String("text")).toString();
        break;
    case StyleAction::Theme:
        command.field = object.value(QLatin1String("field")).toString();
        break;
    case StyleAction::Color: {
        const QString name = object.value(QLatin1String("color")).toString();
        if (!name.isEmpty()) {
            command.colour = QColor(name);
            if (!command.colour.isValid())
                command.failure = QStringLiteral("Invalid color.");
        }
        break;
    }
    case StyleAction::Appearance: {
        const double opacity = object.value(QLatin1String("opacity")).toDouble(-1.0);
        const QJsonValue visible = object.value(QLatin1String("visible"));
        if (!std::isfinite(opacity) || opacity < 0.0 || opacity > 1.0 || !visible.isBool())
            command.failure = QStringLiteral("Invalid appearance.");
        else {
            command.opacity = float(opacity);
            command.visible = visible.toBool();
        }
        break;
    }
    case StyleAction::Unknown:
        command.failure = QStringLiteral("Unknown style action.");
        break;
    default:
        break;
    }
    return command;
}

} // namespace Vantrel3D::Interop
