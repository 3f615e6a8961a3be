#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGridLayout;
class QRadioButton;

namespace ziven {

/// "Text suchen": the search text with its history and the options of one search.
class TFormSearchText : public QDialog
{
    Q_OBJECT

public:
    explicit TFormSearchText(QWidget *parent = nullptr);

    QString SearchText() const;
    void SetSearchText(const QString &value);
    /// Joined with "-|-", most recent first.
    QString SearchTextHistory() const;
    void SetSearchTextHistory(const QString &value);
    bool SearchCaseSensitive() const;
    void SetSearchCaseSensitive(bool value);
    bool SearchWholeWords() const;
    void SetSearchWholeWords(bool value);
    bool SearchFromCursor() const;
    void SetSearchFromCursor(bool value);
    bool SearchInSelectionOnly() const;
    void SetSearchInSelectionOnly(bool value);
    bool SearchRegularExpression() const;
    void SetSearchRegularExpression(bool value);
    bool SearchBackwards() const;
    void SetSearchBackwards(bool value);

    QComboBox *cbxSearchText = nullptr;
    QCheckBox *chkCaseSensitive = nullptr;
    QCheckBox *chkWholeWords = nullptr;
    QCheckBox *chkFromCursor = nullptr;
    QCheckBox *chkSelectionOnly = nullptr;
    QCheckBox *chkRegularExpression = nullptr;
    QRadioButton *rbtForward = nullptr;
    QRadioButton *rbtBackward = nullptr;

    void accept() override;

protected:
    void showEvent(QShowEvent *event) override;
    /// Rows above the options: the replace dialog adds its own.
    QGridLayout *FTextGrid = nullptr;
};

/// "Text ersetzen": the search dialog with the replacement text.
class TFormReplaceText : public TFormSearchText
{
    Q_OBJECT

public:
    explicit TFormReplaceText(QWidget *parent = nullptr);

    QString ReplaceText() const;
    void SetReplaceText(const QString &value);
    QString ReplaceTextHistory() const;
    void SetReplaceTextHistory(const QString &value);

    QComboBox *cbxReplaceText = nullptr;

    void accept() override;
};

} // namespace ziven
