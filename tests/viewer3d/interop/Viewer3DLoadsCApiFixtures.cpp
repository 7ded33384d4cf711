#include "Viewer3DLoadsCApiFixtures.h"

#include "tests/support/LasTestWriter.h"

#include <QString>

extern "C" int viewer3dTestWriteLas(const char* path, unsigned count)
{
    VantrelTest::LasFixture fixture;
    fixture.format = 2;
    fixture.count = count;
    return VantrelTest::writeLasFile(QString::fromUtf8(path), fixture, false) ? 0 : -1;
}
