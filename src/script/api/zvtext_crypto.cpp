// Encrypt/Decrypt of the text classes and the digests, on OpenSSL's libcrypto.
#include "zvtext.h"

#include <korvel/checksum.h>
#include <korvel/textencoding.h>

#include <QFile>

#include <openssl/evp.h>

#include <memory>

namespace ziven {

namespace {

// 32 bytes is the AES-256 key length, and 16 is both the AES block size and the vector length.
constexpr int KKeyBytes = 32;
constexpr int KBlock = 16;

// Built-in values of the two settings; texts encrypted by earlier versions need them.
constexpr const char *KDefaultSalt = "5A1D7E0C93B64F28A7E15C3D9068B2F4C1E8A75D3096FB2E4D7A1C6385E0B9F2";
// The salt text holds 64 hex digits, or 32 bytes, and the vector text holds 32 digits, or 16
// bytes. Init parses them through FromHex whenever the settings are empty.
constexpr const char *KDefaultVector = "3C8E51A9F04D762BB1E9275D6A0C43F8";

using TCipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

std::optional<QByteArray> FromHex(const QString &text, int bytes)
{
    // Leading and trailing blanks are trimmed. The length must then be exactly twice the byte
    // count, and each character must be a digit or a–f in either case, so fromHex never silently
    // skips a character.
    const QString t = text.trimmed();
    if (t.size() != bytes * 2)
        return std::nullopt;
    for (QChar ch : t)
        if (!ch.isDigit() && !(ch.toLower() >= u'a' && ch.toLower() <= u'f'))
            return std::nullopt;
    return QByteArray::fromHex(t.toLatin1());
}

QByteArray Sha1(const QByteArray &bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // SHA-1 gives 20 bytes.
    EVP_Digest(bytes.constData(), size_t(bytes.size()), out, &n, EVP_sha1(), nullptr);
    return QByteArray(reinterpret_cast<const char *>(out), int(n));
}

// Counter-mode key derivation with SHA-1, counting from index 1: block i is
// SHA-1(material | salt | i as four big-endian bytes).
QByteArray DeriveKey(const QByteArray &material, const QByteArray &salt)
{
    QByteArray key;
    // Two rounds are needed: i = 1 gives 20 bytes, i = 2 gives 40, and left() cuts the result to
    // the 32-byte key.
    for (quint32 i = 1; key.size() < KKeyBytes; ++i) {
        QByteArray block = material + salt;
        block.append(char(i >> 24)).append(char(i >> 16)).append(char(i >> 8)).append(char(i));
        key += Sha1(block);
    }
    return key.left(KKeyBytes);
}

// One pass of `cipher` (no padding) over `in`.
QByteArray RunCipher(const EVP_CIPHER *cipher, bool encrypt, const QByteArray &key, const QByteArray &iv,
                     const char *in, int size)
{
    // Zero length returns empty without making a context. EncryptBytes and DecryptBytes rely on
    // this when the input has no whole block or no tail.
    if (size <= 0)
        return {};
    TCipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    // The buffer leaves one block of room beyond the input for what EVP may write. With padding
    // off, n + tail equals size. Any failing EVP step returns an empty array.
    QByteArray out(size + KBlock, Qt::Uninitialized);
    int n = 0;
    int tail = 0;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *v = reinterpret_cast<const unsigned char *>(iv.constData());
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, k, v, encrypt ? 1 : 0) != 1
        || EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1
        || EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char *>(in), size) != 1
        || EVP_CipherFinal_ex(ctx.get(), o + n, &tail) != 1)
        return {};
    out.resize(n + tail);
    return out;
}

QString Digest(const EVP_MD *md, const QByteArray &bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.constData(), size_t(bytes.size()), out, &n, md, nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(n)).toHex().toUpper());
}

QString FileDigest(const EVP_MD *md, const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return {};
    // Reads in 64 KiB chunks, so a large file is never held whole. A read error part-way through
    // gives an empty text rather than a partial digest.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = f.read(buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        EVP_DigestUpdate(ctx.get(), buffer.constData(), size_t(n));
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &len);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(out), int(len)).toHex().toUpper());
}

} // namespace

QString DefaultHardwareKey()
{
    QFile f(QStringLiteral("/etc/machine-id"));
    QString id;
    // At most 256 bytes are read and then trimmed. An unreadable file passes an empty id to
    // Checksum.
    if (f.open(QIODevice::ReadOnly))
        id = QString::fromLatin1(f.read(256)).trimmed();
    return korvel::Checksum(id);
}

QString DefaultEncryptionSalt()
{
    return QString::fromLatin1(KDefaultSalt);
}

QString DefaultEncryptionVector()
{
    return QString::fromLatin1(KDefaultVector);
}

