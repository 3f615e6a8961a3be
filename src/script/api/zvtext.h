#pragma once

#include <script/api/zvobject.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace korvel {
class TKVObServer;
}

namespace zvengine {
class THost;
}

namespace ziven {

class TZVString;
class TZVStrings;

/// What the text classes reach beyond QtCore. Every member may stay empty; the comment says what
/// happens then. The registered methods keep a copy, so what it points to must outlive the runs.
struct TTextServices
{
    /// The program settings AutoClipboard and LowerCase. Empty: off.
    std::function<bool()> AutoClipboard;
    std::function<bool()> LowerCase;
    /// The settings EncryptionSalt (64 hexadecimal digits) and EncryptionVector (32). Empty
    /// function or empty text: the built-in values.
    std::function<QString()> EncryptionSalt;
    std::function<QString()> EncryptionVector;
    /// ZVSystem.HardwareKey, the key material of Encrypt. Empty: DefaultHardwareKey().
    std::function<QString()> HardwareKey;

    /// The clipboard, served by the window layer. Empty: the clipboard reads as empty and
    /// writes go nowhere.
    std::function<QString()> ClipboardText;
    std::function<void(const QString &)> SetClipboardText;

    /// Debug output goes to the bus as (2, 6, address of the text); without a bus to
    /// DebugOutput; with neither it is dropped.
    korvel::TKVObServer *ObServer = nullptr;
    std::function<void(const QString &)> DebugOutput;

    /// The command window's input text and the parameters of the running macro. Empty: "".
    std::function<QString()> CommandLineText;
    std::function<void(const QString &)> SetCommandLineText;
    std::function<QString()> CommandLineParams;

    /// The tools. Empty: nothing happens.
    std::function<void(const QString &)> SmartPadInsert;
    std::function<void(const QString &text, int priority)> ToDoAdd;
    std::function<void(const QStringList &lines, const QString &caption)> InfoBox;
    std::function<void(const QString &)> Speak;

    /// The shared FTP connection: the file's bytes, nullopt when nothing is connected or the
    /// transfer failed; and an upload. Empty: no connection.
    std::function<std::optional<QByteArray>(const QString &remoteFile)> FtpGet;
    std::function<bool(const QString &remoteFile, const QByteArray &bytes)> FtpPut;

    /// How long FromUrl waits for the download.
    int UrlTimeoutMs = 5000;

    /// The global ZVString, which TZVStrings.FromFTP loads through. Null: a scratch object.
    TZVString *GlobalString = nullptr;
};

/// The fluent text object of the macros: an item of a TZVStrings or free-standing (ZVString).
class TZVString : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVString)
    QString Text;
    /// Script-visible TCollectionItem.ID.
    int Id = 0;

    void Assign(const TZVObject &source) override { Text = AssignSource(source, *this).Text; }
    /// The list that holds it; null for a free-standing one.
    TZVStrings *Owner() const { return FOwner; }

private:
    friend class TZVStrings;
    TZVStrings *FOwner = nullptr;
};

/// An ordered list of TZVString that owns its items.
class TZVStrings : public TZVCollection<TZVString>
{
    ZV_SCRIPT_CLASS(TZVStrings)
    ~TZVStrings() override { Clear(); }
    /// The index of `item`, -1 when this list does not hold it.
    int IndexOf(const TZVString *item) const;
    /// The item texts.
    QStringList Lines() const;
    /// Empties the list and adds one item per text.
    void SetLines(const QStringList &lines);
    /// The non-empty item texts joined with `separator`.
    QString SeparatedText(const QString &separator) const;

protected:
    std::unique_ptr<TZVString> NewItem() override;
    void Unlink(TZVString &item) override { item.FOwner = nullptr; }

private:
    int FNextId = 0;
};

/// The lines of a text as the lists read them: they end at CR, LF or CR LF; a last line break
/// adds no empty line.
QStringList SplitTextLines(const QString &text);

/// The text between the first `start` and the next `stop` behind it, as macros see it
/// (TZVString.Between, StrBetween): the search for `stop` begins one character into the content,
/// so the content is never empty; empty when either marker is missing or empty.
QString ScriptBetween(const QString &s, const QString &start, const QString &stop, Qt::CaseSensitivity cs);

/// Text files larger than this are not read.
inline constexpr qint64 KMaxTextFileBytes = 256 * 1024 * 1024;

