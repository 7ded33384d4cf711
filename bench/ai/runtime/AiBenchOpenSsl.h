#pragma once

#include <openssl/evp.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// The benchmarks' peer for file hashing: OpenSSL's SHA-256 over 1 MiB reads, as lower-case hex.
inline std::string opensslSha256File(const char* path)
{
    std::vector<unsigned char> buffer(1 << 20);
    std::FILE* file = std::fopen(path, "rb");
    if (!file)
        std::abort();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::size_t n = 0;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), file)) > 0)
        EVP_DigestUpdate(ctx, buffer.data(), n);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    EVP_MD_CTX_free(ctx);
    std::fclose(file);
    static const char* const hex = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}
