#pragma once

#include <Qsci/qscilexercustom.h>

namespace ziven {

/// Plain text with its web and mail addresses shown as links (bold, blue, clickable).
class TLinkHighlighter : public QsciLexerCustom
{
    Q_OBJECT

public:
    enum TStyle : int { stDefault = 0, stLink = 1 };

    explicit TLinkHighlighter(QObject *parent = nullptr);

    const char *language() const override;
    QString description(int style) const override;
    QColor defaultColor(int style) const override;
    QFont defaultFont(int style) const override;
    QColor defaultPaper(int style) const override;
    void styleText(int start, int end) override;

    /// Sets the font of every style (links keep their bold weight).
    void SetBaseFont(const QFont &font);
    /// The link under a byte position of the editor's text, or empty.
    QString LinkAt(int position) const;

private:
    QFont FBaseFont;
};

} // namespace ziven
