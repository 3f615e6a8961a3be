#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QSlider;
class QAction;

namespace ziven {

class TDataModShared;
class TOnOffSwitch;
class TSettings;

/// "Einstellungen": the hotkeys, skin with hue and brightness (shown at once, rolled back
/// unless OK), scaling, colour notation and the five switches; OK saves the settings file. The
/// button "Programmdaten..." backs up, restores and opens the program data. Modal, created anew
/// by each Execute. GUI thread only.
class TFormSettings : public QDialog
{
    Q_OBJECT

public:
    /// Shows the dialog over the shared services; true after OK. Any other close puts back the
    /// skin, hue and brightness the dialog started with.
    static bool Execute(QWidget *parent = nullptr);

    /// The scaling list's entries for a screen this many logical pixels high.
    static QStringList ScalingEntries(int screenHeight);
    /// A hotkey as the dialog names it: "SHIFT + CTRL + F8".
    static QString HotKeyText(int modifier, int virtualKey);
    /// The message box text of the restore question and of a failed restore.
    static const QString RestoreQuestion;
    static const QString RestoreError;

    explicit TFormSettings(TDataModShared &shared, QWidget *parent = nullptr);

    void done(int result) override;

    // The controls, in tab order (tests reach them by these names).
    QCheckBox *chkModSHIFT = nullptr;
    QCheckBox *chkModCTRL = nullptr;
    QCheckBox *chkModALT = nullptr;
    QComboBox *cbxVKCustom = nullptr;
    QCheckBox *chkHotKeySmartPad = nullptr;
    QCheckBox *chkModSHIFTSmartPad = nullptr;
    QCheckBox *chkModCTRLSmartPad = nullptr;
    QCheckBox *chkModALTSmartPad = nullptr;
    QComboBox *cbxVKCustomSmartPad = nullptr;
    QCheckBox *chkHotKeyToDoList = nullptr;
    QCheckBox *chkModSHIFTToDoList = nullptr;
    QCheckBox *chkModCTRLToDoList = nullptr;
    QCheckBox *chkModALTToDoList = nullptr;
    QComboBox *cbxVKCustomToDoList = nullptr;
    QComboBox *cbxSkin = nullptr;
    QComboBox *cbxScalingMode = nullptr;
    QComboBox *cbxColorMode = nullptr;
    QLabel *lblHueOffset = nullptr;
    QSlider *tbrHueOffset = nullptr;
    QLabel *lblBrightness = nullptr;
    QSlider *tbrBrightness = nullptr;
    TOnOffSwitch *chkAutoClipboard = nullptr;
    TOnOffSwitch *chkLowerCase = nullptr;
    TOnOffSwitch *chkInsertDateTime = nullptr;
    TOnOffSwitch *chkHighlightActiveLine = nullptr;
    TOnOffSwitch *chkAutoUpdate = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QPushButton *btnSettings = nullptr;
    QMenu *ppmSettings = nullptr;
    QAction *mniBackup = nullptr;
    QAction *mniRestore = nullptr;
    QAction *mniOpen = nullptr;

    /// The enabled states; run after every change.
    void UpdateActions();
    void Backup();
    void Restore();
    void OpenDataFolder();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct THotKeyRow
    {
        QCheckBox *Active; // null for the command line's row, which is always active
        QCheckBox *Shift;
        QCheckBox *Ctrl;
        QCheckBox *Alt;
        QComboBox *Key;
    };

    void FormCreate();
    void SettingsToControls();
    void ControlsToSettings();
    /// Another active row with the same combination as an earlier one: its text, else empty.
    QString DuplicateHotKey() const;
    void SliderMoved(QSlider *slider, qint32 &setting);
    void SkinChanged();
    void QueuePreview();
    void ApplyPreview();
    QStringList DataFiles() const;
    void ShowMessage(const QString &caption, const QString &text, int icon);

    static int Modifier(const THotKeyRow &row);
    static bool HasModifier(const THotKeyRow &row);

    TDataModShared &FShared;
    TSettings &FSettings;
    THotKeyRow FRows[3] = {};
    QString FOldSkin;
    qint32 FOldHueOffset = 0;
    qint32 FOldBrightness = 0;
    bool FFilling = false;
    bool FPreviewQueued = false;
    bool FClosed = false;
};

} // namespace ziven
