// A host program that only uses the installed headers and library.
#include "core/foundation/shapes/GisExtent.h"

#include <cstdio>

int main()
{
    using Vantrel::Core::Shapes::GisExtent;
    const GisExtent box(3.0, 4.0, 1.0, 2.0);
    if (box.isEmpty() || box.xMin() != 1.0 || box.yMax() != 4.0)
        return 1;
    if (!GisExtent().isEmpty())
        return 1;
    std::printf("extent %g %g %g %g\n", box.xMin(), box.yMin(), box.xMax(), box.yMax());
    return 0;
}
