/*
 * Checks Ed25519 detached signatures with OpenSSL's EVP interface, either over a byte array or
 * over a file mapped into memory. Both paths end in one Verify helper, which rejects wrong key or
 * signature sizes before calling OpenSSL.
 */
#include "signature.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace korvel {

namespace {

bool Verify(const unsigned char *data, size_t size, const QByteArray &signature, const QByteArray &publicKey)
{
    if (signature.size() != Ed25519SignatureBytes || publicKey.size() != Ed25519KeyBytes)
        return false;
    // Builds the key from the raw 32 bytes; the unique_ptr frees it with EVP_PKEY_free on every
    // return path.
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(publicKey.constData()), size_t(publicKey.size())),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest argument is null because Ed25519 uses no separate digest; any failure to build
    // the key or context yields false.
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Ed25519 signs the whole message in one pass.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char *>(signature.constData()),
                            size_t(signature.size()), data, size) == 1;
}

} // namespace

bool VerifyEd25519(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey)
{
    return Verify(reinterpret_cast<const unsigned char *>(message.constData()), size_t(message.size()), signature,
                  publicKey);
}

bool VerifyFileEd25519(const QString &fileName, const QByteArray &signature, const QByteArray &publicKey)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // An empty file is checked as an empty message without mapping; "" only supplies a non-null
    // pointer with size 0.
    if (file.size() == 0)
        return Verify(reinterpret_cast<const unsigned char *>(""), 0, signature, publicKey);
    const uchar *data = file.map(0, file.size());
    if (!data)
        return false;
    const bool ok = Verify(data, size_t(file.size()), signature, publicKey);
    // The mapping is released before the result is returned, whatever the result.
    file.unmap(const_cast<uchar *>(data));
    return ok;
}

} // namespace korvel
