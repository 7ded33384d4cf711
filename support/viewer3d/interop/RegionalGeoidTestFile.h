#pragma once

// A generated stand-in for the regional geoid text file: a few header lines,
// "\DATA", 211 x 181 undulations between 40 and 60 (twelve a line, so the
// conversion has to rewrap them), "\END OF DATA".

#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

namespace Vantrel3D::Testing {

// The value text at 0-based position `index`; 40.00 .. 60.00.
inline QByteArray regionalGeoidTestValue(int index)
{
    return QByteArray::number(40.0 + double((index * 37) % 2001) / 100.0, 'f', 2);
}

inline QByteArray regionalGeoidTestContent()
{
    QByteArray content("EGM08D595 test grid\r\nunit metres\n\\DATA\n");
    for (int index = 0; index < 211 * 181; ++index) {
        content += regionalGeoidTestValue(index);
        content += (index + 1) % 12 == 0 ? "\n" : "  ";
    }
    content += "\n\\END OF DATA\n";
    return content;
}

inline QByteArray regionalGeoidTestDigest(const QByteArray& content = regionalGeoidTestContent())
{
    return QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex();
}

// Writes `content` to `path`; false on failure.
inline bool writeRegionalGeoidTestFile(const QString& path, const QByteArray& content = regionalGeoidTestContent())
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

} // namespace Vantrel3D::Testing
