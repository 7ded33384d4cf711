#pragma once

#include "vantrel.viewer3d_export.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct evp_md_ctx_st;

namespace Vantrel3D {

// SHA-256 through libcrypto, which uses the processor's hashing instructions
// where present: several times faster than QCryptographicHash on tile-sized
// payloads, with the same digests.
VANTREL_VIEWER3D_EXPORT QByteArray sha256Digest(QByteArrayView data);
// The digest as 64 lower-case hexadecimal digits.
VANTREL_VIEWER3D_EXPORT QString sha256Hex(QByteArrayView data);

// The same digest of bytes handed over piece by piece, so that a body can be
// hashed while the rest of it is still arriving.
class VANTREL_VIEWER3D_EXPORT Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void add(QByteArrayView data);
    // The digest of everything added so far; ends the hashing.
    QByteArray finish();
    QString finishHex();

private:
    evp_md_ctx_st* m_context = nullptr;
};

} // namespace Vantrel3D