/// A text file at a macro's path as the lists read it: a byte-order mark selects UTF-8 or
/// UTF-16, else UTF-8 when valid, else Windows-1252. Nullopt when it cannot be read or is
/// larger than KMaxTextFileBytes.
std::optional<QString> ReadTextFile(const QString &fileName);
/// Writes the lines to a macro's path as this platform writes text (UTF-8, LF after each line)
/// in one step, so a failure leaves the old file whole; false with `error` set on failure.
bool SaveTextLines(const QString &fileName, const QStringList &lines, QString *error = nullptr);

/// Fills `container` with one item per line, replacing its items; false when it is no
/// TZVStrings (the system classes' listing methods use it).
bool FillStrings(TZVObject *container, const QStringList &lines);

/// A typed key/value list ("name=value" lines, names compared ignoring case). The storages own
/// their sets; the script sees it as a TStringList with typed accessors.
class TZVParamSet : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVParamSet)
    QStringList Lines;
    bool Sorted = false;
    bool CaseSensitive = false;

    void Assign(const TZVObject &source) override { Lines = AssignSource(source, *this).Lines; }

    /// Index of the line named `key` (ignoring case), -1 when none.
    int IndexOfName(const QString &key) const;
    bool Exists(const QString &key) const { return IndexOfName(key) >= 0; }
    bool Remove(const QString &key);
    void AddString(const QString &key, const QString &value);
    void AddInteger(const QString &key, int value);
    void AddFloat(const QString &key, double value);
    void AddBoolean(const QString &key, bool value);
    void AddDateTime(const QString &key, double value);
    QString AsString(const QString &key, const QString &aDefault) const;
    int AsInteger(const QString &key, int aDefault) const;
    double AsFloat(const QString &key, double aDefault) const;
    bool AsBoolean(const QString &key, bool aDefault) const;
    double AsDateTime(const QString &key, double aDefault) const;
    double AsDate(const QString &key, double aDefault) const;
    double AsTime(const QString &key, double aDefault) const;
};

/// Registers the members of TZVString, TZVStrings and TZVParamSet (DeclareScriptTypes must
/// have declared the classes), with every standard-class member their base offers. Lists made
/// with TZVStrings.New go into the pool of the run that made them (TZVRunObjects).
void RegisterTextClasses(zvengine::THost &host, const TTextServices &services);

/// The key material when no HardwareKey service is given: the program's checksum of
/// /etc/machine-id.
QString DefaultHardwareKey();

/// The built-in values of the EncryptionSalt and EncryptionVector settings.
QString DefaultEncryptionSalt();
QString DefaultEncryptionVector();

/// The encryption of Encrypt/Decrypt (AES-256, CBC with an 8-bit cipher-feedback tail, output
/// as long as the input, then Base64). Deterministic: the same text, key material, salt and
/// vector always give the same result.
class TTextCipher
{
public:
    /// False (with `error` set) when the salt or vector text is not hexadecimal of the right
    /// length; empty texts select the built-in values.
    bool Init(const QString &keyMaterial, const QString &saltHex, const QString &vectorHex, QString *error = nullptr);
    QString Encrypt(const QString &text) const;
    /// Empty when `text` is not Base64.
    QString Decrypt(const QString &text) const;

    QByteArray EncryptBytes(const QByteArray &plain) const;
    QByteArray DecryptBytes(const QByteArray &cipher) const;

private:
    QByteArray FKey;
    QByteArray FVector;
};

/// Encrypt (or Decrypt) of the text classes with the key material and settings of `services`;
/// false, with `error` set, when the salt or vector setting is unusable.
bool CryptText(const TTextServices &services, const QString &text, bool encrypt, QString &result,
               QString *error = nullptr);
/// The cipher macros' Encrypt and Decrypt use with services' key material, salt and vector:
/// false with the reason in *error when the salt or vector setting is malformed.
bool InitMacroCipher(const TTextServices &services, TTextCipher &cipher, QString *error);

/// Digests as upper-case hexadecimal; for files empty when the file cannot be read.
QString Md5Hex(const QByteArray &bytes);
QString Sha256Hex(const QByteArray &bytes);
QString FileMd5Hex(const QString &fileName);
QString FileSha256Hex(const QString &fileName);

} // namespace ziven
