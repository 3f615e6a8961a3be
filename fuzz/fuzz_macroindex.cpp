// The macro library's index as a server sends it: its rows, and each row's panel text through
// the info line's mark-up, its link and the name rule.

#include <config/macrolibrary.h>
#include <ui/commandline/infoline.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const ziven::TMacroLibEntry &entry : ziven::TMacroLibrary::ParseIndex(bytes)) {
        for (const ziven::TInfoRun &run : ziven::ParseInfoMarkup(ziven::TMacroLibrary::PanelText(entry))) {
            if (run.Gap < 0 || run.Gap > 1000)
                std::abort();
        }
        const QString link = ziven::TMacroLibrary::LinkUrl(entry.Text);
        if (!link.isEmpty() && !link.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
            std::abort();
        if (ziven::TMacroLibrary::IsSafeName(entry.Caption)
            && (entry.Caption.contains(u'/') || entry.Caption == QLatin1String("..")))
            std::abort();
        ziven::TMacroLibrary::CheckTakeOver(QStringLiteral("4.0.0.1"), entry);
    }
    return 0;
}
