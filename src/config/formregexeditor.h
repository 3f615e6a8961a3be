#pragma once

#include <QDialog>
#include <QString>

class QPushButton;

namespace ziven {

class TCommandLineMemo;
class TInfoLine;

/// "Regulären Ausdruck bearbeiten": the pattern a command shown in the built-in browser uses to
/// show only part of a page. GUI thread only.
class TFormRegExEditor : public QDialog
{
    Q_OBJECT

public:
    static constexpr int MaxLength = 144;
    /// The encyclopedia article the panel's link opens.
    static const QString ArticleUrl;

    /// Shows the dialog modally with properties (trimmed); on OK properties receives the trimmed
    /// pattern and the result is true, otherwise properties stays unchanged.
    static bool Execute(QString &properties, QWidget *parent = nullptr);

    explicit TFormRegExEditor(QWidget *parent = nullptr);
    QString Pattern() const;
    void SetPattern(const QString &pattern);

    TInfoLine *cntInfo = nullptr;
    TCommandLineMemo *edtRegEx = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

public slots:
    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace ziven
