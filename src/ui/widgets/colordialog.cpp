/*
 * Wraps Qt's colour dialog for the program's 24-bit colour values, converting through
 * korvel::KVColor and korvel::KVColorValue. It also moves the 16 custom colours, which
 * QColorDialog shares process-wide, to and from settings text. SetCustomColorsText leaves all
 * parsing to ParseCustomColors and then writes every slot, so slots not named are reset too.
 */
#include "colordialog.h"

#include "screencolor.h"

#include <app/settings.h>

#include <korvel/dialogs/kvdialog.h>

#include <QColorDialog>
#include <QStringList>


namespace ziven {

namespace {

constexpr int kCustomCount = 16;

} // namespace

std::unique_ptr<QColorDialog> TColorDialog::Create(quint32 color, QWidget *parent)
{
    auto dialog = std::make_unique<QColorDialog>(parent);
    dialog->setOption(QColorDialog::DontUseNativeDialog, true);
    // Values above 24 bits are not preset, so the dialog keeps its own initial colour.
    if (color <= 0xFFFFFF)
        dialog->setCurrentColor(korvel::KVColor(color));
    return dialog;
}

bool TColorDialog::Execute(quint32 &color, QWidget *parent)
{
    std::unique_ptr<QColorDialog> dialog = Create(color, parent);
    if (dialog->exec() != QDialog::Accepted)
        return false;
    const QColor chosen = dialog->selectedColor();
    // An invalid selection counts as cancel and leaves color unchanged.
    if (!chosen.isValid())
        return false;
    color = korvel::KVColorValue(chosen);
    return true;
}

QString TColorDialog::CustomColorsText()
{
    QStringList entries;
    for (int i = 0; i < kCustomCount; ++i) {
        const quint32 value = korvel::KVColorValue(QColorDialog::customColor(i));
        entries.append(QStringLiteral("Color%1=%2")
                           .arg(QChar(u'A' + i), QString::number(value, 16).toUpper().rightJustified(6, QLatin1Char('0'))));
    }
    return entries.join(QLatin1Char(','));
}

int TColorDialog::SetCustomColorsText(const QString &text)
{
    std::array<quint32, kCustomCount> colors;
    const int taken = ParseCustomColors(text, colors);
    for (int i = 0; i < kCustomCount; ++i)
        QColorDialog::setCustomColor(i, korvel::KVColor(colors[i]));
    return taken;
}

int TColorDialog::ParseCustomColors(const QString &text, std::array<quint32, 16> &colors)
{
    colors.fill(0xFFFFFFu);
    int taken = 0;
    for (const QString &entry : FromDelimitedText(text)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        // An '=' at index 6 means the key is exactly "color" plus one letter, so "ColorAB=…" is
        // skipped.
        if (eq != 6 || !entry.startsWith(QLatin1String("color"), Qt::CaseInsensitive))
            continue;
        const char16_t letter = entry[5].toUpper().unicode();
        if (letter < u'A' || letter > u'P')
            continue;
        const QString hex = entry.mid(eq + 1).trimmed();
        bool ok = false;
        const uint value = hex.toUInt(&ok, 16);
        // More than 8 hex digits, or a value beyond 24 bits, skips the entry. A letter named twice
        // keeps the later value and is counted twice.
        if (!ok || hex.size() > 8 || value > 0xFFFFFF)
            continue;
        colors[letter - u'A'] = value;
        ++taken;
    }
    return taken;
}

} // namespace ziven
