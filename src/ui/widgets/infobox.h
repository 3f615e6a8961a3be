#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <memory>

namespace ziven {

/// The name/value box: one row of 22 pixels per item, the name bold with ":" on the left, the
/// value at x = 140; an empty item leaves its row blank, an item without "=" has no value.
/// Enter or Escape closes it.
class TInfoBox : public QDialog
{
    Q_OBJECT

public:
    /// The box for labels, not yet shown: width 300, height items × 22 + 36, centred on the
    /// screen.
    TInfoBox(const QString &caption, const QStringList &labels, QWidget *parent = nullptr);

    /// Shows it modally; false, showing nothing, for no items.
    static bool Execute(const QString &caption, const QStringList &labels, QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace ziven
