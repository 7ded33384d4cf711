#ifndef VANTREL_EXAMPLES_GLOBE_HOST_LAYER_CENTRE_H
#define VANTREL_EXAMPLES_GLOBE_HOST_LAYER_CENTRE_H

/* Where the camera looks at a layer of a file seen whole: the longitude and
 * latitude, in degrees, of where most of layer `layer` lies (a raster's when
 * layer < 0); 0 when known. GDAL's errors stay quiet: the globe's job has
 * said what is wrong with the file. */
int layerCentre(const char* path, int layer, double* longitude, double* latitude);

#endif
