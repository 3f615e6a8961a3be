#pragma once

#include <QByteArray>
#include <QString>

namespace korvel {

/// Ed25519 sizes: a public key and a detached signature, raw.
inline constexpr int Ed25519KeyBytes = 32;
inline constexpr int Ed25519SignatureBytes = 64;

/// Whether `signature` (64 raw bytes, as `openssl pkeyutl -sign -rawin` writes them) signs
/// `message` under `publicKey` (32 raw bytes). False for any other size or without libcrypto.
bool VerifyEd25519(const QByteArray &message, const QByteArray &signature, const QByteArray &publicKey);

/// VerifyEd25519 over the bytes of a file (mapped, not read into memory); false when it
/// cannot be read.
bool VerifyFileEd25519(const QString &fileName, const QByteArray &signature, const QByteArray &publicKey);

} // namespace korvel
