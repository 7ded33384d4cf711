#pragma once

#include <QtGlobal>

class QString;

namespace Vantrel::Bench {

// OGR's own read of the first layer of `path`, every feature's envelope
// taken: the floor of a locator table built through OGR. The count of
// features with a geometry, or -1 when the file does not open.
qint64 ogrEnvelopeRead(const QString& path);

} // namespace Vantrel::Bench
