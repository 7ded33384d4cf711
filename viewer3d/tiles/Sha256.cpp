#include "viewer3d/tiles/Sha256.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <stdexcept>

namespace Vantrel3D {

QByteArray sha256Digest(QByteArrayView data)
{
    Sha256 hash;
    hash.add(data);
    return hash.finish();
}

QString sha256Hex(QByteArrayView data)
{
    Sha256 hash;
    hash.add(data);
    return hash.finishHex();
}

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(m_context);
        throw std::runtime_error("Cannot start SHA-256");
    }
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::add(QByteArrayView data)
{
    if (!data.isEmpty() && EVP_DigestUpdate(m_context, data.data(), std::size_t(data.size())) != 1)
        throw std::runtime_error("Cannot hash with SHA-256");
}

QByteArray Sha256::finish()
{
    QByteArray digest(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    if (EVP_DigestFinal_ex(m_context, reinterpret_cast<unsigned char*>(digest.data()), nullptr) != 1)
        throw std::runtime_error("Cannot hash with SHA-256");
    return digest;
}

QString Sha256::finishHex()
{
    return QString::fromLatin1(finish().toHex());
}

} // namespace Vantrel3D
