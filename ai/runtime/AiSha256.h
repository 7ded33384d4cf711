#pragma once

#include "vantrel.ai_export.h"

#include <QByteArray>
#include <QString>

namespace Vantrel::AI {

// SHA-256 as 64 lower-case hexadecimal digits. Files are streamed through the hash,
// never held whole in memory.
class VANTREL_AI_EXPORT AiSha256
{
public:
    enum class FileStatus { Ok, OpenFailed, ReadFailed };

    static QString ofBytes(const QByteArray& bytes);
    // On success hex holds the digest; otherwise it is left empty.
    static FileStatus ofFile(const QString& path, QString& hex);
    // Declared and computed digests compare without regard to case.
    static bool sameDigest(const QString& a, const QString& b);
};

} // namespace Vantrel::AI
