// Feeds arbitrary bytes to the SAM3 package reader as "sam3-package.json" in a folder that
// holds nothing else: every input must end in a clear refusal, never in a crash.
#include "ai/runtime/AiSamModelPackage.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>

using namespace Vantrel::AI;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/sam3-package.json");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    file.close();
    try {
        AiSamModelPackage::load(path);
    } catch (const std::invalid_argument&) {
        return 0;
    }
    // No inventoried file exists, so nothing can pass.
    std::abort();
}
