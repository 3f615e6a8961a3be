/*
 * Finds the page shown in an external browser window from a list of windows. The window class
 * picks a known browser kind, the window title loses that kind's suffix, and for the kind with
 * Firefox set the default profile's session backup is searched for a page with that title to get
 * its URL. The profile comes from profiles.ini under three roots in the home folder. The session
 * file is a twelve-byte header and an LZ4 block decoded to JSON. File and decoded sizes are capped
 * before reading and decompressing.
 */
#include "externalpage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <lz4.h>

#include <cstring>

namespace ziven {

namespace {

// The eight bytes a session file must start with, trailing zero included; four little-endian size
// bytes follow to make the twelve-byte header.
constexpr char SessionMagic[8] = {'m', 'o', 'z', 'L', 'z', '4', '0', '\0'};
constexpr qsizetype SessionHeader = 12;

// Each kind lists its lowercase window classes, the title suffixes tried in order, and whether it
// is the Firefox kind; a kind without suffixes keeps titles as they are.
const QList<TExternalBrowserKind> &Kinds()
{
    static const QList<TExternalBrowserKind> kinds = {
        {{QStringLiteral("firefox"), QStringLiteral("firefox-esr")},
         {QStringLiteral(" \u2014 Mozilla Firefox Private Browsing"), QStringLiteral(" - Mozilla Firefox Private Browsing"),
          QStringLiteral(" \u2014 Mozilla Firefox"), QStringLiteral(" - Mozilla Firefox")},
         true},
        {{QStringLiteral("chromium"), QStringLiteral("chromium-browser")}, {QStringLiteral(" - Chromium")}, false},
        {{QStringLiteral("google-chrome"), QStringLiteral("google-chrome-stable"), QStringLiteral("google-chrome-beta")},
         {QStringLiteral(" - Google Chrome")},
         false},
        {{QStringLiteral("brave-browser")}, {QStringLiteral(" - Brave")}, false},
        {{QStringLiteral("vivaldi-stable"), QStringLiteral("vivaldi")}, {QStringLiteral(" - Vivaldi")}, false},
        {{QStringLiteral("opera")}, {QStringLiteral(" - Opera")}, false},
        {{QStringLiteral("microsoft-edge")}, {QStringLiteral(" - Microsoft\u200b Edge"), QStringLiteral(" - Microsoft Edge")}, false},
        {{QStringLiteral("librewolf")}, {QStringLiteral(" \u2014 LibreWolf"), QStringLiteral(" - LibreWolf")}, false},
        {{QStringLiteral("falkon")}, {QStringLiteral(" - Falkon")}, false},
        {{QStringLiteral("epiphany"), QStringLiteral("org.gnome.epiphany")}, {}, false},
    };
    return kinds;
}

// A regular file of at most maxSize bytes; nullopt otherwise (a pipe or device would never end).
std::optional<QByteArray> ReadRegularFile(const QString &fileName, qint64 maxSize)
{
    const QFileInfo info(fileName);
    if (!info.isFile() || info.size() > maxSize)
        return std::nullopt;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Reading one byte more than allowed reveals a file that grew after the size check.
    QByteArray bytes = file.read(maxSize + 1);
    if (bytes.size() > maxSize)
        return std::nullopt; // grew meanwhile
    return bytes;
}

QString ProfileFolder(const QString &root, const QString &path, bool relative)
{
    if (path.isEmpty())
        return {};
    // A relative path is joined to the root and cleanPath folds "." and "..", e.g. root "/h/p" and
    // path "x/../ab" give "/h/p/ab".
    return QDir::cleanPath(relative && !QDir::isAbsolutePath(path) ? root + QLatin1Char('/') + path : path);
}

// An element of a JSON array by a 1-based index held in a member of object.
QJsonObject ByIndex(const QJsonObject &object, const QString &indexKey, const QString &arrayKey)
{
    const QJsonArray array = object.value(arrayKey).toArray();
    // A missing or non-number index reads as 0 and, like one past the end, gives an empty object;
    // index 2 of three elements gives the second.
    const qint64 index = object.value(indexKey).toInteger(0);
    if (index < 1 || index > array.size())
        return {};
    return array.at(qsizetype(index - 1)).toObject();
}

} // namespace

// The class is lowercased first; the first kind listing it wins, and null means no known browser.
const TExternalBrowserKind *TExternalBrowser::KindOf(const QString &className)
{
    const QString lower = className.toLower();
    for (const TExternalBrowserKind &kind : Kinds())
        if (kind.Classes.contains(lower))
            return &kind;
    return nullptr;
}

QString TExternalBrowser::PageTitle(const TExternalBrowserKind &kind, const QString &windowTitle)
{
    for (const QString &suffix : kind.Suffixes) {
        if (windowTitle.endsWith(suffix))
            return windowTitle.left(windowTitle.size() - suffix.size());
        // A page without a title: the browser's name alone.
        if (windowTitle == QStringView(suffix).mid(3))
            return QString();
    }
    // No suffix matched: the whole title is the page title.
    return windowTitle;
}

// A Default in an Install section wins and is always joined to root; otherwise the first Profile
// section with Default=1 is taken, honoring its IsRelative. Keys gather until the next section
// header or the end, where endProfile decides.
QString TExternalBrowser::DefaultProfile(const QByteArray &profilesIni, const QString &root)
{
    QString installDefault;
    QString flaggedDefault;
    QString section;
    QString path;
    bool relative = true;
    bool isDefault = false;
    const auto endProfile = [&] {
        // Only Profile sections count here; the first flagged one is kept.
        if (section.startsWith(QLatin1String("Profile"), Qt::CaseInsensitive) && isDefault && flaggedDefault.isEmpty())
            flaggedDefault = ProfileFolder(root, path, relative);
        path.clear();
        relative = true;
        isDefault = false;
    };
    for (const QByteArray &rawLine : profilesIni.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        // Blank lines and lines starting with ";" or "#" are skipped.
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            endProfile();
            section = line.mid(1, line.size() - 2);
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        // Skips lines without "=" and lines with an empty key before it.
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (section.startsWith(QLatin1String("Install"), Qt::CaseInsensitive)) {
            if (key == QLatin1String("Default") && installDefault.isEmpty())
                installDefault = ProfileFolder(root, value, true);
        } else if (key == QLatin1String("Path")) {
            path = value;
        } else if (key == QLatin1String("IsRelative")) {
            // Any value but "0" counts as relative.
            relative = value != QLatin1String("0");
        } else if (key == QLatin1String("Default")) {
            isDefault = value == QLatin1String("1");
        }
    }
    endProfile();
    return installDefault.isEmpty() ? flaggedDefault : installDefault;
}

QString TExternalBrowser::FirefoxProfile(const QString &home)
{
    // The roots are tried in order; the first with a readable profiles.ini naming a profile wins.
    for (const char *place : {"/.mozilla/firefox", "/snap/firefox/common/.mozilla/firefox",
                              "/.var/app/org.mozilla.firefox/.mozilla/firefox"}) {
        const QString root = home + QLatin1String(place);
        const std::optional<QByteArray> ini = ReadRegularFile(root + QStringLiteral("/profiles.ini"), MaxProfilesIni);
        if (!ini)
            continue;
        const QString profile = DefaultProfile(*ini, root);
        if (!profile.isEmpty())
            return profile;
    }
    return {};
}

std::optional<QByteArray> TExternalBrowser::DecodeSessionFile(const QByteArray &bytes)
{
    // Too short for the header, or a different start: no session.
    if (bytes.size() < SessionHeader || std::memcmp(bytes.constData(), SessionMagic, sizeof SessionMagic) != 0)
        return std::nullopt;
    const auto *size = reinterpret_cast<const uchar *>(bytes.constData() + sizeof SessionMagic);
    // Little-endian size of the decoded text, e.g. bytes 00 10 00 00 give 4096.
    const quint32 expected = quint32(size[0]) | quint32(size[1]) << 8 | quint32(size[2]) << 16 | quint32(size[3]) << 24;
    const qsizetype block = bytes.size() - SessionHeader;
    // Both the declared size and the compressed block are capped before the buffer is allocated.
    if (expected > MaxSessionSize || block > LZ4_compressBound(int(MaxSessionSize)))
        return std::nullopt;
    QByteArray text(qsizetype(expected), Qt::Uninitialized);
    // LZ4_decompress_safe writes at most expected bytes; a result short of expected also fails.
    const int made = LZ4_decompress_safe(bytes.constData() + SessionHeader, text.data(), int(block), int(expected));
    if (made < 0 || quint32(made) != expected)
        return std::nullopt;
    return text;
}

std::optional<TExternalPage> TExternalBrowser::SelectedPage(const QByteArray &json, const QString &title)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QString tabs = QStringLiteral("tabs");
    const QString entries = QStringLiteral("entries");
    // Windows are walked in order; in each, "selected" picks the tab and the tab's "index" its
    // current history entry, both counted from 1.
    for (const QJsonValue &window : document.object().value(QStringLiteral("windows")).toArray()) {
        const QJsonObject tab = ByIndex(window.toObject(), QStringLiteral("selected"), tabs);
        const QJsonObject entry = ByIndex(tab, QStringLiteral("index"), entries);
        const QJsonValue entryTitle = entry.value(QStringLiteral("title"));
        // Only an exact title match is taken; the first such window wins.
        if (entryTitle.isString() && entryTitle.toString() == title)
            return TExternalPage{entry.value(QStringLiteral("url")).toString(), entryTitle.toString()};
    }
    return std::nullopt;
}

