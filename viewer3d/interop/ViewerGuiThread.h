#pragma once

namespace Vantrel3D {

// Throws std::logic_error "Viewer requires the GUI application thread" unless
// a QGuiApplication exists and the caller runs on its thread. Every viewer
// window function and controller member starts with it.
void requireViewerGuiThread();

} // namespace Vantrel3D
