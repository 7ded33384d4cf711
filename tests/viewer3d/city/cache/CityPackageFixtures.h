#pragma once

#include "viewer3d/city/CityJsonReader.h"

#include "../CityJsonFixtures.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace Vantrel3DTest {

// A flat square roof polygon of four fresh vertices at (x, 0)..(x+s, s).
inline QJsonArray squareRing(int first)
{
    QJsonArray ring {first, first + 1, first + 2, first + 3};
    QJsonArray surface;
    surface.append(ring);
    return surface;
}

inline QJsonArray boundariesOf(const QJsonArray& surface)
{
    QJsonArray boundaries;
    boundaries.append(surface);
    return boundaries;
}

// `count` buildings "B000".. in a row, each with the given LoD labels (one
// square each, four vertices per label) and optional extra root members.
inline QJsonObject buildingRow(int count, const QStringList& lods, const QJsonObject& extra = {})
{
    QJsonObject objects;
    QJsonArray vertices;
    for (int b = 0; b < count; ++b) {
        QJsonArray geometries;
        for (qsizetype l = 0; l < lods.size(); ++l) {
            const int first = static_cast<int>(vertices.size());
            const double x = b * 10.0;
            const double z = 3.0 + static_cast<double>(l);
            for (const auto& corner : {std::pair {0.0, 0.0}, {5.0, 0.0}, {5.0, 5.0}, {0.0, 5.0}})
                vertices.append(QJsonArray {x + corner.first, corner.second, z});
            geometries.append(QJsonObject {
                {"type", "MultiSurface"}, {"lod", lods.at(l)}, {"boundaries", boundariesOf(squareRing(first))}});
        }
        objects.insert(QString::asprintf("B%03d", b), QJsonObject {{"type", "Building"}, {"geometry", geometries}});
    }
    return cityJsonRoot(objects, vertices, extra);
}

inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file");
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Gives the file a new modification time, `seconds` away from now.
inline void touch(const QString& path, int seconds)
{
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(seconds), QFileDevice::FileModificationTime);
}

inline QByteArray hexSha(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// One record of a hand-made package.
struct PackageRecord {
    QString id;
    QJsonValue lod;
    QByteArray bytes;
};

inline QByteArray recordBytes(const QJsonObject& document, const QJsonArray& sourceIndices)
{
    return QJsonDocument(QJsonObject {{"document", document}, {"sourceIndices", sourceIndices}})
        .toJson(QJsonDocument::Compact);
}

// A package laid out as the writer lays it; `numericOffsets` stores offset
// and length as JSON numbers.
inline QByteArray packageBytes(const QList<PackageRecord>& records, const QByteArray& stamp,
    bool numericOffsets = false)
{
    QByteArray file = "VRPACK1\n";
    QJsonArray entries;
    for (const PackageRecord& record : records) {
        const qint64 offset = file.size();
        QJsonObject entry {{"id", record.id}, {"lod", record.lod}, {"sha256", QString::fromLatin1(hexSha(record.bytes))}};
        if (numericOffsets) {
            entry.insert("offset", offset);
            entry.insert("length", record.bytes.size());
        } else {
            entry.insert("offset", QString::number(offset));
            entry.insert("length", QString::number(record.bytes.size()));
        }
        entries.append(entry);
        file += record.bytes;
    }
    const QByteArray manifest = QJsonDocument(QJsonObject {{"records", entries}, {"sourceEpsg", 0},
                                                  {"sourceStamp", QString::fromUtf8(stamp)}})
                                    .toJson(QJsonDocument::Compact);
    return file + manifest + hexSha(manifest) + QByteArray::number(manifest.size(), 16).rightJustified(16, '0');
}

} // namespace Vantrel3DTest
