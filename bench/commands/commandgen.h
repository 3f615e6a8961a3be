/*
 * Builds a command list for the benchmarks from a Mersenne Twister seeded with seed, so equal
 * count and seed always give the same list. Each command gets a shortcut of 1 to 8 characters that
 * starts with a letter, a description of two to six German words, zero to three lowercase aliases
 * and one of three kinds of target. About one command in ten also gets a note.
 */
#pragma once

// Realistic command lists for the benchmarks: short shortcuts, a few aliases, German
// descriptions of several words, program paths and web addresses with placeholders.

#include <commands/commandlist.h>

#include <QString>
#include <QStringList>

#include <random>

namespace zivenbench {

inline ziven::TCommandList MakeCommands(int count, unsigned seed = 4711)
{
    static const char *const words[] = {
        "Suche", "Google", "Wetter", "Mail", "Kalender", "Notizen", "Rechner", "Terminal", "Editor",
        "Bilder", "Musik", "Video", "Karte", "Übersetzer", "Wörterbuch", "Nachrichten", "Börse",
        "Projekt", "Bericht", "Rechnung", "Server", "Datenbank", "Backup", "Drucker", "Netzwerk",
        "Firma", "Kunde", "Archiv", "Protokoll", "Aufgaben", "Entwicklung", "Handbuch", "öffnen",
        "starten", "anzeigen", "bearbeiten", "suchen", "im", "der", "die", "das", "für", "mit"};
    constexpr int wordCount = int(sizeof(words) / sizeof(words[0]));
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::mt19937 random(seed);
    // pick(n) gives 0 to n-1. Every later value depends on the order of pick calls, so adding or
    // moving a call changes every list generated after it.
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };

    ziven::TCommandList list;
    for (int i = 0; i < count; ++i) {
        ziven::TCommandItem item;
        const int length = 1 + pick(6) + (pick(4) == 0 ? pick(3) : 0);
        for (int c = 0; c < length; ++c)
            item.ShortCut += QLatin1Char(letters[pick(c == 0 ? 26 : 36)]);
        QStringList description;
        for (int w = 2 + pick(5); w > 0; --w)
            description += QString::fromUtf8(words[pick(wordCount)]);
        item.Description = description.join(u' ');
        QStringList aliases;
        for (int a = pick(4); a > 0; --a)
            aliases += QString::fromUtf8(words[pick(wordCount)]).toLower();
        item.Aliases = aliases.join(QStringLiteral(", "));
        switch (pick(3)) {
        case 0:
            item.Execute = QStringLiteral("https://www.example%1.org/search?q=\"{1}\"").arg(pick(1000));
            break;
        case 1:
            item.Execute = QStringLiteral("/usr/bin/tool%1 --open {1}").arg(pick(1000));
            break;
        default:
            // A document path built from the description's first word and the index i, e.g.
            // /home/user/Dokumente/Suche/bericht12.pdf, so targets of this kind differ between
            // items.
            item.Execute = QStringLiteral("/home/user/Dokumente/%1/bericht%2.pdf").arg(description.first()).arg(i);
            break;
        }
        if (pick(10) == 0)
            item.Notes = QStringLiteral("Notiz zu %1: ").arg(item.ShortCut) + item.Description;
        list.Add(item);
    }
    return list;
}

} // namespace zivenbench
