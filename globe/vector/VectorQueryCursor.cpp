#include "globe/vector/VectorQueryCursor.h"

#include "globe/vector/VectorSourceSession.h"

namespace Vantrel3D::GlobeRuntime {

VectorQueryCursor::VectorQueryCursor() = default;

// Out of line, where the session is complete. Members go in reverse order:
// the page ids before the lease that pays for them, the feature-source cursor
// before the session that owns its source.
VectorQueryCursor::~VectorQueryCursor() = default;

} // namespace Vantrel3D::GlobeRuntime
