// Writes the DuckDB GeoParquet fixture to the path given, for the C test program.
#include "../platform/duckdb/DuckFixtures.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <target.parquet>\n", argv[0]);
        return 2;
    }
    const Vantrel::Analysis::Testing::DuckFixtures fixtures;
    return QFile::copy(fixtures.plain(), QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
