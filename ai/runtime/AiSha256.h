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
    // On success hex holds the digest; otherwise it is left empty. Anything but
    // a regular file (links to one included) gives OpenFailed.
    static FileStatus ofFile(const QString& path, QString& hex);
    // Digest of a model file; throws std::runtime_error "Could not read AI model file: %1"
    // or "Could not hash AI model file: %1".
    static QString ofModelFile(const QString& path);
    // A digest text trimmed and lower-cased, the form in which registries store it.
    static QString normalized(const QString& digest);
    // Declared and computed digests compare without regard to case.
    static bool sameDigest(const QString& a, const QString& b);
};

} // namespace Vantrel::AI
