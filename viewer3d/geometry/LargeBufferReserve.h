#pragma once

#include "vantrel.viewer3d_export.h"

#include <cstddef>
#include <iterator>
#include <vector>

namespace Vantrel3D {

// Asks the kernel to back the whole 2 MiB pages of [data, data + bytes) with
// huge pages. A scene load fills vertex arrays of hundreds of MiB in one go,
// and with 4 KiB pages the first touch of each page is a fault of its own:
// those faults, not the copying, were most of the load. Only a hint: small
// buffers are left alone and a refused hint changes nothing.
VANTREL_VIEWER3D_EXPORT void adviseLargeBuffer(const void* data, std::size_t bytes);

// values.reserve(count) with the same resulting capacity, the new storage
// advised before the elements move into it.
template <class T>
void reserveLargeBuffer(std::vector<T>& values, std::size_t count)
{
    if (count <= values.capacity())
        return;
    std::vector<T> grown;
    grown.reserve(count);
    adviseLargeBuffer(grown.data(), count * sizeof(T));
    grown.insert(grown.end(), std::make_move_iterator(values.begin()), std::make_move_iterator(values.end()));
    values.swap(grown);
}

} // namespace Vantrel3D
