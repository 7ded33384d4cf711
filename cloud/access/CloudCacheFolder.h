#pragma once

#include "vantrel.cloud_export.h"

#include <QString>

namespace Vantrel::Cloud {

// Folder handling of the range cache's disk tier: private folders (0700) and a
// default folder that is trusted only when it is our own real directory.
class VANTREL_CLOUD_EXPORT CloudCacheFolder
{
public:
    // The default folder: the application cache location joined with "Vantrel/Cloud",
    // or the temporary folder joined with it when there is no cache location.
    static QString defaultPath();

    // Creates the missing folders of the path, each with mode 0700. Returns whether
    // the path is a directory afterwards.
    static bool makePrivatePath(const QString& path);

    // Creates base/Vantrel/Cloud when missing and returns whether both folders below the
    // base are real directories (no symlinks) owned by the current user.
    static bool prepareDefault(const QString& base);

    // Whether both folders below the base exist as real directories of the current user.
    static bool isTrustedDefault(const QString& base);

    // base for defaultPath(): the cache location, else the temporary folder.
    static QString defaultBase();
};

} // namespace Vantrel::Cloud
