#pragma once

#include <QAbstractButton>

namespace ziven {

/// An on/off switch: a checkable button that shows "Ja" in bold when on and "Nein" when off.
/// A label given to it with SetLabel toggles it when clicked.
class TOnOffSwitch : public QAbstractButton
{
    Q_OBJECT

public:
    explicit TOnOffSwitch(QWidget *parent = nullptr);

    /// Clicks on label toggle the switch.
    void SetLabel(QWidget *label);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace ziven
