#pragma once

#include <QString>

namespace Vantrel::Core::Common {

// One key=value pair of the fields column.
struct LogField {
    QString key;
    QString value;
};

} // namespace Vantrel::Core::Common
