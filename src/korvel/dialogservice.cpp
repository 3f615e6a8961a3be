/*
 * Keeps the registered dialog service in an atomic pointer and builds the stream copy's three
 * questions on it. Each question puts the drive name into a fixed German message and hands it to
 * the service under the shared title, so the answer is whatever ShowMessage returns.
 */
#include "dialogservice.h"

#include <atomic>

namespace korvel {

namespace {

std::atomic<IKVDialogService *> g_service{nullptr};

const QString kCopyTitle = QStringLiteral("Datei kopieren");

bool Ask(TKVDialogType type, const QString &text, const QString &drive, bool altBtns)
{
    // Without a service the question answers false, which callers read as "give up".
    IKVDialogService *service = g_service.load();
    if (!service)
        return false;
    // Only the first "%s" names the drive; a "%" inside the drive name stays literal.
    QString message = text;
    const qsizetype at = message.indexOf(QLatin1String("%s"));
    if (at >= 0)
        message.replace(at, 2, drive);
    return service->ShowMessage(type, kCopyTitle, message, altBtns);
}

} // namespace

void RegisterDialogService(IKVDialogService *service)
{
    g_service.store(service);
}

IKVDialogService *DialogService()
{
    return g_service.load();
}

bool AskInsertMedium(const QString &drive)
{
    // An error dialog has one button, so this is true only when it ended with OK.
    return Ask(dtError, QStringLiteral("Bitte legen Sie einen Datenträger in Laufwerk \"%s\" ein!"),
               drive, false);
}

bool AskWriteProtected(const QString &drive)
{
    // altBtns turns the buttons into "&Ok" and "&Schließen", so true means OK was chosen.
    return Ask(dtQuestion,
               QStringLiteral("Der Datenträger im Laufwerk \"%s\" kann nicht gelöscht werden!\r\r"
                              "Handelt es sich hierbei um eine Datenträger mit Schreibschutz, so\r"
                              "entfernen Sie diesen bitte und klicken auf \"OK\"\", um den Vorgang\r"
                              "zu wiederholen."),
               drive, true);
}

bool AskLackOfSpace(const QString &drive)
{
    return Ask(dtQuestion,
               QStringLiteral("Auf dem Datenträger \"%s\" befindet sich nicht mehr genügend Platz,\r"
                              "um die Datei vollständig abspeichern zu können!\r\r"
                              "Bitte wechseln Sie den Datenträger oder klicken auf \"Abbrechen\", \r"
                              "um den Kopiervorgang zu beenden."),
               drive, true);
}

} // namespace korvel
