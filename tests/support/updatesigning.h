#pragma once

// Ed25519 keys and signatures for update tests, made with the openssl program as a release
// would be signed.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace ziventest {

inline bool RunOpenssl(const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("openssl"), args);
    return p.waitForFinished() && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

/// A new key as folder/name (PEM); returns the public key as Base64 of its 32 raw bytes, empty
/// when openssl failed.
inline QString MakeUpdateKey(const QString &folder, const QString &name)
{
    const QString pem = QDir(folder).filePath(name);
    const QString der = pem + QStringLiteral(".pub");
    if (!RunOpenssl({"genpkey", "-algorithm", "ed25519", "-out", pem})
        || !RunOpenssl({"pkey", "-in", pem, "-pubout", "-outform", "DER", "-out", der}))
        return {};
    QFile f(der);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(f.readAll().right(32).toBase64());
}

/// The 64-byte signature of bytes with the key folder/name; empty when openssl failed.
inline QByteArray SignUpdate(const QString &folder, const QString &name, const QByteArray &bytes)
{
    const QString in = QDir(folder).filePath(QStringLiteral("tosign"));
    const QString out = in + QStringLiteral(".sig");
    QFile f(in);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(bytes);
    f.close();
    if (!RunOpenssl({"pkeyutl", "-sign", "-inkey", QDir(folder).filePath(name), "-rawin", "-in", in, "-out", out}))
        return {};
    QFile s(out);
    return s.open(QIODevice::ReadOnly) ? s.readAll() : QByteArray();
}

} // namespace ziventest
