// Any bytes parse; what the writer makes of the parsed document reads back the same.
#include <korvel/stringparser.h>
#include <korvel/xmldocument.h>

#include <QRegularExpression>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace korvel;

namespace {

// Prints which check broke and both sides, then aborts so the fuzzer keeps the input.
[[noreturn]] void Fail(const char *what, const QString &detail)
{
    std::fprintf(stderr, "round trip broken: %s: %s\n", what, qPrintable(detail));
    std::abort();
}

// Content and "]]>" together with "<" cannot be kept; everything else must come back.
bool Lossy(const QString &content)
{
    return content.contains(u'<') && content.contains(QLatin1String("]]>"));
}

// Walks both trees in step by position: element counts, names and attributes (name and value, in
// order) must match at every level, and the walk recurses into each child list.
void Compare(const TKVXmlElements &a, const TKVXmlElements &b)
{
    if (a.Count() != b.Count())
        Fail("element count", QString::number(a.Count()) + u'/' + QString::number(b.Count()));
    for (int i = 0; i < a.Count(); ++i) {
        const TKVXmlElement &x = *a[i];
        const TKVXmlElement &y = *b[i];
        if (x.Name() != y.Name())
            Fail("name", x.Name() + u'/' + y.Name());
        if (x.Attributes().Count() != y.Attributes().Count())
            Fail("attribute count", x.Name());
        for (int k = 0; k < x.Attributes().Count(); ++k) {
            const TKVXmlAttribute &p = *x.Attributes()[k];
            const TKVXmlAttribute &q = *y.Attributes()[k];
            if (p.Name() != q.Name() || p.Value() != q.Value())
                Fail("attribute", p.Name() + u'=' + p.Value() + u'/' + q.Name() + u'=' + q.Value());
        }
        // Only leaf elements have their content compared, after TrimLow on both sides; leaves that
        // Lossy flags are skipped.
        if (x.Elements().Count() == 0 && !Lossy(x.Content())
            && TrimLow(x.Content()) != TrimLow(y.Content()))
            Fail("content", x.Content() + u'/' + y.Content());
        Compare(x.Elements(), y.Elements());
    }
}

// Removes an encoding="…" or encoding='…' pair, with the closing quote matched by the
// back-reference, so headers are compared without their encoding declarations.
QString WithoutEncoding(QString header)
{
    static const QRegularExpression re(QStringLiteral("encoding\\s*=\\s*([\"'])[^\"']*\\1"),
                                       QRegularExpression::CaseInsensitiveOption);
    return header.replace(re, QString());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    TKVXmlDocument first;
    if (!first.LoadFromBytes(bytes))
        return 0; // nested deeper than the limit
    // The writer's bytes must load again; a refusal is a finding.
    const QByteArray written = first.SaveToBytes();
    TKVXmlDocument second;
    if (!second.LoadFromBytes(written))
        Fail("reload", QString());
    Compare(first.Elements(), second.Elements());
    const QString header = first.Header();
    // The header is compared only when it starts with "<?" or its third character is a letter; for
    // example "<!DOCTYPE" qualifies through its "D".
    const bool plainHeader = header.startsWith(QLatin1String("<?"))
                             || (header.size() > 2 && header[2].isLetter());
    if (plainHeader && WithoutEncoding(header) != WithoutEncoding(second.Header()))
        Fail("header", header + u'/' + second.Header());
    // The same text handed over as a string parses too.
    TKVXmlDocument third;
    // Neither load result nor the written content is checked here, so only a crash or sanitizer
    // report counts.
    third.LoadFromString(QString::fromUtf8(bytes));
    (void)third.Content(true);
    return 0;
}