bool TTextCipher::Init(const QString &keyMaterial, const QString &saltHex, const QString &vectorHex, QString *error)
{
    // The built-in value replaces only an empty text. A text of blanks is not empty, so it trims
    // to nothing and fails the length check.
    const auto salt = FromHex(saltHex.isEmpty() ? DefaultEncryptionSalt() : saltHex, KKeyBytes);
    const auto vector = FromHex(vectorHex.isEmpty() ? DefaultEncryptionVector() : vectorHex, KBlock);
    // When both texts are bad, the salt error is reported. FKey and FVector keep their old
    // contents on failure.
    if (!salt || !vector) {
        if (error)
            *error = !salt ? QStringLiteral("Setting EncryptionSalt must hold 64 hexadecimal digits")
                           : QStringLiteral("Setting EncryptionVector must hold 32 hexadecimal digits");
        return false;
    }
    FKey = DeriveKey(korvel::EncodeAnsi(keyMaterial), *salt);
    FVector = *vector;
    return true;
}

// Whole blocks in CBC; a last partial block in 8-bit cipher feedback, continuing from the last
// cipher block (or the vector), so the output is exactly as long as the input.
QByteArray TTextCipher::EncryptBytes(const QByteArray &plain) const
{
    // With 20 input bytes, whole is 16. CBC encrypts bytes 0–15, and CFB-8 encrypts the last 4
    // starting from the CBC output block, which gives 20 output bytes. Under 16 bytes the CBC pass
    // is empty, and CFB-8 starts from FVector.
    const int whole = int(plain.size() / KBlock) * KBlock;
    QByteArray out = RunCipher(EVP_aes_256_cbc(), true, FKey, FVector, plain.constData(), whole);
    const QByteArray feedback = whole > 0 ? out.right(KBlock) : FVector;
    out += RunCipher(EVP_aes_256_cfb8(), true, FKey, feedback, plain.constData() + whole, int(plain.size()) - whole);
    return out;
}

QByteArray TTextCipher::DecryptBytes(const QByteArray &cipher) const
{
    const int whole = int(cipher.size() / KBlock) * KBlock;
    QByteArray out = RunCipher(EVP_aes_256_cbc(), false, FKey, FVector, cipher.constData(), whole);
    // The feedback block is taken from the cipher input, the same block the encrypting side fed
    // forward, so the two sides line up.
    const QByteArray feedback = whole > 0 ? cipher.mid(whole - KBlock, KBlock) : FVector;
    out += RunCipher(EVP_aes_256_cfb8(), false, FKey, feedback, cipher.constData() + whole, int(cipher.size()) - whole);
    return out;
}

bool InitMacroCipher(const TTextServices &services, TTextCipher &cipher, QString *error)
{
    // Each empty service falls back to its default: DefaultHardwareKey, or an empty text that Init
    // replaces with the built-in salt or vector.
    const QString key = services.HardwareKey ? services.HardwareKey() : DefaultHardwareKey();
    return cipher.Init(key, services.EncryptionSalt ? services.EncryptionSalt() : QString(),
                       services.EncryptionVector ? services.EncryptionVector() : QString(), error);
}

QString TTextCipher::Encrypt(const QString &text) const
{
    const QByteArray b64 = EncryptBytes(korvel::EncodeAnsi(text)).toBase64();
    QString out;
    // Base64 is broken into 76-character lines joined by CR LF, so 100 characters become 76, CR LF
    // and 24. Decrypt removes these breaks again.
    for (qsizetype i = 0; i < b64.size(); i += 76) {
        if (i > 0)
            out += QStringLiteral("\r\n");
        out += QString::fromLatin1(b64.mid(i, 76));
    }
    return out;
}

bool CryptText(const TTextServices &services, const QString &text, bool encrypt, QString &result, QString *error)
{
    // A fresh cipher is built on each call, so changed settings apply to the next call. result is
    // left untouched when Init fails.
    TTextCipher cipher;
    if (!InitMacroCipher(services, cipher, error))
        return false;
    result = encrypt ? cipher.Encrypt(text) : cipher.Decrypt(text);
    return true;
}

QString TTextCipher::Decrypt(const QString &text) const
{
    QByteArray b64 = text.toLatin1();
    // CR and LF are removed so that Encrypt's wrapped lines decode as one Base64 run. Any
    // character outside Base64 makes the strict decoding fail and gives an empty text.
    b64.replace("\r", "").replace("\n", "");
    const auto decoded = QByteArray::fromBase64Encoding(b64.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return {};
    return korvel::DecodeAnsi(DecryptBytes(*decoded));
}

QString Md5Hex(const QByteArray &bytes)
{
    return Digest(EVP_md5(), bytes);
}

QString Sha256Hex(const QByteArray &bytes)
{
    return Digest(EVP_sha256(), bytes);
}

QString FileMd5Hex(const QString &fileName)
{
    return FileDigest(EVP_md5(), fileName);
}

QString FileSha256Hex(const QString &fileName)
{
    return FileDigest(EVP_sha256(), fileName);
}

} // namespace ziven
