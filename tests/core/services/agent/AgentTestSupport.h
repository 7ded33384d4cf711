#pragma once

#include "core/services/agent/GisOperationCatalog.h"
#include "core/services/agent/GisOperationPlan.h"

#include <QByteArray>
#include <QString>

#include <ostream>
#include <string>
#include <vector>

// Readable QString values in assertion messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace Vantrel::Core::Agent::Tests {

// "gop_" + sha256sum of
// {"operation":"buffer","parameters":{"distance":10,"segments":8,"unit":"meters"},"schemaVersion":1}
inline const char* const kBufferPlanId = "gop_4dd34c49f5ff235852d06c245009181af7e464293166e6d6fbadcf69f4ebc9ae";

inline GisOperationPlan bufferPlan()
{
    return GisOperationCatalog::parse(
        QByteArrayLiteral(R"({"schemaVersion":1,"operation":"buffer","parameters":{"unit":"meters","distance":10,"segments":8}})"));
}

inline QString hexDigest(char digit)
{
    return QString(64, QChar::fromLatin1(digit));
}

// Calls a caller-buffer C function twice (size query, then the copy) and returns
// the text, or the -1 marker as a null QString.
template <typename Call>
QString wideResult(Call call, int* length = nullptr)
{
    const int size = call(nullptr, 0);
    if (length)
        *length = size;
    if (size < 0)
        return QString();
    std::vector<wchar_t> buffer(static_cast<std::size_t>(size) + 1, L'#');
    const int again = call(buffer.data(), size + 1);
    if (again != size)
        return QStringLiteral("<length changed>");
    return QString::fromWCharArray(buffer.data(), size);
}

inline std::wstring wide(const QString& text)
{
    return text.toStdWString();
}

} // namespace Vantrel::Core::Agent::Tests
