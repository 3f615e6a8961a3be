// Loads one large text into a window on the display and reports, on one line:
//   first_paint_ms  from the load request to the first paint of the editor showing text
//   max_gap_ms      the largest gap between the ticks of a 10 ms GUI-thread timer meanwhile
//   vmhwm_kb        the process's peak resident memory
// Modes: "editor" (the text editor's load) or "baseline" (a bare editor control given the file
// with SCI_SETTEXT, undo off). "generate FILE [oneline]" writes the 50 MB test text.
// Run through run.sh: a fresh process per measurement.

#include <tools/texteditor/formtexteditor.h>

#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <cstdio>

namespace {

long PeakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

int Generate(const QString &fileName, bool oneLine)
{
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    const QByteArray words[] = {"Grüße", "aus", "Köln", "über", "die", "Straße", "Äpfel", "und", "Öl", "zählen"};
    QByteArray line;
    for (int i = 0; i < 1000000; ++i) {
        line.clear();
        line += QByteArray::number(i);
        for (int w = 0; line.size() < 48; ++w)
            line += ' ' + words[(i + w) % 10];
        line += oneLine ? " " : "\n";
        file.write(line);
    }
    return 0;
}

// Reports the first paint of a viewport that shows text.
class TPaintWatch : public QObject
{
public:
    TPaintWatch(QsciScintilla *editor, QElapsedTimer &clock) : FEditor(editor), FClock(clock)
    {
        editor->viewport()->installEventFilter(this);
    }
    qint64 FirstPaint = -1;

    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && FirstPaint < 0 && FEditor->length() > 0) {
            FirstPaint = FClock.elapsed();
            QTimer::singleShot(0, qApp, &QApplication::quit);
        }
        return false;
    }

private:
    QsciScintilla *FEditor;
    QElapsedTimer &FClock;
};

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && qstrcmp(argv[1], "generate") == 0)
        return Generate(QString::fromLocal8Bit(argv[2]), argc > 3 && qstrcmp(argv[3], "oneline") == 0);
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s editor|baseline FILE | generate FILE [oneline]\n", argv[0]);
        return 2;
    }
    const bool baseline = qstrcmp(argv[1], "baseline") == 0;
    const QString fileName = QString::fromLocal8Bit(argv[2]);

    std::unique_ptr<ziven::TFormTextEditor> form;
    std::unique_ptr<QsciScintilla> bare;
    QsciScintilla *editor = nullptr;
    if (baseline) {
        bare = std::make_unique<QsciScintilla>();
        bare->setUtf8(true);
        bare->resize(800, 600);
        bare->show();
        editor = bare.get();
    } else {
        form = std::make_unique<ziven::TFormTextEditor>();
        form->resize(800, 600);
        form->show();
        editor = form->Editor();
    }
    if (!QTest::qWaitForWindowExposed(editor->window()))
        return 1;

    QElapsedTimer clock;
    TPaintWatch watch(editor, clock);
    qint64 lastTick = 0;
    qint64 maxGap = 0;
    QTimer ticker;
    ticker.setInterval(10);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        maxGap = std::max(maxGap, now - lastTick);
        lastTick = now;
    });
    QTimer::singleShot(0, [&] {
        clock.start();
        ticker.start();
        if (baseline) {
            QFile file(fileName);
            file.open(QIODevice::ReadOnly);
            const QByteArray bytes = file.readAll();
            editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0UL);
            editor->SendScintilla(QsciScintillaBase::SCI_SETTEXT, 0UL, bytes.constData());
        } else {
            form->LoadFile(fileName);
        }
    });
    QTimer::singleShot(120000, &app, &QApplication::quit);
    app.exec();
    maxGap = std::max(maxGap, clock.elapsed() - lastTick);
    std::printf("first_paint_ms=%lld max_gap_ms=%lld vmhwm_kb=%ld\n", static_cast<long long>(watch.FirstPaint),
                static_cast<long long>(maxGap), PeakMemoryKb());
    form.reset();
    return watch.FirstPaint < 0 ? 1 : 0;
}
