/*
 * Shows the details of one file: the constructor fills the name, kind, size, version, time and
 * owner labels at once through GatherDetails, then StartHashes hands TFileHashes::Compute to a
 * QtConcurrent worker. Compute reads the file in 1 MiB blocks and feeds each block to MD5, SHA-256
 * and TTextChecksum, which follows a Windows-1252 and a UTF-8 reading of the bytes side by side
 * until the end of the file decides between them. The QFutureWatcher delivers the result to
 * ShowHashes, which fills the three fields and emits HashesFinished. The worker shares only the
 * cancel flag with the dialog, and the destructor sets it. Clicking a hash field selects its text
 * and enables "Kopieren" through FCopyTag, while clicking the version or the product copies that
 * text at once.
 */
#include "formfileinfo.h"

#include <korvel/kvformat.h>
#include <korvel/textencoding.h>

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <zlib.h>

#include <array>

namespace ziven {

using korvel::TKVEnvironment;

namespace {

// 1 << 20 = 1048576 bytes per read; the same buffer is reused for every block.
constexpr qint64 kBlockSize = 1 << 20;

/// The low byte of the character each Windows-1252 byte stands for.
const std::array<unsigned char, 256> &Windows1252LowBytes()
{
    // Built once, on the first call; C++ runs this initialiser only once even when several workers
    // call in at the same time. All 256 bytes are decoded in one go, and only the low 8 bits of
    // each UTF-16 unit are kept, so a character above U+00FF contributes just its low byte. This
    // relies on the decoder giving one QChar per input byte.
    static const std::array<unsigned char, 256> table = [] {
        std::array<unsigned char, 256> t{};
        QByteArray all(256, '\0');
        for (int i = 0; i < 256; ++i)
            all[i] = char(i);
        const QString text = korvel::DecodeWindows1252(all);
        for (int i = 0; i < 256; ++i)
            t[size_t(i)] = static_cast<unsigned char>(text.at(i).unicode() & 0xFF);
        return t;
    }();
    return table;
}

/// Length of the part of data that ends at a UTF-8 sequence boundary; the rest (at most three
/// bytes of a sequence cut by the block end) waits for the next block.
qsizetype CompleteUtf8Length(QByteArrayView data)
{
    const auto *p = reinterpret_cast<const unsigned char *>(data.data());
    const qsizetype n = data.size();
    // Looks back over at most four bytes and skips continuation bytes (10xxxxxx) until it reaches
    // the lead byte of the last sequence.
    for (qsizetype i = n - 1; i >= 0 && i >= n - 4; --i) {
        const unsigned char c = p[i];
        if ((c & 0xC0) == 0x80)
            continue;
        // The high bits of the lead byte give the sequence length. Example: data ending in E2 82
        // stops at i = n-2 with need = 3; n-i = 2 < 3, so n-2 is returned and both bytes wait. If
        // the last four bytes are all continuation bytes, the loop ends and the whole of data is
        // returned, leaving the validity check to judge it.
        const qsizetype need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        return n - i < need ? i : n;
    }
    return n;
}

/// The program's checksum over a file read as text, block by block. The text is UTF-8 when the
/// whole file is valid UTF-8 (a leading byte-order mark dropped), else Windows-1252, so both
/// readings are followed until the end decides.
class TTextChecksum
{
public:
    void Add(QByteArrayView block)
    {
        // The Windows-1252 reading is taken for every block, because the end of the file may still
        // rule out UTF-8.
        const auto &low = Windows1252LowBytes();
        FBuffer.resize(block.size());
        for (qsizetype i = 0; i < block.size(); ++i)
            FBuffer[i] = char(low[static_cast<unsigned char>(block[i])]);
        FCrc1252 = Crc(FCrc1252, FBuffer);
        // Once any piece has failed, UTF-8 is given up for the whole file and only the
        // Windows-1252 CRC goes on.
        if (!FValidUtf8)
            return;
        // FCarry holds the up to three bytes left over from the previous block, followed by this
        // block.
        FCarry.append(block.data(), block.size());
        const qsizetype complete = CompleteUtf8Length(FCarry);
        QByteArrayView piece(FCarry.constData(), complete);
        if (!korvel::IsValidUtf8(piece)) {
            FValidUtf8 = false;
            return;
        }
        // The mark is dropped only from the first non-empty piece. Because an incomplete sequence
        // is held back in FCarry, a mark split across two blocks still arrives here whole.
        if (FAtStart && !piece.isEmpty()) {
            FAtStart = false;
            if (piece.startsWith("\xEF\xBB\xBF"))
                piece = piece.sliced(3);
        }
        const QString text = QString::fromUtf8(piece);
        FBuffer.resize(text.size());
        // As with Windows-1252, only the low byte of each UTF-16 unit enters the CRC, so a
        // character outside Latin-1 adds one byte and a surrogate pair adds two.
        for (qsizetype i = 0; i < text.size(); ++i)
            FBuffer[i] = char(text.at(i).unicode() & 0xFF);
        FCrcUtf8 = Crc(FCrcUtf8, FBuffer);
        // Only the checked part is consumed; the cut tail stays at the front for the next block.
        FCarry.remove(0, complete);
    }

