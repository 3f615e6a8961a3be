#pragma once

#include <QColor>
#include <QList>
#include <QRect>
#include <QString>
#include <QWidget>

namespace ziven {

/// One piece of an info-line text with the same attributes.
struct TInfoRun
{
    QString Text;
    int X = -1;        ///< draw from this x position (pixels); -1 continues after the last run
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
    bool Superscript = false;
    int SizeDelta = 0; ///< points added to the base font size
    int Link = -1;     ///< number of the link this run belongs to, -1 for none
    QColor Color;      ///< invalid: the widget's text colour
    int Gap = 0;       ///< a run without text: this many pixels of vertical space on its line
    bool Rule = false; ///< the gap has a horizontal line across its middle

    bool operator==(const TInfoRun &) const = default;
};

/// Splits an info-line text into runs. Codes are a backslash and one character:
///   \*  bold          \~  link (numbered from 0)   \/ \_ \=  italic, underline, strike-out
///   \+ \-  one point larger, smaller               \^  superscript
///   \$hex\$  text colour, blue-green-red byte order ("\$0\$" is black)
///   \#n\#    continue at x = n pixels
///   \vn\v    n pixels of vertical space ("-n": with a horizontal line across its middle)
/// There is no escape: a backslash before any other character is shown as it stands, and so is
/// a colour or position code that is never closed.
QList<TInfoRun> ParseInfoMarkup(const QString &text);

/// The command line's info line: paints the runs of its mark-up text; links are underlined in
/// the link colour and clicking one raises LinkClicked with its number, a click elsewhere
/// raises Clicked. A line break in the text (CR LF, CR or LF) starts a new line; the lines are
/// placed as a block by Alignment() (left and vertically centred by default). A line holding
/// only gaps is as high as its gaps.
class TInfoLine : public QWidget
{
    Q_OBJECT

public:
    explicit TInfoLine(QWidget *parent = nullptr);

    QString Text() const { return FText; }
    void SetText(const QString &text);
    const QList<TInfoRun> &Runs() const { return FRuns; }

    QColor Color() const { return FColor; }
    void SetColor(const QColor &color);
    QColor LinkColor() const { return FLinkColor; }
    void SetLinkColor(const QColor &color);

    /// The whole line shows a hand cursor (a click on it runs the single match).
    bool HandCursor() const { return FHandCursor; }
    void SetHandCursor(bool on);

    /// The area of link n as last painted (empty when not shown).
    QRect LinkRect(int link) const;

    /// Draws the line as an information panel: rounded corners, a gradient ending in Color() and
    /// a border of this colour; an invalid colour (the default) fills the plain rectangle.
    void SetPanelBorder(const QColor &color);
    /// The number of lines the text takes.
    int LineCount() const;
    /// Horizontal: AlignLeft or AlignHCenter (each line centred); vertical: AlignVCenter or AlignTop.
    Qt::Alignment Alignment() const { return FAlignment; }
    void SetAlignment(Qt::Alignment alignment);
    /// The height the lines take, margins included.
    int ContentHeight() const;

signals:
    void LinkClicked(int link);
    void Clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    /// A part of a run on one line, where it is drawn.
    struct TPiece
    {
        int Run = 0;
        QString Text;
        int X = 0;
        int Line = 0;
    };

    /// A laid-out line: where it starts, how high it is, and its gaps.
    struct TLine
    {
        int Top = 0;
        int Height = 0;
        int Width = 0;
        int Gap = 0;
        bool Rule = false;
        bool HasText = false;
    };

    /// Lays the runs out with the current font; fills FPieces, FLines and FLinkRects.
    void Layout();
    int Baseline(int line) const;
    int Indent() const;

    QString FText;
    QList<TInfoRun> FRuns;
    QColor FColor = Qt::white;
    QColor FLinkColor = QColor(0, 0, 128);
    QList<QPair<int, QRect>> FLinkRects;
    QList<TPiece> FPieces;
    QList<TLine> FLines;
    int FLineCount = 1;
    Qt::Alignment FAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QColor FPanelBorder;
    bool FLaidOut = false;
    bool FHandCursor = false;
};

} // namespace ziven
