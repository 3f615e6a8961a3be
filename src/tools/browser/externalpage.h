#pragma once

// The page shown by the user's own web browser (not our browser window): the topmost browser
// window's title, and for Firefox the address from its session file. QtCore and liblz4 only.

#include <korvel/kvdesktop.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace ziven {

struct TExternalPage
{
    QString URL;
    QString Title;
};

/// One kind of web browser as its windows show it.
struct TExternalBrowserKind
{
    QStringList Classes;  ///< WM_CLASS class names, lower case
    QStringList Suffixes; ///< what the browser appends to the page title, longest first
    bool Firefox = false; ///< keeps a session file we can read
};

class TExternalBrowser
{
public:
    TExternalBrowser() = delete;

    /// Limits on outside files: a larger one is not read.
    static constexpr qint64 MaxProfilesIni = 1024 * 1024;
    static constexpr qint64 MaxSessionSize = 256 * 1024 * 1024; ///< decompressed

    /// The browser a window class names, or null.
    static const TExternalBrowserKind *KindOf(const QString &className);
    /// The page title: the window title less the browser's suffix.
    static QString PageTitle(const TExternalBrowserKind &kind, const QString &windowTitle);

    /// The default profile folder of a profiles.ini's text, its paths relative to root; empty
    /// when it names none.
    static QString DefaultProfile(const QByteArray &profilesIni, const QString &root);
    /// The default Firefox profile folder of the user whose home is home (the usual, snap and
    /// flatpak locations, in that order); empty when none.
    static QString FirefoxProfile(const QString &home);

    /// The JSON text of a "mozLz40\0" file (magic, 32-bit little-endian size, one LZ4 block);
    /// nullopt when damaged or larger than MaxSessionSize.
    static std::optional<QByteArray> DecodeSessionFile(const QByteArray &bytes);
    /// The selected entry of the selected tab of the first session window whose selected tab
    /// has title; nullopt when none does or the JSON is damaged.
    static std::optional<TExternalPage> SelectedPage(const QByteArray &json, const QString &title);
    /// Reads, decodes and searches a session file (the three steps above).
    static std::optional<TExternalPage> SessionPage(const QString &sessionFile, const QString &title);

    /// The page of the first browser window among windows (topmost first): the address from
    /// the session file where the browser keeps one and it shows that page, else the title
    /// alone. nullopt when no window is a browser's.
    static std::optional<TExternalPage> CurrentPage(const QList<korvel::TKVWindowInfo> &windows, const QString &home);
};

} // namespace ziven
