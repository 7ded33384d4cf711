/* The event record must keep its layout for hosts written in C. */
#include "viewer/interop/VantrelViewerEvents.h"

#include <stddef.h>

_Static_assert(sizeof(VantrelViewerEvent) == 72, "record size");
_Static_assert(offsetof(VantrelViewerEvent, eventType) == 0, "eventType");
_Static_assert(offsetof(VantrelViewerEvent, intValue) == 4, "intValue");
_Static_assert(offsetof(VantrelViewerEvent, intValue2) == 8, "intValue2");
_Static_assert(offsetof(VantrelViewerEvent, reserved) == 12, "reserved");
_Static_assert(offsetof(VantrelViewerEvent, doubleValue) == 16, "doubleValue");
_Static_assert(offsetof(VantrelViewerEvent, xMin) == 24, "xMin");
_Static_assert(offsetof(VantrelViewerEvent, yMin) == 32, "yMin");
_Static_assert(offsetof(VantrelViewerEvent, xMax) == 40, "xMax");
_Static_assert(offsetof(VantrelViewerEvent, yMax) == 48, "yMax");
_Static_assert(offsetof(VantrelViewerEvent, left) == 56, "left");
_Static_assert(offsetof(VantrelViewerEvent, top) == 60, "top");
_Static_assert(offsetof(VantrelViewerEvent, right) == 64, "right");
_Static_assert(offsetof(VantrelViewerEvent, bottom) == 68, "bottom");

static void ignore(const VantrelViewerEvent* event, const wchar_t* text, void* userData)
{
    (void)event;
    (void)text;
    (void)userData;
}

int main(void)
{
    VantrelViewer_SetEventCallback(NULL, ignore, NULL);
    VantrelViewer_SetEventCallback(NULL, NULL, NULL);
    return 0;
}
