#pragma once

#include "viewer/interop/ViewerInteropSupport.h"

#include <QString>

#include <optional>

// Call shapes shared by the viewer's plain setters and getters: test the
// handle, run the action, let no exception reach the host.
namespace Vantrel::Viewer::Interop {

template <typename Action>
void onViewer(void* handle, Action action) noexcept
{
    if (GisViewer* viewer = viewerFromHandle(handle)) {
        try {
            action(*viewer);
        } catch (...) {
        }
    }
}

template <typename Value, typename Read>
Value readViewer(void* handle, Value failure, Read read) noexcept
{
    GisViewer* viewer = viewerFromHandle(handle);
    if (!viewer)
        return failure;
    try {
        return read(*viewer);
    } catch (...) {
        return failure;
    }
}

// Removals hand back control only once no render job can still read a
// removed layer, so a host may free an external layer right after the call.
template <typename Viewer, typename Removal>
auto removeAndRelease(Viewer& viewer, Removal removal)
{
    struct Release {
        Viewer& viewer;
        ~Release()
        {
            try {
                viewer.waitForRenderJobsToFinish();
            } catch (...) {
            }
        }
    } release{viewer};
    return removal();
}

// Hands out the text `build` makes, or `fallback` when it makes none or throws.
template <typename Build>
int handOutBuiltText(const QString& fallback, wchar_t* buffer, int capacity, Build build) noexcept
{
    try {
        if (const std::optional<QString> text = build())
            return handOutText(*text, buffer, capacity, fallback);
    } catch (...) {
    }
    return handOutText(fallback, buffer, capacity, fallback);
}

// The text `read` builds from the viewer (a QString, or an optional one that
// may be empty), through the caller buffer; `fallback` for a null handle, no
// text or a failure.
template <typename Read>
int handOutViewerText(void* handle, wchar_t* buffer, int capacity, Read read,
                      const QString& fallback = QString()) noexcept
{
    return handOutBuiltText(fallback, buffer, capacity, [&]() -> std::optional<QString> {
        GisViewer* viewer = viewerFromHandle(handle);
        if (!viewer)
            return std::nullopt;
        return read(*viewer);
    });
}

} // namespace Vantrel::Viewer::Interop
