/*
 * Installs German translations for Qt and the editor component from one folder, keeping each
 * translator that both loads and installs.
 */
#include "qttranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace ziven {

bool InstallQtTranslations(const QString &folder)
{
    // An empty folder means Qt's own translations folder.
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    bool qtLoaded = false;
    for (const char *name : {"qtbase_de", "qscintilla_de"}) {
        // Owned by the application, which keeps it for its whole life.
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(QString::fromLatin1(name), dir) && QCoreApplication::installTranslator(translator))
            qtLoaded = qtLoaded || qstrcmp(name, "qtbase_de") == 0;
        else
            delete translator;
    }
    return qtLoaded;
}

} // namespace ziven