    QString Result() const
    {
        // The tail still held in FCarry at the end is checked as well before the UTF-8 CRC is
        // chosen.
        const bool utf8 = FValidUtf8 && korvel::IsValidUtf8(FCarry);
        // Zero-padded to eight upper-case hex digits; for example 0xABC becomes "00000ABC".
        return QStringLiteral("%1").arg(utf8 ? FCrcUtf8 : FCrc1252, 8, 16, QLatin1Char('0')).toUpper();
    }

private:
    // zlib's CRC-32 inverts before and after; starting from 0xF0000000 makes its register start
    // at the program's 0x0FFFFFFF.
    static uLong Crc(uLong crc, const QByteArray &bytes)
    {
        return crc32(crc, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(bytes.size()));
    }

    uLong FCrc1252 = 0xF0000000u;
    uLong FCrcUtf8 = 0xF0000000u;
    bool FValidUtf8 = true;
    bool FAtStart = true;
    QByteArray FCarry;
    QByteArray FBuffer;
};

QString DashesIfEmpty(const QString &s)
{
    // Text of only whitespace counts as empty; any other text is returned untrimmed.
    return s.trimmed().isEmpty() ? QStringLiteral("- - -") : s;
}

QString FormatTime(const QDateTime &time)
{
    // An invalid time, such as a creation time the file system does not report, shows as dashes.
    if (!time.isValid())
        return QStringLiteral("- - -");
    const QDateTime local = time.toLocalTime();
    // Local time as day.month.year followed by [hour:minute].
    return local.toString(QStringLiteral("dd.MM.yyyy")) + QLatin1Char(' ')
        + QLatin1Char('[') + local.toString(QStringLiteral("hh:mm")) + QLatin1Char(']');
}

QLabel *BoldCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    return label;
}

QPlainTextEdit *HashField(int lines, QWidget *parent)
{
    auto *field = new QPlainTextEdit(parent);
    field->setReadOnly(true);
    field->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    field->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    field->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // WrapAnywhere breaks the 64 digits of SHA-256 across the two lines, because a hex string has
    // no spaces.
    field->setWordWrapMode(QTextOption::WrapAnywhere);
    const QFontMetrics fm(field->font());
    // The height is lines × line spacing + both frames + 8; for example, a 16-pixel spacing and a
    // 1-pixel frame give 16 + 2 + 8 = 26 for one line.
    field->setFixedHeight(fm.lineSpacing() * lines + 2 * field->frameWidth() + 8);
    // A placeholder until ShowHashes replaces it.
    field->setPlainText(QStringLiteral("..."));
    return field;
}

} // namespace

TFileHashes TFileHashes::Compute(const QString &fileName, const std::atomic_bool *cancel)
{
    TFileHashes result;
    QFile file(fileName);
    // A file that cannot be opened returns Ok = false, and the dialog then shows FailedText in all
    // three fields.
    if (!file.open(QIODevice::ReadOnly))
        return result;
    QCryptographicHash md5(QCryptographicHash::Md5);
    QCryptographicHash sha256(QCryptographicHash::Sha256);
    TTextChecksum crc;
    QByteArray block;
    for (;;) {
        // The flag is checked before each read, so cancelling takes effect within one block. A
        // relaxed load is enough because nothing else depends on its order.
        if (cancel && cancel->load(std::memory_order_relaxed))
            return result;
        // The previous short read shrank the buffer, so it is grown back to the full block size
        // before each read.
        block.resize(kBlockSize);
        const qint64 got = file.read(block.data(), kBlockSize);
        if (got < 0)
            return result;
        // End of file. An empty file ends on the first read and still yields Ok = true with the
        // hashes of empty input.
        if (got == 0)
            break;
        block.resize(got);
        md5.addData(block);
        sha256.addData(block);
        crc.Add(block);
    }
    result.Ok = true;
    result.Crc32 = crc.Result();
    result.Md5 = QString::fromLatin1(md5.result().toHex().toUpper());
    result.Sha256 = QString::fromLatin1(sha256.result().toHex().toUpper());
    return result;
}

