#include "viewer3d/scene/SourceStamp.h"

#include <QDateTime>
#include <QFileInfo>

namespace Vantrel3D {

SourceStamp sourceStamp(const QString& path)
{
    SourceStamp stamp;
    try {
        const QFileInfo info(path);
        stamp.absolutePath = info.absoluteFilePath();
        stamp.canonicalPath = info.canonicalFilePath();
        if (info.isFile()) {
            stamp.size = info.size();
            stamp.modifiedMs = info.lastModified().toMSecsSinceEpoch();
        }
    } catch (...) {
        // Only allocation can fail here; a stamp that matches nothing is the safe answer.
    }
    return stamp;
}

bool sourceUnchanged(const SourceStamp& stamp)
{
    try {
        return sourceStamp(stamp.absolutePath) == stamp;
    } catch (...) {
        return false;
    }
}

} // namespace Vantrel3D
