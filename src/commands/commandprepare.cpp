// The preparation operations of TCommandList: from a command and the typed line to a target and
// its parameter text.

#include "commandlist.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <atomic>

namespace ziven {

namespace {

std::atomic<TCommandList::TKeyStateTest> ShiftKeyTest{nullptr};

constexpr int MaxPlaceholder = 9;

QString Placeholder(int n)
{
    return QStringLiteral("{%1}").arg(n);
}

bool IsWebAddress(const QString &execute)
{
    return execute.startsWith(QLatin1String("http"), Qt::CaseInsensitive);
}

// An existing regular file with the execute bit that starts like an ELF binary or a script.
bool IsExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    if (!info.isFile() || !info.isExecutable())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(4);
    return head == "\x7F" "ELF" || head.startsWith("#!");
}

} // namespace

void TCommandList::SetShiftKeyTest(TKeyStateTest test)
{
    ShiftKeyTest.store(test);
}

TCommandItem TCommandList::PrepareCommand(const QString &execute)
{
    TCommandItem item;
    item.Execute = execute.trimmed();
    return item;
}

QStringList TCommandList::ParamTokens(const QString &typed)
{
    QStringList tokens;
    QString token;
    bool quoted = false;
    const auto flush = [&] {
        const QString trimmed = token.trimmed();
        if (!trimmed.isEmpty())
            tokens += trimmed;
        token.clear();
    };
    for (const QChar ch : typed) {
        if (ch == u'"')
            quoted = !quoted;
        else if (ch == u' ' && !quoted)
            flush();
        else
            token += ch;
    }
    flush();
    return tokens;
}

bool TCommandList::PrepareExecute(const TCommandItem &command, const QString &line, bool ignoreParams,
                                  QString &params, QString &execute)
{
    // Leading blanks would shift the positions found in the command text against the trimmed
    // target; without them both texts agree.
    qsizetype lead = 0;
    while (lead < command.Execute.size() && command.Execute[lead].isSpace())
        ++lead;
    const QString source = command.Execute.mid(lead);
    params.clear();
    execute = source;

    bool ignoreMode = ignoreParams;
    if (!ignoreMode) {
        const TKeyStateTest shiftTest = ShiftKeyTest.load();
        ignoreMode = shiftTest && shiftTest();
    }

    // A quoted target only when the text starts with the quote: a quote further on belongs to the
    // parameters (a URL with q="{1}", a program with a quoted argument) and must not be started.
    if (execute.startsWith(u'"')) {
        const qsizetype close = execute.indexOf(u'"', 1);
        if (close > 0) {
            const QString target = execute.mid(1, close - 1).trimmed();
            if (!target.isEmpty()) {
                params = execute.mid(close + 1).trimmed();
                execute = target;
            }
        }
    }

    // Placeholders are looked up in the unchanged command text, the blank before the first one
    // in the prepared target: an unquoted "program {1}" is split there after filling in.
    qsizetype splitPos = 0; // 1-based, 0 = no split
    int placeholderCount = 0;
    bool hasPlaceholders = false;
    for (int n = 1; n <= MaxPlaceholder; ++n) {
        const QString placeholder = Placeholder(n);
        if (ignoreMode) {
            execute = execute.remove(placeholder, Qt::CaseInsensitive).trimmed();
            params = params.remove(placeholder, Qt::CaseInsensitive).trimmed();
            continue;
        }
        const qsizetype index = source.indexOf(placeholder, 0, Qt::CaseInsensitive);
        if (index < 0)
            continue;
        if (!hasPlaceholders && index > 0 && index - 1 < execute.size() && execute[index - 1] == u' ')
            splitPos = index; // the 1-based position of the blank
        ++placeholderCount;
        hasPlaceholders = true;
    }

    const QString trimmedLine = line.trimmed();
    const qsizetype space = trimmedLine.indexOf(u' ');
    const QString typed = space < 0 ? QString() : trimmedLine.mid(space + 1).trimmed();

    if (!hasPlaceholders || ignoreMode) {
        params = (params + u' ' + typed).trimmed();
        return true;
    }
    if (typed.isEmpty())
        return false;

    // One pass over each text, so a typed "{2}" stays what was typed.
    const QStringList tokens = ParamTokens(typed);
    const auto fill = [&tokens](const QString &text) {
        QString out;
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == u'{' && i + 2 < text.size() && text[i + 2] == u'}' && text[i + 1] >= u'1'
                && text[i + 1] <= u'9') {
                const int n = text[i + 1].unicode() - u'0';
                if (n <= tokens.size()) {
                    out += tokens[n - 1];
                    i += 2;
                    continue;
                }
            }
            out += text[i];
        }
        return out.trimmed();
    };
    execute = fill(execute);
    params = fill(params);

    if (splitPos > 0) {
        params += execute.mid(splitPos).trimmed();
        execute = execute.left(splitPos - 1).trimmed();
    }
    return tokens.size() >= placeholderCount;
}

bool TCommandList::IsExecuteable(const QString &execute)
{
    if (IsWebAddress(execute))
        return false;
    static const char *const suffixes[] = {".exe", ".com", ".bat", ".sh", ".AppImage"};
    for (const char *suffix : suffixes) {
        if (execute.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return true;
    }
    if (IsExecutableFile(execute))
        return true;
    return !execute.isEmpty() && !execute.contains(u'/') && !execute.contains(u' ')
           && !QStandardPaths::findExecutable(execute).isEmpty();
}

bool TCommandList::IsMacro(const QString &execute)
{
    return !IsWebAddress(execute) && execute.endsWith(QLatin1String(".zvm"), Qt::CaseInsensitive)
           && !execute.contains(u'/');
}

} // namespace ziven
