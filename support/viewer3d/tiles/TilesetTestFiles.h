#pragma once

// Manifest text and file helpers shared by the tile tests.
#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <stdexcept>
#include <string>

namespace TilesetTestFiles {

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

// A minimal tile body (sphere bounds, error 1) followed by extra members.
inline QByteArray tile(const QByteArray& extra = {})
{
    QByteArray body = R"("boundingVolume":{"sphere":[0,0,0,1]},"geometricError":1)";
    if (!extra.isEmpty())
        body += "," + extra;
    return "{" + body + "}";
}

// A manifest of the given version whose root is the given tile text.
inline QByteArray manifest(const QByteArray& version, const QByteArray& root, const QByteArray& extra = {})
{
    QByteArray text = R"({"asset":{"version":")" + version + R"("},"geometricError":10,)";
    if (!extra.isEmpty())
        text += extra + ",";
    return text + R"("root":)" + root + "}";
}

// Empty text when the call returns, else the message it threw.
inline std::string failureOf(const std::function<void()>& call)
{
    try {
        call();
        return {};
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

// Latin-1 text as a QString (the tests build JSON keys from literals).
inline QString s(const char* text)
{
    return QString::fromLatin1(text);
}

// The JSON object with `key` set to `value`.
inline QJsonObject with(QJsonObject object, const char* key, const QJsonValue& value)
{
    object.insert(QLatin1String(key), value);
    return object;
}

// The JSON object without `key`.
inline QJsonObject without(QJsonObject object, const char* key)
{
    object.remove(QLatin1String(key));
    return object;
}

} // namespace TilesetTestFiles
