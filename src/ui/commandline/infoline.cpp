/*
 * Turns the info line's backslash mark-up into runs with equal attributes and paints them.
 * TInfoLine keeps the text, its runs and a cached layout flagged by FLaidOut. Layout splits runs
 * at line breaks into pieces with x positions, sizes the lines, places them as a block by the
 * alignment and records the link rectangles. Setters for text, border and alignment clear the
 * flag; paintEvent always lays out again. The mouse handlers hit-test the stored rectangles to
 * pick the cursor and to raise LinkClicked or Clicked.
 */
#include "infoline.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

namespace ziven {

namespace {

QColor ColorFromBgr(quint32 value)
{
    // The lowest byte is red: 0x0000FF gives (255, 0, 0), 0xFF0000 gives blue.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

} // namespace

// text   := { run | code }
// code   := "\" ( "*" | "~" | "/" | "_" | "=" | "+" | "-" | "^" )
//         | "\$" hex "\$" | "\#" digits "\#" | "\v" [ "-" ] digits "\v"
QList<TInfoRun> ParseInfoMarkup(const QString &text)
{
    QList<TInfoRun> runs;
    TInfoRun current;
    int links = 0;
    // Stores the run only when it has text, then clears the text but keeps the attributes. X goes
    // back to -1 only after a stored run, so a position code applies to the next text.
    auto flush = [&] {
        if (!current.Text.isEmpty()) {
            runs.append(current);
            current.X = -1;
        }
        current.Text.clear();
    };
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // A backslash as the last character is plain text.
        if (c != u'\\' || i + 1 >= n) {
            current.Text += c;
            continue;
        }
        const QChar code = text.at(i + 1);
        switch (code.unicode()) {
        case u'*': flush(); current.Bold = !current.Bold; ++i; continue;
        case u'/': flush(); current.Italic = !current.Italic; ++i; continue;
        case u'_': flush(); current.Underline = !current.Underline; ++i; continue;
        case u'=': flush(); current.StrikeOut = !current.StrikeOut; ++i; continue;
        case u'^': flush(); current.Superscript = !current.Superscript; ++i; continue;
        case u'+': flush(); ++current.SizeDelta; ++i; continue;
        case u'-': flush(); --current.SizeDelta; ++i; continue;
        case u'~':
            flush();
            // Links are numbered in the order they open: the first \~ opens link 0, the second
            // closes it, the third opens link 1.
            current.Link = current.Link < 0 ? links++ : -1;
            ++i;
            continue;
        case u'$':
        case u'#':
        case u'v': {
            const QString closing = QStringLiteral("\\") + code;
            // The search starts after the opening pair. For "\$FF\$" the value is "FF"; for "\$\$"
            // it is empty, fails to convert and the code stays text.
            const qsizetype end = text.indexOf(closing, i + 2);
            if (end < 0)
                break;
            const QString value = text.mid(i + 2, end - i - 2).trimmed();
            bool ok = false;
            if (code == u'$') {
                const quint32 color = value.toUInt(&ok, 16);
                if (!ok || color > 0xFFFFFF)
                    break;
                flush();
                // The colour holds for all later runs until another colour code.
                current.Color = ColorFromBgr(color);
            } else if (code == u'v') {
                const int gap = value.toInt(&ok);
                if (!ok || gap < -1000 || gap > 1000)
                    break;
                flush();
                // A gap is a run of its own without text; it is appended directly and leaves the
                // current attributes as they are. "\v-8\v" gives Gap 8 with Rule set.
                TInfoRun space;
                space.Gap = qAbs(gap);
                space.Rule = gap < 0;
                runs.append(space);
            } else {
                const int x = value.toInt(&ok);
                if (!ok || x < 0)
                    break;
                flush();
                current.X = x;
            }
            // i lands on the closing backslash, and the loop's ++i steps past the code character
            // after it.
            i = end + 1;
            continue;
        }
        default:
            break;
        }
        // Only the backslash is added here; the code character is read as ordinary text on the
        // next pass.
        current.Text += c; // not a code: the backslash stays text
    }
    flush();
    return runs;
}

TInfoLine::TInfoLine(QWidget *parent) : QWidget(parent)
{
    setMouseTracking(true);
    setAutoFillBackground(false);
}

void TInfoLine::SetText(const QString &text)
{
    // The same text skips parsing and repainting.
    if (text == FText)
        return;
    FText = text;
    FRuns = ParseInfoMarkup(text);
    FLaidOut = false;
    update();
}

void TInfoLine::SetColor(const QColor &color)
{
    FColor = color;
    update();
}

void TInfoLine::SetHandCursor(bool on)
{
    FHandCursor = on;
    setCursor(on ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TInfoLine::SetLinkColor(const QColor &color)
{
    FLinkColor = color;
    update();
}

QRect TInfoLine::LinkRect(int link) const
{
    // Layout is cached, hence the const_cast. A link broken over two lines yields the rectangle
    // around both pieces.
    const_cast<TInfoLine *>(this)->Layout();
    QRect area;
    for (const auto &[number, rect] : FLinkRects)
        if (number == link)
            area = area.united(rect);
    return area;
}

namespace {

QFont RunFont(const QFont &base, const TInfoRun &run)
{
    QFont font = base;
    font.setBold(run.Bold);
    font.setItalic(run.Italic);
    font.setUnderline(run.Underline || run.Link >= 0);
    font.setStrikeOut(run.StrikeOut);
    // pointSizeF() is -1 for a font sized in pixels; QFontInfo gives its real size. Base 10 with
    // delta +2 and superscript gives 12 × 0.7 = 8.4.
    qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : QFontInfo(base).pointSizeF();
    size = qMax<qreal>(1, size + run.SizeDelta);
    if (run.Superscript)
        size = qMax<qreal>(1, size * 0.7);
    font.setPointSizeF(size);
    return font;
}

} // namespace

void TInfoLine::SetPanelBorder(const QColor &color)
{
    FPanelBorder = color;
    FLaidOut = false;
    update();
}

int TInfoLine::LineCount() const
{
    const_cast<TInfoLine *>(this)->Layout();
    return FLineCount;
}

int TInfoLine::Indent() const
{
    return FPanelBorder.isValid() ? 6 : 0;
}

int TInfoLine::Baseline(int line) const
{
    const QFontMetrics metrics(font());
    // A single, vertically centred line without gap is centred on the widget: height 20, ascent
    // 12, descent 3 gives (20 + 12 − 3) / 2 = 14.
    if (FLineCount <= 1 && FLines.value(0).Gap == 0 && (FAlignment & Qt::AlignVCenter))
        return (height() + metrics.ascent() - metrics.descent()) / 2;
    return FLines.at(line).Top + metrics.ascent();
}

void TInfoLine::SetAlignment(Qt::Alignment alignment)
{
    FAlignment = alignment;
    FLaidOut = false;
    update();
}

int TInfoLine::ContentHeight() const
{
    const_cast<TInfoLine *>(this)->Layout();
    int total = 2 * Indent();
    for (const TLine &line : FLines)
        total += line.Height;
    return total;
}

void TInfoLine::Layout()
{
    if (FLaidOut)
        return;
    FLinkRects.clear();
    FPieces.clear();
    // An empty text still has one line of base height.
    FLines = {TLine()};
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    int x = Indent();
    for (int r = 0; r < FRuns.size(); ++r) {
        const TInfoRun &run = FRuns.at(r);
        // Gaps add to the current line instead of starting one.
        if (run.Gap > 0 || run.Rule) {
            FLines.last().Gap += run.Gap;
            FLines.last().Rule = FLines.last().Rule || run.Rule;
            continue;
        }
        // A position code counts from the indent and may move left of the previous run.
        if (run.X >= 0)
            x = Indent() + run.X;
        const QFontMetrics metrics(RunFont(font(), run));
        const QStringList parts = run.Text.split(lineBreak);
        for (int p = 0; p < parts.size(); ++p) {
            if (p > 0) {
                FLines.append(TLine());
                x = Indent();
            }
            if (parts.at(p).isEmpty())
                continue;
            FPieces.append({r, parts.at(p), x, int(FLines.size() - 1)});
            x += metrics.horizontalAdvance(parts.at(p));
            FLines.last().HasText = true;
            // The line width, from the indent to the end of its last piece, is used for horizontal
            // centring.
            FLines.last().Width = x - Indent();
        }
    }
    FLineCount = int(FLines.size());
    const QFontMetrics base(font());
    int total = 0;
    for (TLine &line : FLines) {
        // A line with text, or one with neither text nor gap, gets one base line spacing; a line
        // with only a gap is as high as the gap. Larger runs do not make a line taller.
        line.Height = (line.HasText || line.Gap == 0 ? base.lineSpacing() : 0) + line.Gap;
        total += line.Height;
    }
    // The centred block starts above the top when it is taller than the widget.
    int top = (FAlignment & Qt::AlignTop) ? Indent() : (height() - total) / 2;
    for (TLine &line : FLines) {
        line.Top = top;
        top += line.Height;
    }
    if (FAlignment & Qt::AlignHCenter) {
        for (TPiece &piece : FPieces)
            piece.X += qMax(0, (width() - 2 * Indent() - FLines.at(piece.Line).Width) / 2);
    }
    for (const TPiece &piece : std::as_const(FPieces)) {
        const TInfoRun &run = FRuns.at(piece.Run);
        if (run.Link < 0)
            continue;
        const int width = QFontMetrics(RunFont(font(), run)).horizontalAdvance(piece.Text);
        // For a single centred line the link's hit area covers the full height.
        const QRect area = FLineCount <= 1 && (FAlignment & Qt::AlignVCenter)
            ? QRect(piece.X, 0, width, height())
            : QRect(piece.X, Baseline(piece.Line) - base.ascent(), width, base.lineSpacing());
        FLinkRects.append({run.Link, area});
    }
    FLaidOut = true;
}

void TInfoLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (FPanelBorder.isValid()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, FColor.lighter(104));
        gradient.setColorAt(1, FColor);
        painter.setBrush(gradient);
        painter.setPen(FPanelBorder);
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
        painter.setRenderHint(QPainter::Antialiasing, false);
    } else {
        painter.fillRect(rect(), FColor);
    }
    // Size and font can change without a setter, so each paint lays out again.
    FLaidOut = false;
    Layout();
    const QFontMetrics baseMetrics(font());
    for (const TLine &line : std::as_const(FLines)) {
        if (!line.Rule)
            continue;
        // The rule runs through the middle of the gap, below the line's text when there is some.
        const int y = line.Top + (line.HasText ? baseMetrics.lineSpacing() : 0) + line.Gap / 2;
        painter.setPen(FPanelBorder.isValid() ? FPanelBorder : palette().color(QPalette::Mid));
        painter.drawLine(Indent(), y, width() - 1 - Indent(), y);
    }
    for (const TPiece &piece : std::as_const(FPieces)) {
        const TInfoRun &run = FRuns.at(piece.Run);
        const QFont runFont = RunFont(font(), run);
        painter.setFont(runFont);
        const QColor color = run.Link >= 0 ? FLinkColor
                             : run.Color.isValid() ? run.Color
                                                   : palette().color(QPalette::WindowText);
        painter.setPen(color);
        const int baseline = Baseline(piece.Line);
        // Superscript is raised by half the base font's ascent.
        const int y = run.Superscript ? baseline - baseMetrics.ascent() / 2 : baseline;
        painter.drawText(piece.X, y, piece.Text);
    }
}

void TInfoLine::mouseMoveEvent(QMouseEvent *event)
{
    Layout();
    bool overLink = false;
    for (const auto &entry : std::as_const(FLinkRects))
        overLink = overLink || entry.second.contains(event->position().toPoint());
    if (overLink)
        setCursor(Qt::PointingHandCursor);
    else
        setCursor(FHandCursor ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

void TInfoLine::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    Layout();
    // The first rectangle that holds the point decides the link number.
    for (const auto &[number, rect] : std::as_const(FLinkRects)) {
        if (rect.contains(event->position().toPoint())) {
            emit LinkClicked(number);
            return;
        }
    }
    emit Clicked();
}

} // namespace ziven
