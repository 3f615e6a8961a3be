#pragma once

#include <QDialog>

class QLabel;

namespace ziven {

/// "Confirm replace": asked for each hit of a replacement with prompting. Results are the
/// dialog codes below; Esc answers Cancel.
class TFormConfirmReplace : public QDialog
{
    Q_OBJECT

public:
    enum TResult : int { mrCancel = 0, mrYes = 1, mrNo = 2, mrYesToAll = 3 };

    explicit TFormConfirmReplace(QWidget *parent = nullptr);

    /// Sets the question for foundText and places the dialog beside the hit: above it when the
    /// hit lies in the lower third of the editor, else below; horizontally at x, kept inside
    /// the editor's right edge, or centred over a narrower editor. Screen coordinates.
    void PrepareShow(const QRect &editorRect, int x, int y1, int y2, const QString &foundText);

    QLabel *lblConfirmation = nullptr;
};

} // namespace ziven
