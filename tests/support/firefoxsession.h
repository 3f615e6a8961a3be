#pragma once

// A Firefox profile as the browser leaves it: profiles.ini and a session file compressed with
// liblz4 ("mozLz40\0", 32-bit little-endian size, one LZ4 block).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <lz4.h>

namespace zvtest {

/// One session window: its tabs, each a list of (url, title) entries with its 1-based index.
struct TSessionTab
{
    QList<QPair<QString, QString>> Entries;
    int Index = 1;
};

struct TSessionWindow
{
    QList<TSessionTab> Tabs;
    int Selected = 1;
};

inline QByteArray SessionJson(const QList<TSessionWindow> &windows)
{
    QJsonArray windowArray;
    for (const TSessionWindow &window : windows) {
        QJsonArray tabs;
        for (const TSessionTab &tab : window.Tabs) {
            QJsonArray entries;
            for (const auto &entry : tab.Entries)
                entries.append(QJsonObject{{QStringLiteral("url"), entry.first}, {QStringLiteral("title"), entry.second},
                                           {QStringLiteral("charset"), QStringLiteral("UTF-8")}});
            tabs.append(QJsonObject{{QStringLiteral("entries"), entries}, {QStringLiteral("index"), tab.Index},
                                    {QStringLiteral("lastAccessed"), 1700000000000.0}});
        }
        windowArray.append(QJsonObject{{QStringLiteral("tabs"), tabs}, {QStringLiteral("selected"), window.Selected}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), QJsonArray{QStringLiteral("sessionrestore"), 1}},
                                     {QStringLiteral("windows"), windowArray}})
        .toJson(QJsonDocument::Compact);
}

/// The file's bytes: magic, size (sizeField when >= 0, else the text's), the compressed block.
inline QByteArray CompressSession(const QByteArray &json, qint64 sizeField = -1)
{
    QByteArray block(LZ4_compressBound(int(json.size())), Qt::Uninitialized);
    block.resize(LZ4_compress_default(json.constData(), block.data(), int(json.size()), int(block.size())));
    const quint32 size = quint32(sizeField >= 0 ? sizeField : json.size());
    QByteArray bytes("mozLz40", 8);
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((size >> shift) & 0xff));
    return bytes + block;
}

/// Writes ~/.mozilla/firefox with an [Install] default profile holding session (nothing when
/// empty); returns the profile folder.
inline QString WriteFirefoxProfile(const QString &home, const QByteArray &session)
{
    const QString root = home + QStringLiteral("/.mozilla/firefox");
    const QString profile = root + QStringLiteral("/abcd1234.default-release");
    QDir().mkpath(profile + QStringLiteral("/sessionstore-backups"));
    QFile ini(root + QStringLiteral("/profiles.ini"));
    if (ini.open(QIODevice::WriteOnly))
        ini.write("[Profile0]\nName=default\nIsRelative=1\nPath=zzzz.default\nDefault=1\n\n"
                  "[Profile1]\nName=default-release\nIsRelative=1\nPath=abcd1234.default-release\n\n"
                  "[General]\nStartWithLastProfile=1\nVersion=2\n\n"
                  "[Install4F96D1932A9F858E]\nDefault=abcd1234.default-release\nLocked=1\n");
    QFile file(profile + QStringLiteral("/sessionstore-backups/recovery.jsonlz4"));
    if (!session.isEmpty() && file.open(QIODevice::WriteOnly))
        file.write(session);
    return profile;
}

} // namespace zvtest
