#pragma once

#include <QtGlobal>

namespace Vantrel::Cloud {

// One byte range of a remote object.
struct CogByteRange
{
    qint64 offset = 0;
    qint64 length = 0;
};

} // namespace Vantrel::Cloud
