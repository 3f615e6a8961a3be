/*
 * Runs one output window for program text, reached through static functions that share the
 * FInstance pointer. Ensure creates and shows the window on demand, Output appends text, Title and
 * Running label and recolor the title bar, and Free hides the window and schedules its deletion.
 * Closing or freeing clears FInstance first, so the next call builds a fresh window instead of
 * writing into one being destroyed. Colors are passed as blue-green-red integers.
 */
#include "formcapturebox.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QToolBar>
#include <QVBoxLayout>

namespace ziven {

QPointer<TFormCaptureBox> TFormCaptureBox::FInstance;

namespace {

QColor FromBgr(unsigned c)
{
    // The low byte is red: 0x0000FF gives pure red and 0xFF0000 pure blue. TitleColor packs colors
    // the same way.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

} // namespace

TFormCaptureBox::TFormCaptureBox()
    : QMainWindow(nullptr)
{
    // Closing destroys the window, which is why closeEvent clears the static pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Ausgabefenster"));
    resize(640, 400);

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlTitle = new QLabel(central);
    QFont bold = pnlTitle->font();
    bold.setBold(true);
    pnlTitle->setFont(bold);
    pnlTitle->setAutoFillBackground(true);
    pnlTitle->setContentsMargins(6, 4, 6, 4);
    pnlTitle->setTextFormat(Qt::PlainText);
    layout->addWidget(pnlTitle);

    mmoOutput = new QPlainTextEdit(central);
    mmoOutput->setReadOnly(true);
    mmoOutput->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    QPalette pal = mmoOutput->palette();
    pal.setColor(QPalette::Text, Qt::black);
    mmoOutput->setPalette(pal);
    layout->addWidget(mmoOutput);
    setCentralWidget(central);

    auto *toolBar = addToolBar(QStringLiteral("Ausgabefenster"));
    toolBar->setMovable(false);
    toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    xctFileClose = toolBar->addAction(QStringLiteral("Schließen"));
    xctFileClose->setShortcut(QKeySequence(Qt::Key_Escape));
    xctFileClose->setToolTip(QStringLiteral("Ausgabefenster schließen<br><b>(Esc)</b>"));
    connect(xctFileClose, &QAction::triggered, this, [this] { close(); });
    xctViewWordWrap = toolBar->addAction(QStringLiteral("Zeilen umbrechen"));
    xctViewWordWrap->setCheckable(true);
    // The action is checked before the toggled connection exists, so the explicit SetWordWrap call
    // below sets the wrap mode.
    xctViewWordWrap->setChecked(true);
    xctViewWordWrap->setToolTip(QStringLiteral("Zeilen in der Breite umbrechen"));
    connect(xctViewWordWrap, &QAction::toggled, this, [this](bool on) { SetWordWrap(on); });

    SetWordWrap(true);
    SetTitleColor(kColorRunning);
}

TFormCaptureBox *TFormCaptureBox::Ensure()
{
    if (!FInstance)
        FInstance = new TFormCaptureBox;
    if (!FInstance->isVisible())
        FInstance->show();
    return FInstance.data();
}

TFormCaptureBox *TFormCaptureBox::Instance()
{
    return FInstance.data();
}

TFormCaptureBox *TFormCaptureBox::Output(const QString &text)
{
    TFormCaptureBox *form = Ensure();
    form->pnlTitle->setVisible(!form->pnlTitle->text().isEmpty());
    // Pieces arrive as the program writes them and each becomes a line of its own; the line end
    // that closes a piece would otherwise add an empty line after every one of them.
    QString piece = text;
    // For example, "a\r\nb\n" becomes "a\nb\n", loses its final line end, and is appended as the
    // lines "a" and "b". Only one line end is dropped, so "x\n\n" still leaves an empty line. A
    // lone \r becomes a line break.
    piece.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (piece.endsWith(QLatin1Char('\n')) || piece.endsWith(QLatin1Char('\r')))
        piece.chop(1);
    piece.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    form->mmoOutput->appendPlainText(piece);
    return form;
}

TFormCaptureBox *TFormCaptureBox::Title(const QString &title)
{
    // Setting a title also marks the window as running.
    TFormCaptureBox *form = Running(true);
    form->pnlTitle->setText(title);
    form->pnlTitle->setVisible(!title.isEmpty());
    return form;
}

TFormCaptureBox *TFormCaptureBox::Running(bool value)
{
    TFormCaptureBox *form = Ensure();
    form->SetTitleColor(value ? kColorRunning : kColorFinished);
    return form;
}

bool TFormCaptureBox::Free()
{
    if (!FInstance)
        return false;
    TFormCaptureBox *form = FInstance.data();
    // The pointer is cleared before the deferred delete, so output arriving in the meantime goes
    // to a new window. The result is false when there was no window.
    FInstance.clear();
    form->hide();
    form->deleteLater();
    return true;
}

void TFormCaptureBox::closeEvent(QCloseEvent *event)
{
    // The window is destroyed once the close is handled; output arriving before that already
    // belongs to a fresh window.
    if (FInstance == this)
        FInstance.clear();
    QMainWindow::closeEvent(event);
}

unsigned TFormCaptureBox::TitleColor() const
{
    const QColor c = pnlTitle->palette().color(QPalette::Window);
    // Packs the title background back into the blue-green-red form that SetTitleColor takes.
    return unsigned(c.red()) | (unsigned(c.green()) << 8) | (unsigned(c.blue()) << 16);
}

void TFormCaptureBox::SetTitleColor(unsigned color)
{
    QPalette pal = pnlTitle->palette();
    pal.setColor(QPalette::Window, FromBgr(color));
    pal.setColor(QPalette::WindowText, Qt::white);
    pnlTitle->setPalette(pal);
}

void TFormCaptureBox::SetWordWrap(bool on)
{
    mmoOutput->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    mmoOutput->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The vertical bar always shows; the horizontal one shows only when lines are not wrapped.
    mmoOutput->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
}

} // namespace ziven
