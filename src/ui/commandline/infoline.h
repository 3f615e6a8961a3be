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

    bool operator==(const TInfoRun &) const = default;
};

/// Splits an info-line text into runs. Codes are a backslash and one character:
///   \*  bold          \~  link (numbered from 0)   \/ \_ \=  italic, underline, strike-out
///   \+ \-  one point larger, smaller               \^  superscript
///   \$hex\$  text colour, blue-green-red byte order ("\$0\$" is black)
///   \#n\#    continue at x = n pixels
/// There is no escape: a backslash before any other character is shown as it stands, and so is
/// a colour or position code that is never closed.
QList<TInfoRun> ParseInfoMarkup(const QString &text);

/// The command line's info line: paints the runs of its mark-up text; links are underlined in
/// the link colour and clicking one raises LinkClicked with its number, a click elsewhere
/// raises Clicked.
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

signals:
    void LinkClicked(int link);
    void Clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    /// Lays the runs out with the current font; fills FLinkRects.
    void Layout();

    QString FText;
    QList<TInfoRun> FRuns;
    QColor FColor = Qt::white;
    QColor FLinkColor = QColor(0, 0, 128);
    QList<QPair<int, QRect>> FLinkRects;
    bool FLaidOut = false;
    bool FHandCursor = false;
};

} // namespace ziven