TFormFileInfo::TFormFileInfo(const QString &fileName, TKVEnvironment::TExecutableType executableType,
                             QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , FCancel(std::make_shared<std::atomic_bool>(false))
{
    setWindowTitle(QStringLiteral("Details..."));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    // Most value labels can be selected by mouse. Version and product are made without this
    // because a click on them copies their text through eventFilter.
    auto value = [this] {
        auto *label = new QLabel(this);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return label;
    };
    lblName = value();
    lblArchitecture = value();
    lblSize = value();
    lblVersion = new QLabel(this);
    lblProduct = new QLabel(this);
    lblCreated = value();
    lblModified = value();
    lblOwner = value();
    for (QLabel *copyable : {lblVersion, lblProduct}) {
        copyable->setToolTip(QStringLiteral("Klicken, um zu kopieren"));
        copyable->setCursor(Qt::PointingHandCursor);
        copyable->installEventFilter(this);
    }
    form->addRow(BoldCaption(QStringLiteral("Name:"), this), lblName);
    form->addRow(BoldCaption(QStringLiteral("Architektur:"), this), lblArchitecture);
    form->addRow(BoldCaption(QStringLiteral("Größe:"), this), lblSize);
    form->addRow(BoldCaption(QStringLiteral("Version:"), this), lblVersion);
    form->addRow(BoldCaption(QStringLiteral("Produkt:"), this), lblProduct);
    form->addRow(BoldCaption(QStringLiteral("Erstellt:"), this), lblCreated);
    form->addRow(BoldCaption(QStringLiteral("Geändert:"), this), lblModified);
    form->addRow(BoldCaption(QStringLiteral("Eigentümer:"), this), lblOwner);
    mmoCRC32 = HashField(1, this);
    mmoMD5 = HashField(1, this);
    mmoSHA256 = HashField(2, this);
    form->addRow(BoldCaption(QStringLiteral("CRC-32:"), this), mmoCRC32);
    form->addRow(BoldCaption(QStringLiteral("MD5-Hash:"), this), mmoMD5);
    form->addRow(BoldCaption(QStringLiteral("SHA256-Hash:"), this), mmoSHA256);
    // The filter goes on the viewport because a QPlainTextEdit receives its mouse events there.
    for (QPlainTextEdit *field : {mmoCRC32, mmoMD5, mmoSHA256})
        field->viewport()->installEventFilter(this);
    layout->addLayout(form);

    auto *buttons = new QHBoxLayout;
    btnCopy = new QPushButton(QStringLiteral("&Kopieren"), this);
    btnCopy->setToolTip(QStringLiteral("In die Zwischenablage kopieren"));
    // Not an auto-default button, so Enter triggers "Schließen", which accepts the dialog.
    btnCopy->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("&Schließen"), this);
    btnClose->setDefault(true);
    buttons->addWidget(btnCopy);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    // FCopyTag picks the field: 1 CRC-32, 2 MD5, 3 SHA-256. It is reset to 0 after copying, which
    // disables the button until another field is clicked.
    connect(btnCopy, &QPushButton::clicked, this, [this] {
        const QPlainTextEdit *fields[] = {mmoCRC32, mmoMD5, mmoSHA256};
        if (FCopyTag < 1 || FCopyTag > 3)
            return;
        const QString text = fields[FCopyTag - 1]->toPlainText();
        SetCopyTag(0);
        CopyText(text);
    });

    // The "OK" shown after copying reverts to "&Kopieren" 500 ms later.
    tmrCopy = new QTimer(this);
    tmrCopy->setInterval(500);
    tmrCopy->setSingleShot(true);
    connect(tmrCopy, &QTimer::timeout, this, [this] { btnCopy->setText(QStringLiteral("&Kopieren")); });
    // The button starts disabled because no field has been chosen yet.
    SetCopyTag(0);

    resize(520, sizeHint().height());
    // The details are filled synchronously first; only the checksums wait for the worker.
    GatherDetails(fileName, executableType);
    StartHashes(fileName);
}

TFormFileInfo::~TFormFileInfo()
{
    // The worker reads only its own copy of the file name and this flag; its late result goes
    // nowhere because the watcher dies with the window.
    FCancel->store(true);
}

QString TFormFileInfo::KindName(TKVEnvironment::TExecutableType executableType)
{
    switch (executableType) {
    case TKVEnvironment::etNotFound: return QStringLiteral("Unauffindbar");
    case TKVEnvironment::etUnknown: return QStringLiteral("Unbekannt");
    case TKVEnvironment::etDOS: return QStringLiteral("DOS");
    case TKVEnvironment::etWin16: return QStringLiteral("16-Bit Anwendung");
    case TKVEnvironment::etWin16Dll: return QStringLiteral("16-Bit Bibiliothek");
    case TKVEnvironment::etWin32: return QStringLiteral("32-Bit Anwendung");
    case TKVEnvironment::etWin32Dll: return QStringLiteral("32-Bit Bibiliothek");
    case TKVEnvironment::etVXD: return QStringLiteral("Virtuell");
    case TKVEnvironment::etELF: return QStringLiteral("ELF-Anwendung");
    case TKVEnvironment::etELFLib: return QStringLiteral("ELF-Bibliothek");
    case TKVEnvironment::etScript: return QStringLiteral("Skript");
    }
    // Reached for any value outside the listed kinds.
    return QStringLiteral("Unbekannt");
}

