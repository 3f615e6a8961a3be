/*
 * Loads and saves the program settings as an XML file through the korvel XML document; defaults
 * are set before reading, so missing entries or an unreadable file keep them. Load reads every
 * value and clamps window sizes to the host's screen. For a file older than the first scaled
 * version, it also resets sizes, saves at once and warns through the host. Save writes all values
 * back but leaves out empty optional texts and update settings equal to the built-in defaults. The
 * free functions convert the custom colors to and from a comma list and provide the table of named
 * keys.
 */
#include "settings.h"

#include <korvel/kvexception.h>
#include <korvel/valuetext.h>
#include <korvel/xmldocument.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>

using korvel::TKVXmlDocument;

namespace ziven {

// The caption and message shown through the host when an older file's sizes are reset.
const QString TSettings::ResetCaption = QStringLiteral("Wichtiger Hinweis");
const QString TSettings::ResetMessage = QStringLiteral(
    "Aufgrund von Änderungen für die High-DPI Unterstützung mussten einige Einstellungen "
    "(Dialog- und Schriftgrößen) zurückgesetzt werden. Sie können diese im Anschluss natürlich "
    "wieder wie gewohnt Ihren Ansprüchen entsprechend anpassen.");

namespace {

// Files from versions before 3.1.8 carry window sizes in unscaled pixels.
constexpr int kFirstScaledVersion = 318;
// The default font size for ResetSizes; kDefaultLogs is the log pane's default and also its limit
// on a reset.
constexpr quint32 kDefaultFontSize = 12;
constexpr quint32 kDefaultLogs = 106;

} // namespace

const QList<TCustomKey> &CustomKeys()
{
    // Built once on first use; F1 to F12 get 0x70 to 0x7B from 0x6F + i.
    static const QList<TCustomKey> keys = [] {
        QList<TCustomKey> list;
        for (int i = 1; i <= 12; ++i)
            list.append({QStringLiteral("F%1").arg(i), 0x6F + i});
        list.append({QStringLiteral("SPACE"), 32});
        list.append({QStringLiteral("PAD +"), 107});
        list.append({QStringLiteral("PAD -"), 109});
        list.append({QStringLiteral("PAD 0"), 96});
        list.append({QStringLiteral("BACK"), 8});
        list.append({QStringLiteral("RETURN"), 13});
        list.append({QStringLiteral("INSERT"), 45});
        return list;
    }();
    return keys;
}

QString DelimitedText(const QStringList &list)
{
    // A list of one empty string is written as a quoted empty entry so it reads back as one entry;
    // an empty list gives empty text, which reads back as no entries.
    if (list.size() == 1 && list.first().isEmpty())
        return QStringLiteral("\"\"");
    QStringList parts;
    for (const QString &s : list) {
        // An entry is quoted when it holds a control character, a blank, a quote or a comma, and
        // inner quotes are doubled: {"a b", "c"} gives "\"a b\",c".
        const bool quote = std::any_of(s.begin(), s.end(), [](QChar c) {
            return c.unicode() <= 32 || c == u'"' || c == u',';
        });
        parts << (quote ? u'"' + QString(s).replace(u'"', QStringLiteral("\"\"")) + u'"' : s);
    }
    return parts.join(u',');
}

QStringList FromDelimitedText(const QString &text)
{
    QStringList list;
    const qsizetype n = text.size();
    qsizetype i = 0;
    // NUL counts as a blank: an entry stops at it, and reading must go on past it.
    auto blank = [&](qsizetype k) { return k < n && text[k].unicode() <= 32; };
    while (blank(i))
        ++i;
    while (i < n) {
        QString s;
        // In a quoted entry, a doubled quote stands for one quote and a single quote ends the
        // entry; a missing closing quote takes the rest of the text.
        if (text[i] == u'"') {
            ++i;
            while (i < n) {
                if (text[i] == u'"') {
                    if (i + 1 < n && text[i + 1] == u'"') {
                        s += u'"';
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                s += text[i++];
            }
        } else {
            // An unquoted entry ends at a blank or a comma; after blanks, any text other than a
            // comma starts a new entry, so "a b" gives "a" and "b".
            const qsizetype start = i;
            while (i < n && text[i].unicode() > 32 && text[i] != u',')
                ++i;
            s = text.mid(start, i - start);
        }
        list << s;
        while (blank(i))
            ++i;
        // A comma at the very end adds an empty last entry: "a, b," gives "a", "b" and "". A
        // leading comma gives an empty first entry, because the unquoted branch then reads
        // nothing.
        if (i < n && text[i] == u',') {
            if (i + 1 == n)
                list << QString();
            do
                ++i;
            while (blank(i));
        }
    }
    return list;
}

TSettings::TSettings(const QString &configXml, const QString &programVersion, ISettingsHost *host)
    : FConfigXML(configXml), FProgramVersion(programVersion), FHost(host)
{
}

QString TSettings::ConfigFileName(const QString &dataFolder, const QString &programFile)
{
    // completeBaseName drops only the last suffix, so a program "ziven.bin" gives "ziven.cfg" in
    // dataFolder.
    return QDir(dataFolder).filePath(QFileInfo(programFile).completeBaseName()
                                     + QStringLiteral(".cfg"));
}

QSize TSettings::Screen() const
{
    // Without a host, sizes are derived from 1920 × 1080.
    return FHost ? FHost->ScreenSize() : QSize(1920, 1080);
}

void TSettings::ResetSizes()
{
    // Each window gets half the screen in each direction, e.g. 960 × 540 on the fallback screen;
    // the image editor has no font size to reset.
    const quint32 h = quint32(Screen().height() / 2);
    const quint32 w = quint32(Screen().width() / 2);
    FSmartPad.Height = FToDoList.Height = FTextEditor.Height = FImageEditor.Height = FMacroEditor.Height = h;
    FSmartPad.Width = FToDoList.Width = FTextEditor.Width = FImageEditor.Width = FMacroEditor.Width = w;
    FSmartPad.FontSize = FToDoList.FontSize = FTextEditor.FontSize = FMacroEditor.FontSize = kDefaultFontSize;
}

QString TSettings::DefaultUpdateServer()
{
    return QStringLiteral(ZIVEN_UPDATE_SERVER);
}

QString TSettings::DefaultUpdateKey()
{
    return QStringLiteral(ZIVEN_UPDATE_KEY);
}

void TSettings::Load()
{
    // Defaults before reading.
    HotKeyModifier = 3;
    HotKeyVirtualKey = 32;
    FSmartPad.HotKeyModifier = 6;
    FSmartPad.HotKeyVirtualKey = 81;
    FToDoList.HotKeyModifier = 3;
    FToDoList.HotKeyVirtualKey = 84;
    AutoUpdate = AutoClipboard = HighlightActiveLine = true;
    LowerCase = false;
    ResetSizes();

    TKVXmlDocument doc;
    try {
        doc.LoadFromFile(FConfigXML);
    } catch (const korvel::EKVException &) {
        // LoadFromFile reports an unreadable file by throwing a korvel exception.
        doc.Clear(); // unreadable: every value keeps its default
    }

    QString digits;
    // Only digits count, so "3.1.8" reads as 318; a missing or digit-free version gives 0.
    for (const QChar c : doc.Read(QStringLiteral("settings/version")))
        if (c >= u'0' && c <= u'9')
            digits += c;
    FLoadedVersion = korvel::TextToInteger(digits, 0);

    const QSize screen = Screen();
    const int h2 = screen.height() / 2;
    const int w2 = screen.width() / 2;
    auto readInt = [&doc](const char *path, int dflt) {
        return doc.ReadInteger(QString::fromLatin1(path), dflt);
    };
    auto readBool = [&doc](const char *path, bool dflt) {
        return doc.ReadBoolean(QString::fromLatin1(path), dflt);
    };
    auto readText = [&doc](const char *path, const QString &dflt) {
        return doc.Read(QString::fromLatin1(path), dflt);
    };

    // The hotkey is stored as attributes of one element; a missing element keeps the defaults set
    // above.
    if (const korvel::TKVXmlElement *e = doc.Find(QStringLiteral("settings/enviroment/hotkey"))) {
        HotKeyModifier = e->Attributes().ReadInteger(u"modifier", 3);
        HotKeyVirtualKey = e->Attributes().ReadInteger(u"virtualkey", 32);
    }
    SkinName = readText("settings/enviroment/skin", QStringLiteral("Default"));
    SkinEnabled = readBool("settings/enviroment/skin_enabled", true);
    HueOffset = readInt("settings/enviroment/hueoffset", 0);
    Brightness = readInt("settings/enviroment/brightness", 0);
    ScalingMode = quint32(readInt("settings/enviroment/scalingmode", 0));
    ColorMode = readText("settings/enviroment/colormode", QStringLiteral("HTML"));
    LowerCase = readBool("settings/enviroment/lowercase", false);
    AutoUpdate = readBool("settings/enviroment/autoupdate", true);
    HighlightActiveLine = readBool("settings/enviroment/highlightactiveline", true);
    AutoClipboard = readBool("settings/enviroment/autoclipboard", true);
    EncryptionSalt = readText("settings/enviroment/encryptionsalt", QString()).trimmed();
    EncryptionVector = readText("settings/enviroment/encryptionvector", QString()).trimmed();
    MacroServer = readText("settings/enviroment/macroserver", QString()).trimmed();
    // Missing entries take the built-in server and key, which Save leaves out again.
    UpdateServer = readText("settings/enviroment/updateserver", DefaultUpdateServer()).trimmed();
    UpdateKey = readText("settings/enviroment/updatekey", DefaultUpdateKey()).trimmed();

    // Sizes default to half the screen; a negative stored value wraps to a huge unsigned number
    // here and is then clamped to the screen below.
    FSmartPad.Height = quint32(readInt("settings/smartpad/height", h2));
    FSmartPad.Width = quint32(readInt("settings/smartpad/width", w2));
    FSmartPad.FontSize = quint32(readInt("settings/smartpad/fontsize", 12));
    FSmartPad.SearchCaseSensitive = readBool("settings/smartpad/search/casesensitive", false);
    FSmartPad.SearchRegularExpression = readBool("settings/smartpad/search/regularexpression", false);
    FSmartPad.SearchWholeWords = readBool("settings/smartpad/search/wholewords", false);
    FSmartPad.SearchTextHistory = readText("settings/smartpad/search/history", QString());
    FSmartPad.ReplaceTextHistory = readText("settings/smartpad/replace/history", QString());
    FSmartPad.InsertDateTime = readBool("settings/smartpad/replace/insertdatetime", true);
    // The SmartPad hotkey's active flag is read only when the element exists; otherwise HotKey is
    // left as it was before Load.
    if (const korvel::TKVXmlElement *e = doc.Find(QStringLiteral("settings/smartpad/hotkey"))) {
        FSmartPad.HotKey = e->Attributes().ReadBoolean(u"active", false);
        FSmartPad.HotKeyModifier = quint32(e->Attributes().ReadInteger(u"modifier", 6));
        FSmartPad.HotKeyVirtualKey = quint32(e->Attributes().ReadInteger(u"virtualkey", 81));
    }

    FToDoList.Height = quint32(readInt("settings/todolist/height", h2));
    FToDoList.Width = quint32(readInt("settings/todolist/width", w2));
    FToDoList.FontSize = quint32(readInt("settings/todolist/fontsize", 12));
    if (const korvel::TKVXmlElement *e = doc.Find(QStringLiteral("settings/todolist/hotkey"))) {
        FToDoList.HotKey = e->Attributes().ReadBoolean(u"active", false);
        // 6 when only the attribute is missing, while a missing element keeps 3: stored files
        // depend on both.
        FToDoList.HotKeyModifier = e->Attributes().ReadInteger(u"modifier", 6);
        FToDoList.HotKeyVirtualKey = quint32(e->Attributes().ReadInteger(u"virtualkey", 84));
    }

    FTextEditor.Height = quint32(readInt("settings/texteditor/height", h2));
    FTextEditor.Width = quint32(readInt("settings/texteditor/width", w2));
    FTextEditor.FontSize = quint32(readInt("settings/texteditor/fontsize", 12));

    FImageEditor.Height = quint32(readInt("settings/imageeditor/height", h2));
    FImageEditor.Width = quint32(readInt("settings/imageeditor/width", w2));
    FImageEditor.AutoFit = readBool("settings/imageeditor/AutoFit", true);

    FMacroEditor.Height = quint32(readInt("settings/macroeditor/height", h2));
    FMacroEditor.Width = quint32(readInt("settings/macroeditor/width", w2));
    FMacroEditor.FontSize = quint32(readInt("settings/macroeditor/fontsize", 12));
    FMacroEditor.Logs = quint32(readInt("settings/macroeditor/logs", int(kDefaultLogs)));
    FMacroEditor.ClassLibrary = readText("settings/macroeditor/classlibrary", QString()).trimmed();

    // Limits: no window larger than the screen, the log pane at most half of it.
    const quint32 sh = quint32(qMax(screen.height(), 0));
    const quint32 sw = quint32(qMax(screen.width(), 0));
    for (quint32 *height : {&FSmartPad.Height, &FToDoList.Height, &FTextEditor.Height,
                            &FImageEditor.Height, &FMacroEditor.Height})
        *height = qMin(*height, sh);
    for (quint32 *width : {&FSmartPad.Width, &FToDoList.Width, &FTextEditor.Width,
                           &FImageEditor.Width, &FMacroEditor.Width})
        *width = qMin(*width, sw);
    // Example on 1920 × 1080: the log pane keeps at most 540.
    FMacroEditor.Logs = qMin(FMacroEditor.Logs, quint32(qMax(h2, 0)));

    FSmartPad.Bookmarks.clear();
    // Each bookmark element with an id attribute yields one bookmark; a missing Line or Char
    // counts as 0.
    for (const korvel::TKVXmlSearchResult &hit :
         doc.Search(QStringLiteral("/settings/smartpad/bookmarks/bookmark/@id"))) {
        TSmartPadBookmark b;
        b.Number = quint32(hit.Attribute->AsInteger(0));
        b.Position.setY(hit.Element->Attributes().ReadInteger(u"Line", 0));
        b.Position.setX(hit.Element->Attributes().ReadInteger(u"Char", 0));
        FSmartPad.Bookmarks.append(b);
    }

    FCustomColors = FromDelimitedText(readText("settings/colordialog/custom", QString()));
    // The custom colors are passed on to the host after reading.
    if (FHost)
        FHost->ApplyCustomColors(FCustomColors);

    // Only files with a known version below 318 are reset, e.g. "3.1.7" gives 317; version 0
    // (missing or unreadable) is left alone. The reset is saved at once with the current program
    // version.
    if (FLoadedVersion > 0 && FLoadedVersion < kFirstScaledVersion) {
        ResetSizes();
        // The log pane is reset to 106, or to half the screen height if that is smaller.
        FMacroEditor.Logs = qMin(quint32(qMax(h2, 0)), kDefaultLogs);
        Save();
        if (FHost)
            FHost->ShowWarning(ResetCaption, ResetMessage);
    }
}

bool TSettings::Save()
{
    TKVXmlDocument doc;
    QString version = FProgramVersion;
    const qsizetype lastDot = version.lastIndexOf(u'.');
    if (lastDot >= 0)
        version.truncate(lastDot);

    auto text = [&doc](const char *path, const QString &value) {
        doc.WriteString(QString::fromLatin1(path), value);
    };
    auto number = [&doc](const char *path, qint64 value) {
        doc.WriteString(QString::fromLatin1(path), QString::number(value));
    };
    auto flag = [&doc](const char *path, bool value) {
        doc.WriteBoolean(QString::fromLatin1(path), value);
    };

    text("settings/version", version);
    korvel::TKVXmlAttributes &hotkey = doc.Write(QStringLiteral("settings/enviroment/hotkey"))->Attributes();
    hotkey.WriteInteger(QStringLiteral("modifier"), HotKeyModifier);
    hotkey.WriteInteger(QStringLiteral("virtualkey"), HotKeyVirtualKey);
    text("settings/enviroment/skin", SkinName);
    flag("settings/enviroment/skin_enabled", SkinEnabled);
    number("settings/enviroment/hueoffset", HueOffset);
    number("settings/enviroment/brightness", Brightness);
    number("settings/enviroment/scalingmode", ScalingMode);
    text("settings/enviroment/colormode", ColorMode);
    flag("settings/enviroment/lowercase", LowerCase);
    flag("settings/enviroment/autoupdate", AutoUpdate);
    flag("settings/enviroment/highlightactiveline", HighlightActiveLine);
    flag("settings/enviroment/autoclipboard", AutoClipboard);
    // Empty optional texts are left out; Load reads a missing entry as empty, so the value is
    // unchanged after a save and load.
    if (!EncryptionSalt.isEmpty())
        text("settings/enviroment/encryptionsalt", EncryptionSalt);
    if (!EncryptionVector.isEmpty())
        text("settings/enviroment/encryptionvector", EncryptionVector);
    if (!MacroServer.isEmpty())
        text("settings/enviroment/macroserver", MacroServer);
    // Stored only when different from the built-in default, so a file without the entry follows
    // that default.
    if (UpdateServer != DefaultUpdateServer())
        text("settings/enviroment/updateserver", UpdateServer);
    if (UpdateKey != DefaultUpdateKey())
        text("settings/enviroment/updatekey", UpdateKey);

    number("settings/smartpad/height", FSmartPad.Height);
    number("settings/smartpad/width", FSmartPad.Width);
    number("settings/smartpad/fontsize", FSmartPad.FontSize);
    flag("settings/smartpad/search/casesensitive", FSmartPad.SearchCaseSensitive);
    flag("settings/smartpad/search/regularexpression", FSmartPad.SearchRegularExpression);
    flag("settings/smartpad/search/wholewords", FSmartPad.SearchWholeWords);
    text("settings/smartpad/search/history", FSmartPad.SearchTextHistory);
    text("settings/smartpad/replace/history", FSmartPad.ReplaceTextHistory);
    flag("settings/smartpad/replace/insertdatetime", FSmartPad.InsertDateTime);
    korvel::TKVXmlAttributes &spHotkey = doc.Write(QStringLiteral("settings/smartpad/hotkey"))->Attributes();
    spHotkey.WriteBoolean(QStringLiteral("active"), FSmartPad.HotKey);
    spHotkey.WriteString(QStringLiteral("modifier"), QString::number(FSmartPad.HotKeyModifier));
    spHotkey.WriteString(QStringLiteral("virtualkey"), QString::number(FSmartPad.HotKeyVirtualKey));
    for (const TSmartPadBookmark &b : FSmartPad.Bookmarks) {
        // One element per bookmark, with its number filled into the path's id selector; Line and
        // Char hold the position's y and x.
        korvel::TKVXmlAttributes &a =
            doc.Write(QStringLiteral("settings/smartpad/bookmarks/bookmark[@id=%d]"), {b.Number})
                ->Attributes();
        a.WriteInteger(QStringLiteral("Line"), b.Position.y());
        a.WriteInteger(QStringLiteral("Char"), b.Position.x());
    }

    number("settings/todolist/height", FToDoList.Height);
    number("settings/todolist/width", FToDoList.Width);
    number("settings/todolist/fontsize", FToDoList.FontSize);
    korvel::TKVXmlAttributes &tdHotkey = doc.Write(QStringLiteral("settings/todolist/hotkey"))->Attributes();
    tdHotkey.WriteBoolean(QStringLiteral("active"), FToDoList.HotKey);
    tdHotkey.WriteInteger(QStringLiteral("modifier"), FToDoList.HotKeyModifier);
    tdHotkey.WriteString(QStringLiteral("virtualkey"), QString::number(FToDoList.HotKeyVirtualKey));

    number("settings/texteditor/height", FTextEditor.Height);
    number("settings/texteditor/width", FTextEditor.Width);
    number("settings/texteditor/fontsize", FTextEditor.FontSize);
    text("settings/colordialog/custom", DelimitedText(FCustomColors));
    number("settings/imageeditor/height", FImageEditor.Height);
    number("settings/imageeditor/width", FImageEditor.Width);
    flag("settings/imageeditor/autofit", FImageEditor.AutoFit);
    number("settings/macroeditor/height", FMacroEditor.Height);
    number("settings/macroeditor/width", FMacroEditor.Width);
    number("settings/macroeditor/fontsize", FMacroEditor.FontSize);
    number("settings/macroeditor/logs", FMacroEditor.Logs);
    if (!FMacroEditor.ClassLibrary.isEmpty())
        text("settings/macroeditor/classlibrary", FMacroEditor.ClassLibrary);

    // On failure the document's error is kept for the caller; a successful save clears any earlier
    // error.
    const bool saved = doc.SaveToFile(FConfigXML);
    FSaveError = saved ? QString() : doc.SaveError();
    return saved;
}

} // namespace ziven