std::optional<TExternalPage> TExternalBrowser::SessionPage(const QString &sessionFile, const QString &title)
{
    // The read limit is the header plus the largest block DecodeSessionFile accepts.
    const std::optional<QByteArray> bytes =
        ReadRegularFile(sessionFile, SessionHeader + LZ4_compressBound(int(MaxSessionSize)));
    if (!bytes)
        return std::nullopt;
    const std::optional<QByteArray> json = DecodeSessionFile(*bytes);
    return json ? SelectedPage(*json, title) : std::nullopt;
}

// Only the first window of a known kind decides; unknown classes are passed over.
std::optional<TExternalPage> TExternalBrowser::CurrentPage(const QList<korvel::TKVWindowInfo> &windows, const QString &home)
{
    for (const korvel::TKVWindowInfo &window : windows) {
        const TExternalBrowserKind *kind = KindOf(window.ClassName);
        if (!kind)
            continue;
        const QString title = PageTitle(*kind, window.Title);
        // The session file lags the browser and holds no private windows: only a page whose
        // title matches the window's is taken.
        if (kind->Firefox) {
            const QString profile = FirefoxProfile(home);
            if (!profile.isEmpty())
                if (auto page = SessionPage(profile + QStringLiteral("/sessionstore-backups/recovery.jsonlz4"), title))
                    return page;
        }
        // When no session page matched, the result is the title alone with an empty URL, and later
        // windows are not looked at.
        return TExternalPage{QString(), title};
    }
    return std::nullopt;
}

} // namespace ziven
