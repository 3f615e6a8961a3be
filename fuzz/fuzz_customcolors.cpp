// The colour dialog's custom colours as read from the settings file.

#include <ui/widgets/colordialog.h>

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    std::array<quint32, 16> colors;
    // ParseCustomColors reads into all 16 slots of colors and returns a count that is checked
    // against the text's length.
    const int taken = ziven::TColorDialog::ParseCustomColors(text, colors);
    // A count below zero or beyond the text's length aborts, and so does any colour above
    // 0xFFFFFF, which does not fit in 24 bits.
    if (taken < 0 || taken > text.size())
        std::abort();
    for (quint32 c : colors) {
        if (c > 0xFFFFFF)
            std::abort();
    }
    return 0;
}
