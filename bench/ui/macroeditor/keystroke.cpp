// Keystroke to highlight: a key sent to the editor until the visible lines are styled and
// repainted, on a generated 10,000-line macro. Three editors in one process: the macro editor's
// window, a bare QsciScintilla with QsciLexerPascal (the floor) and a QPlainTextEdit with a
// QSyntaxHighlighter of the same rules. 200 keys per kind; median and 95th percentile in ms.
#include <app/settings.h>
#include <tools/macroeditor/formmacroeditor.h>
#include <tools/toolservices.h>

#include <Qsci/qscilexerpascal.h>
#include <Qsci/qsciscintilla.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

constexpr int KLines = 10000;
constexpr int KKeys = 200;

QString Macro()
{
    QString text;
    text.reserve(KLines * 40);
    for (int i = 1; i < KLines; ++i)
        text += QStringLiteral("  x := x + %1; // Zeile 'text' %2\n").arg(i % 97).arg(i);
    return QStringLiteral("begin\n") + text + QStringLiteral("end.");
}

// Pascal as the macros' lexer colours it: comments, strings, numbers, keywords.
class TPascalHighlighter : public QSyntaxHighlighter
{
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    // Later setFormat calls overwrite earlier ones, so the rule order decides precedence. In "//
    // Zeile 'text' 5000" the string and the number both end up grey, because the line-comment rule
    // runs after them. A brace comment overrides all of them.
    void highlightBlock(const QString &text) override
    {
        // The patterns are static, so they are compiled once for all blocks. The formats are
        // rebuilt on each call.
        static const QRegularExpression keywords(QStringLiteral("\\b(begin|end|var|if|then|else|for|to|do|procedure|function)\\b"),
                                                 QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression numbers(QStringLiteral("\\b\\d+\\b"));
        static const QRegularExpression strings(QStringLiteral("'[^']*'"));
        static const QRegularExpression lineComment(QStringLiteral("//.*$"));
        QTextCharFormat keyword, number, string, comment;
        keyword.setForeground(Qt::blue);
        keyword.setFontWeight(QFont::Bold);
        number.setForeground(Qt::red);
        string.setForeground(Qt::darkGreen);
        comment.setForeground(Qt::gray);
        auto apply = [&](const QRegularExpression &re, const QTextCharFormat &format) {
            for (auto it = re.globalMatch(text); it.hasNext();) {
                const auto m = it.next();
                setFormat(int(m.capturedStart()), int(m.capturedLength()), format);
            }
        };
        apply(keywords, keyword);
        apply(numbers, number);
        apply(strings, string);
        apply(lineComment, comment);
        // { ... } comments across lines
        int start = previousBlockState() == 1 ? 0 : int(text.indexOf(QLatin1Char('{')));
        setCurrentBlockState(0);
        while (start >= 0) {
            const int end = int(text.indexOf(QLatin1Char('}'), start));
            // With no closing brace, the rest of the line is a comment and state 1 carries into
            // the next block. "a { b" styles from column 2 to the end, so the following line "c }
            // d" styles columns 0 to 2 and resets the state to 0.
            if (end < 0) {
                setFormat(start, int(text.size()) - start, comment);
                setCurrentBlockState(1);
                break;
            }
            setFormat(start, end - start + 1, comment);
            start = int(text.indexOf(QLatin1Char('{'), end));
        }
    }
};

struct TKey
{
    const char *Name;
    int Line; // 0-based line the caret goes to first
    // The press function gets the iteration index so it can alternate between typing and erasing.
    std::function<void(QWidget *, int)> Press; // the i-th key
};

// Groups each editor's callbacks so that Measure drives all three editors in the same way.
struct TEditorUnderTest
{
    const char *Name;
    QWidget *Target;
    std::function<void(int line)> GoTo;
    std::function<void()> Settle; // until the visible lines are styled
    std::function<void()> Repaint;
    std::function<void()> Reset;
};

// The index is floor(p·n), clamped to n-1. With 200 samples, the median is sorted element 100 and
// p95 is element 190. The vector must not be empty.
double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

void Measure(TEditorUnderTest &editor, const std::vector<TKey> &keys)
{
    for (const TKey &key : keys) {
        // The reset, the caret move and the event flush all run before the timer starts, so only
        // press, settle and repaint are measured.
        editor.Reset();
        editor.GoTo(key.Line);
        QApplication::processEvents();
        std::vector<double> times;
        for (int i = 0; i < KKeys; ++i) {
            QElapsedTimer timer;
            timer.start();
            key.Press(editor.Target, i);
            editor.Settle();
            editor.Repaint();
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            // Events posted by the key are flushed after the time is read. This keeps that work
            // out of the sample while stopping it from building up into the next sample.
            QApplication::processEvents();
        }
        std::printf("%-10s %-12s median_ms=%.3f p95_ms=%.3f\n", editor.Name, key.Name, Percentile(times, 0.5), Percentile(times, 0.95));
        std::fflush(stdout);
    }
}

TEditorUnderTest Scintilla(const char *name, QsciScintilla *editor, const QString &text)
{
    TEditorUnderTest e;
    e.Name = name;
    e.Target = editor;
    e.GoTo = [editor](int line) {
        editor->setCursorPosition(line, 0);
        editor->ensureLineVisible(line);
        editor->setFocus();
    };
    e.Settle = [editor] {
        const long last = editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE)
                          + editor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN) + 1;
        const long end = editor->SendScintilla(QsciScintillaBase::SCI_GETLINEENDPOSITION, last);
        while (editor->SendScintilla(QsciScintillaBase::SCI_GETENDSTYLED) < end)
            editor->SendScintilla(QsciScintillaBase::SCI_COLOURISE, 0L, end);
    };
    e.Repaint = [editor] { editor->viewport()->repaint(); };
    // The text is captured by value, so each reset restores the full generated macro.
    e.Reset = [editor, text] { editor->setText(text); };
    return e;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    ziven::TSettings settings(dir.filePath(QStringLiteral("ziven.cfg")), QStringLiteral("4.0.0.1"));
    settings.Load();
    ziven::ToolServices().DataFolder = dir.path();
    ziven::ToolServices().Settings = &settings;
    const QString text = Macro();
    QFile file(dir.filePath(QStringLiteral("m.zvm")));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write(text.toUtf8());
    file.close();

    const int middle = KLines / 2;
    // Typed keys alternate with their removal, so each key changes the styling the same way.
    auto typeOrErase = [](QWidget *w, int i, Qt::Key key) {
        if (i % 2 == 0)
            QTest::keyClick(w, key, Qt::NoModifier);
        else
            QTest::keyClick(w, Qt::Key_Backspace);
    };
    // The caret sits at column 0 of "begin". The macro contains no "}", so a typed "{" turns every
    // following line into a comment and its removal turns them back, which restyles the whole
    // document.
    const std::vector<TKey> keys = {
        {"letter", middle, [&](QWidget *w, int i) { typeOrErase(w, i, Qt::Key_A); }},
        {"brace@1", 0, [&](QWidget *w, int i) { typeOrErase(w, i, Qt::Key_BraceLeft); }},
        {"enter", middle, [&](QWidget *w, int i) { typeOrErase(w, i, Qt::Key_Return); }},
        // In the macro editor "." also opens the completion list (Backspace filters it again).
        {"dot", middle, [&](QWidget *w, int i) { typeOrErase(w, i, Qt::Key_Period); }},
    };

    ziven::TFormMacroEditor form;
    form.resize(900, 700);
    form.LoadFile(file.fileName());
    form.show();
    // Timing starts only once the window is really exposed; otherwise the first repaints would be
    // cut short.
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    TEditorUnderTest macroEditor = Scintilla("editor", form.Editor(), text);
    // The macro editor resets by reloading its file instead of setting text directly, so its own
    // loading path prepares each run.
    macroEditor.Reset = [&] { form.LoadFile(file.fileName()); };
    Measure(macroEditor, keys);
    form.hide();

    QsciScintilla bare;
    bare.setUtf8(true);
    // The lexer is parented to the editor and is destroyed with it.
    auto *lexer = new QsciLexerPascal(&bare);
    bare.setLexer(lexer);
    bare.resize(900, 700);
    bare.show();
    if (!QTest::qWaitForWindowExposed(&bare))
        return 1;
    TEditorUnderTest floor = Scintilla("bare", &bare, text);
    Measure(floor, keys);
    bare.hide();

    QPlainTextEdit plain;
    plain.resize(900, 700);
    // The highlighter is parented to the document and lives as long as the document does.
    new TPascalHighlighter(plain.document());
    plain.show();
    if (!QTest::qWaitForWindowExposed(&plain))
        return 1;
    TEditorUnderTest rich;
    rich.Name = "plaintext";
    rich.Target = &plain;
    rich.GoTo = [&](int line) {
        QTextCursor cursor(plain.document()->findBlockByNumber(line));
        plain.setTextCursor(cursor);
        plain.ensureCursorVisible();
        plain.setFocus();
    };
    rich.Settle = [] {}; // the highlighter styles within the key's own handling
    rich.Repaint = [&] { plain.viewport()->repaint(); };
    // setPlainText makes the highlighter restyle every block again, which takes place outside the
    // timed span.
    rich.Reset = [&] { plain.setPlainText(text); };
    Measure(rich, keys);
    return 0;
}
