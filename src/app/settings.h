#pragma once

#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>
#include <QStringList>

namespace ziven {

/// A key the settings window offers for the three global hotkeys.
struct TCustomKey
{
    QString Key;  // the name shown
    int Code = 0; // virtual-key code
};

/// F1 to F12, SPACE, PAD +, PAD -, PAD 0, BACK, RETURN, INSERT, in that order.
const QList<TCustomKey> &CustomKeys();

/// What the settings need from the desktop; the GUI implements it, tests bring their own.
class ISettingsHost
{
public:
    /// Size of the primary screen in logical pixels (window-size defaults and limits).
    virtual QSize ScreenSize() const = 0;
    /// A warning message box with this caption and text.
    virtual void ShowWarning(const QString &caption, const QString &text) = 0;
    /// Hands the colour dialog its custom colours ("ColorA=BBGGRR" ... "ColorP=...").
    virtual void ApplyCustomColors(const QStringList &colors) = 0;

protected:
    ~ISettingsHost() = default;
};

struct TSmartPadBookmark
{
    quint32 Number = 0;
    QPoint Position; // X = character, Y = line
};

struct TSmartPadSettings
{
    quint32 Height = 0;
    quint32 Width = 0;
    quint32 FontSize = 0;
    QList<TSmartPadBookmark> Bookmarks;
    bool SearchCaseSensitive = false;
    bool SearchRegularExpression = false;
    bool SearchWholeWords = false;
    bool SearchFromCursor = false;      // not stored
    bool SearchInSelectionOnly = false; // not stored
    QString SearchText;                 // not stored
    QString SearchTextHistory;
    QString ReplaceText;                // not stored
    QString ReplaceTextHistory;
    bool InsertDateTime = false;
    bool HotKey = false;
    quint32 HotKeyModifier = 0;
    quint32 HotKeyVirtualKey = 0;
};

struct TToDoListSettings
{
    quint32 Height = 0;
    quint32 Width = 0;
    quint32 FontSize = 0;
    bool HotKey = false;
    qint32 HotKeyModifier = 0;
    quint32 HotKeyVirtualKey = 0;
};

struct TTextEditorSettings
{
    quint32 Height = 0;
    quint32 Width = 0;
    quint32 FontSize = 0;
};

struct TImageEditorSettings
{
    quint32 Height = 0;
    quint32 Width = 0;
    bool AutoFit = false;
};

struct TMacroEditorSettings
{
    quint32 Height = 0;
    quint32 Width = 0;
    quint32 FontSize = 0;
    quint32 Logs = 0; // height of the log pane
    /// The class-library page F1 opens; empty: the program's own address.
    QString ClassLibrary;
};

/// All user preferences and the settings file (data folder + program base name + ".cfg").
///
/// Load never fails: a missing or unreadable file, missing keys and texts that are not numbers
/// leave the defaults. A file written by a version before 3.1.8 (version number 1 to 317) gets
/// its window and font sizes reset once, is saved with the current version, and the host shows
/// why. Save writes the whole file in one step, so a failed save leaves the old file.
class TSettings
{
public:
    /// `programVersion` is the four-number version ("4.0.0.57"); `host` may be null (then the
    /// screen counts as 1920 x 1080 and no message is shown).
    TSettings(const QString &configXml, const QString &programVersion, ISettingsHost *host = nullptr);

    /// dataFolder + base name of programFile + ".cfg".
    static QString ConfigFileName(const QString &dataFolder, const QString &programFile);

    void Load();
    /// False when the file could not be written (SaveError() says why); the old file stays.
    bool Save();
    QString SaveError() const { return FSaveError; }

    const QString &ConfigXML() const { return FConfigXML; }
    TSmartPadSettings &SmartPad() { return FSmartPad; }
    TToDoListSettings &ToDoList() { return FToDoList; }
    TTextEditorSettings &TextEditor() { return FTextEditor; }
    TImageEditorSettings &ImageEditor() { return FImageEditor; }
    TMacroEditorSettings &MacroEditor() { return FMacroEditor; }
    /// The colour dialog's custom colours as stored ("ColorA=BBGGRR", ...).
    const QStringList &CustomColors() const { return FCustomColors; }
    void SetCustomColors(const QStringList &colors) { FCustomColors = colors; }
    /// The version number read by the last Load (digits of "3.1.7" give 317; 0 without one).
    int LoadedVersion() const { return FLoadedVersion; }

    qint32 HotKeyModifier = 0;    // 1 Alt, 2 Ctrl, 4 Shift
    qint32 HotKeyVirtualKey = 0;
    QString SkinName;
    bool SkinEnabled = false;
    qint32 HueOffset = 0;
    qint32 Brightness = 0;
    quint32 ScalingMode = 0;
    QString ColorMode;            // "HTML" or "Delphi"
    bool AutoUpdate = false;
    bool AutoClipboard = false;
    bool HighlightActiveLine = false;
    bool LowerCase = false;
    /// Salt (64 hexadecimal digits) and vector (32) of the text encryption of macros; empty
    /// selects the built-in values, and only a value set is written to the file.
    QString EncryptionSalt;
    QString EncryptionVector;
    /// Base address of the macro library's server; empty selects the program's built-in one,
    /// and only a value set is written to the file.
    QString MacroServer;
    /// The update server's base address and the Ed25519 key of updates (Base64 of its 32 raw
    /// bytes); built-in defaults, written only when set to something else.
    QString UpdateServer;
    QString UpdateKey;
    static QString DefaultUpdateServer();
    static QString DefaultUpdateKey();

    /// Text of the version reset message and its caption.
    static const QString ResetCaption;
    static const QString ResetMessage;

private:
    QSize Screen() const;
    void ResetSizes();

    QString FConfigXML;
    QString FProgramVersion;
    ISettingsHost *FHost;
    TSmartPadSettings FSmartPad;
    TToDoListSettings FToDoList;
    TTextEditorSettings FTextEditor;
    TImageEditorSettings FImageEditor;
    TMacroEditorSettings FMacroEditor;
    QStringList FCustomColors;
    int FLoadedVersion = 0;
    QString FSaveError;
};

/// A string list as comma-delimited text: entries holding blanks, quotes or commas are quoted
/// with double quotes (inner quotes doubled); reading also splits at blanks outside quotes.
QString DelimitedText(const QStringList &list);
QStringList FromDelimitedText(const QString &text);

} // namespace ziven
