#ifndef VANTREL_VIEWER3D_VIEWSHED_DEM_H
#define VANTREL_VIEWER3D_VIEWSHED_DEM_H

/* The viewshed tests' DEM: 128 x 128 cells of 10 m in UTM zone 33N (easting
 * 500000 to 501280, northing 5000000 to 5001280), made with gdal_create and
 * then filled through GDAL's API with a north-south ridge (80 m high at
 * column 80) between two valleys, so that visible, hidden and no-data cells
 * all occur around an observer near the middle. Usable from C and C++. */

#include <gdal.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#define VIEWER3D_VIEWSHED_DEM_SIZE 128

static inline double viewer3dViewshedDemHeight(int column)
{
    const double ridge = (column - 80.0) / 10.0;
    const double west = (column - 40.0) / 15.0;
    const double east = (column - 110.0) / 10.0;
    return 100.0 + 80.0 * exp(-ridge * ridge) - 20.0 * exp(-west * west) - 20.0 * exp(-east * east);
}

/* 0 on success. */
static inline int viewer3dWriteViewshedDem(const char* path)
{
    char command[2048];
    snprintf(command, sizeof command,
             "gdal_create -q -of GTiff -ot Float32 -outsize %d %d -burn 0 -a_srs EPSG:32633 "
             "-a_ullr 500000 5001280 501280 5000000 '%s'",
             VIEWER3D_VIEWSHED_DEM_SIZE, VIEWER3D_VIEWSHED_DEM_SIZE, path);
    if (system(command) != 0) {
        fprintf(stderr, "gdal_create failed: %s\n", command);
        return -1;
    }
    GDALAllRegister();
    GDALDatasetH dataset = GDALOpen(path, GA_Update);
    if (!dataset)
        return -1;
    float row[VIEWER3D_VIEWSHED_DEM_SIZE];
    for (int column = 0; column < VIEWER3D_VIEWSHED_DEM_SIZE; ++column)
        row[column] = (float)viewer3dViewshedDemHeight(column);
    int status = 0;
    GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
    for (int line = 0; line < VIEWER3D_VIEWSHED_DEM_SIZE && status == 0; ++line) {
        if (GDALRasterIO(band, GF_Write, 0, line, VIEWER3D_VIEWSHED_DEM_SIZE, 1, row, VIEWER3D_VIEWSHED_DEM_SIZE, 1,
                         GDT_Float32, 0, 0)
            != CE_None)
            status = -1;
    }
    GDALClose(dataset);
    return status;
}

#endif
