#pragma once

#include <QString>

#include <array>
#include <memory>

class QColorDialog;
class QWidget;

namespace ziven {

/// The program's colour dialog: Qt's own colour dialog (never the desktop's, which lacks custom
/// colours or screen picking on some desktops), preset with a colour value and answering in
/// colour values (blue-green-red byte order). Its 16 custom colours are shared by the whole
/// program and stored as the settings' delimited text "ColorA=BBGGRR,ColorB=…,…,ColorP=…".
class TColorDialog
{
public:
    /// Shows the dialog preset with color (nothing preset for the no-colour value or a value
    /// beyond 24 bits). On OK color receives the chosen colour and the result is true; on cancel
    /// color stays unchanged. The caller saves the settings so that custom colours persist.
    static bool Execute(quint32 &color, QWidget *parent = nullptr);

    /// The dialog Execute shows, not yet shown; the caller owns it.
    static std::unique_ptr<QColorDialog> Create(quint32 color, QWidget *parent = nullptr);

    /// The custom colours as delimited text: 16 entries "ColorA=BBGGRR" … "ColorP=BBGGRR".
    static QString CustomColorsText();

    /// Replaces the custom colours by the delimited text: entries separated by "," (or blanks),
    /// quoted with '"' when needed; "ColorX=hex" with X from A to P (either case) and a colour
    /// value of up to 6 hexadecimal digits. Colours not named, and entries that are not such a
    /// pair, become white. Returns how many entries were taken.
    static int SetCustomColorsText(const QString &text);

    /// The parsing half of SetCustomColorsText: fills all 16 colours (white where not named)
    /// and returns how many entries were taken. Touches no dialog.
    static int ParseCustomColors(const QString &text, std::array<quint32, 16> &colors);
};

} // namespace ziven
