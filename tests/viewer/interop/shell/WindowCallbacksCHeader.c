/* The window shell's callback header compiles as strict C and its callback
   type takes a plain C function. */
#include "viewer/interop/VantrelWindowCallbacks.h"

#include <stddef.h>

static int lastId = -1;

static void onControl(int controlId, double value, const wchar_t* text, void* userData)
{
    (void)value;
    (void)text;
    (void)userData;
    lastId = controlId;
}

int main(void)
{
    VantrelWindowControlCallback callback = onControl;
    callback(7, 0.5, NULL, NULL);
    return lastId == 7 ? 0 : 1;
}
