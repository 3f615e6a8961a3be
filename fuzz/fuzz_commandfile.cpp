// Loads arbitrary bytes as a command file, filters the result and checks that what the program
// writes reads back stably. Any crash, sanitizer report or escaping exception is a finding.

#include <commands/commandlist.h>

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size > 1 << 16)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    ziven::TCommandList list;
    list.LoadFromBytes(bytes);

    // A filter taken from the input, so the stages see the texts they search.
    const QString filter = list.IsEmpty() ? QString() : list[0].Description.left(3);
    ziven::TCommandList matches;
    (void)list.CreateFilter(filter, matches);
    (void)list.FindByShortCut(filter);

    // One save normalises what a hand-edited file may hold (quotes, trimmed texts); from there a
    // save and load must give the same list again.
    ziven::TCommandList once;
    once.LoadFromBytes(list.SaveToBytes());
    ziven::TCommandList twice;
    twice.LoadFromBytes(once.SaveToBytes());
    if (once.Items() != twice.Items())
        std::abort();
    return 0;
}