QString TFormFileInfo::FailedText()
{
    // Used for every field whenever Ok is false, whatever the cause.
    return QStringLiteral("<Datei für Berechnung zu groß>");
}

void TFormFileInfo::GatherDetails(const QString &fileName, TKVEnvironment::TExecutableType executableType)
{
    const QFileInfo info(fileName);
    lblName->setText(info.fileName());
    QString kind = KindName(executableType);
    if (TKVEnvironment::IsConsoleApplication(fileName))
        kind += QStringLiteral(" (Konsole)");
    lblArchitecture->setText(kind);
    // Bytes shown as MiB with two decimals; for example, 3145728 bytes gives "3.00 MiB".
    lblSize->setText(korvel::FormatLenient(u"%.2f MiB", {double(info.size()) / 1024.0 / 1024.0}));
    lblVersion->setText(DashesIfEmpty(TKVEnvironment::GetVersionInfo(fileName, 0)));
    lblProduct->setText(DashesIfEmpty(TKVEnvironment::GetVersionInfo(fileName, 9)));
    lblCreated->setText(FormatTime(info.birthTime()));
    lblModified->setText(FormatTime(info.lastModified()));
    QString owner = info.owner();
    // When no owner name is available but the file exists, the numeric owner id is shown; a
    // missing file shows dashes.
    if (owner.isEmpty() && info.exists())
        owner = QString::number(info.ownerId());
    lblOwner->setText(DashesIfEmpty(owner));
}

void TFormFileInfo::StartHashes(const QString &fileName)
{
    FWatcher = new QFutureWatcher<TFileHashes>(this);
    // The watcher belongs to the dialog, so finished arrives on the GUI thread and never after the
    // dialog is destroyed.
    connect(FWatcher, &QFutureWatcher<TFileHashes>::finished, this,
            [this] { ShowHashes(FWatcher->result()); });
    // The worker holds its own share of the flag, so the flag outlives the dialog if the worker
    // finishes later. The file name is captured by value.
    std::shared_ptr<std::atomic_bool> cancel = FCancel;
    FWatcher->setFuture(QtConcurrent::run([fileName, cancel] { return TFileHashes::Compute(fileName, cancel.get()); }));
}

void TFormFileInfo::ShowHashes(const TFileHashes &hashes)
{
    mmoCRC32->setPlainText(hashes.Ok ? hashes.Crc32 : FailedText());
    mmoMD5->setPlainText(hashes.Ok ? hashes.Md5 : FailedText());
    mmoSHA256->setPlainText(hashes.Ok ? hashes.Sha256 : FailedText());
    // Set before the signal, so its receivers already see HashesDone() as true.
    FHashesDone = true;
    emit HashesFinished();
}

void TFormFileInfo::SetCopyTag(int tag)
{
    FCopyTag = tag;
    btnCopy->setEnabled(tag != 0);
}

void TFormFileInfo::CopyText(const QString &text)
{
    // A second copy within 500 ms restarts the timer, so "OK" stays shown 500 ms after the last
    // copy.
    QApplication::clipboard()->setText(text);
    btnCopy->setText(QStringLiteral("OK"));
    tmrCopy->start();
}

bool TFormFileInfo::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        QPlainTextEdit *fields[] = {mmoCRC32, mmoMD5, mmoSHA256};
        for (int i = 0; i < 3; ++i) {
            if (watched == fields[i]->viewport()) {
                fields[i]->selectAll();
                SetCopyTag(i + 1);
                // Returning false lets the release reach the field as well; selectAll marks the
                // text that "Kopieren" will take.
                return false;
            }
        }
        if (watched == lblVersion || watched == lblProduct) {
            CopyText(static_cast<QLabel *>(watched)->text());
            return false;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormFileInfo::keyPressEvent(QKeyEvent *event)
{
    // Only a plain Esc is taken, with the keypad flag ignored. It rejects the dialog, so Execute
    // returns false, and every other key goes to QDialog.
    if (event->key() == Qt::Key_Escape && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool TFormFileInfo::Execute(const QString &fileName, TKVEnvironment::TExecutableType executableType,
                            const TSimpleCallback &callback, QWidget *parent)
{
    // Constructing the dialog already gathers the details and starts the hashing before callback
    // runs. The stack object is destroyed after exec, which sets the cancel flag for a worker that
    // is still running.
    TFormFileInfo form(fileName, executableType, parent);
    if (callback)
        callback();
    return form.exec() == QDialog::Accepted;
}

} // namespace ziven
