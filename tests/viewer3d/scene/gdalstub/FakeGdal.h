#pragma once

// A scripted stand-in for the GDAL library, loaded at run time by the vector
// detail reader's tests to reach what no real Shapefile holds (FID-less or
// duplicate features, null parts and rings, time and date-time fields, an
// error left behind by the driver). Plain records: the test owns the data.

#define FAKE_GDAL_EXPORT __attribute__((visibility("default")))

struct FakeGdalGeometry {
    int type = 0; // raw OGR type code, flattened by the fake like GDAL does
    bool is3D = false;
    bool measured = false;
    bool empty = false;
    int pointCount = 0; // may be negative
    const double* x = nullptr;
    const double* y = nullptr;
    const double* z = nullptr;
    const double* m = nullptr;
    int childCount = 0;
    const FakeGdalGeometry* const* children = nullptr; // entries may be null
};

struct FakeGdalField {
    bool hasDefinition = true;
    const char* name = nullptr;
    int type = 4;
    bool set = true;
    long long integer = 0;
    double real = 0.0;
    const char* text = nullptr;
    bool dateConverts = true;
    int date[6] = {0, 0, 0, 0, 0, 0}; // year, month, day, hour, minute, second
};

struct FakeGdalFeature {
    long long fid = -1;
    const FakeGdalGeometry* geometry = nullptr;
    int fieldCount = 0;
    const FakeGdalField* fields = nullptr;
};

struct FakeGdalScenario {
    bool opens = true;
    bool hasLayer = true;
    int lastErrorType = 0; // what CPLGetLastErrorType reports after a reset
    int featureCount = 0;
    const FakeGdalFeature* features = nullptr;
};

extern "C" {
FAKE_GDAL_EXPORT void fakeGdalSetScenario(const FakeGdalScenario* scenario);
// Datasets opened and not yet closed; features handed out and not destroyed.
FAKE_GDAL_EXPORT int fakeGdalOpenDatasets();
FAKE_GDAL_EXPORT int fakeGdalLiveFeatures();
}
