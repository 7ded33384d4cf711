#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace Vantrel3D {

// The document part of remote model staging: checks the GLB header or glTF
// JSON of a fetched model and hands each external buffer and image URI to
// `stage`, which fetches it and returns the bare staged file name. Returns
// the rewritten glTF document as compact JSON, or nothing for a GLB, which is
// used as fetched. Throws std::runtime_error.
VANTREL_VIEWER3D_EXPORT std::optional<QByteArray>
rewriteRemoteModel(const QByteArray& bytes, const std::function<QString(const QString& uri)>& stage);

} // namespace Vantrel3D
