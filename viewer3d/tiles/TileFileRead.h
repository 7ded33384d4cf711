#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <atomic>

namespace Vantrel3D {

// Reads an open file to its end in 64 KiB chunks, polling the cancel flag
// before each chunk; never holds more than maxBytes.
QByteArray readFileChunks(QFile& file, const std::atomic<bool>& cancel, qint64 maxBytes, const QString& readFailed,
                          const QString& tooLarge);

} // namespace Vantrel3D
