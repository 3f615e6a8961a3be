/*
 * Builds and runs the settings dialog over the shared data module's Settings object. FormCreate
 * lays out three hotkey rows, the appearance controls, the switches and a data menu, then
 * SettingsToControls fills them. Skin, hue and brightness are written into the settings as soon as
 * they change and are previewed through a queued UpdateSkin. If the dialog ends without OK, done
 * restores the three values saved at creation and applies the skin again. All other controls reach
 * the settings only in ControlsToSettings, which done calls on OK after checking the hotkeys; it
 * then saves. Backup and Restore work on the files DataFiles lists, and Restore reloads every area
 * afterwards.
 */
#include "formsettings.h"

#include <app/datamodshared.h>
#include <app/programdatabackup.h>
#include <app/scaling.h>
#include <app/settings.h>
#include <korvel/kvenvironment.h>
#include <tools/smartpad/formsmartpad.h>
#include <tools/smartpad/smartpadfile.h>
#include <ui/widgets/onoffswitch.h>
#include <ui/widgets/questionbox.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QStandardPaths>
#include <QStyleOptionSlider>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace ziven {

namespace {

const QString BackupTitle = QStringLiteral("Programmdaten sichern...");
const QString RestoreTitle = QStringLiteral("Programmdaten wiederherstellen...");
// The filter and suffix are shared by the save and open dialogs, so a backup and its restore look
// for the same file type.
const QString BackupFilter = QStringLiteral("Sicherungsdateien (*.zvb)");
const QString BackupSuffix = QStringLiteral("zvb");

QFrame *Divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The keys every hotkey list offers: the key table, then "A" to "Z" with their character codes.
const QList<TCustomKey> &OfferedKeys()
{
    // The list is built once, on first use, and shared by every key combo and by HotKeyText. Each
    // letter takes its uppercase character code, so "A" carries 65.
    static const QList<TCustomKey> keys = [] {
        QList<TCustomKey> list = CustomKeys();
        for (char c = 'A'; c <= 'Z'; ++c)
            list.append({QString(QLatin1Char(c)), c});
        return list;
    }();
    return keys;
}

void SelectCode(QComboBox *box, int code)
{
    // findData returns -1 for a code that no entry carries, which leaves the combo with no
    // selection. ControlsToSettings then keeps the stored code, and DuplicateHotKey skips the row.
    box->setCurrentIndex(box->findData(code));
}

} // namespace

// Line breaks are written as \r. Restore turns each one into \n before asking the question, and
// ShowMessage does the same for RestoreError.
const QString TFormSettings::RestoreQuestion = QStringLiteral(
    "Sind Sie sicher, dass Sie die aktuellen Programmdaten mit denen\raus der Datensicherung überschreiben "
    "möchten?\r\rFolgende Bereiche werden dabei überschrieben:\r\r  • Programm-Einstellungen\r  • Konfigurierte "
    "Befehle\r  • SmartPad Inhalt\r  • ToDo-Einträge\r\rKlicken Sie auf \"Nein\", um die Wiederherstellung "
    "abzubrechen.");
const QString TFormSettings::RestoreError = QStringLiteral(
    "Bei der angegebenen Datei handelt es sich nicht um eine gültige\rDatensicherung von Ziven! Der Vorgang wurde "
    "abgebrochen.");

// Larger factors are offered only on taller screens. ScalingMode stores the index of the chosen
// entry, so the order of the entries must not change. A 1080-line screen gets three entries (up to
// 150 %), a 1440-line screen gets four, and a 2160-line screen gets all seven.
QStringList TFormSettings::ScalingEntries(int screenHeight)
{
    QStringList entries = {QStringLiteral("Automatisch"), QStringLiteral("125 %")};
    if (screenHeight >= 1050)
        entries << QStringLiteral("150 %");
    if (screenHeight >= 1440)
        entries << QStringLiteral("175 %");
    if (screenHeight >= 2160)
        entries << QStringLiteral("200 %") << QStringLiteral("250 %") << QStringLiteral("300 %");
    return entries;
}

// Builds the text used in the duplicate warning. Modifier bits 4, 2 and 1 give SHIFT, CTRL and
// ALT, always in that order, followed by the key's name from the offered list. For example,
// modifier 6 with code 65 gives "SHIFT + CTRL + A". A code missing from the list, say 7, becomes
// the uppercased hex text "0X07".
QString TFormSettings::HotKeyText(int modifier, int virtualKey)
{
    QStringList parts;
    if (modifier & 4)
        parts << QStringLiteral("SHIFT");
    if (modifier & 2)
        parts << QStringLiteral("CTRL");
    if (modifier & 1)
        parts << QStringLiteral("ALT");
    const QList<TCustomKey> &keys = OfferedKeys();
    const auto key = std::find_if(keys.cbegin(), keys.cend(), [virtualKey](const TCustomKey &k) { return k.Code == virtualKey; });
    parts << (key != keys.cend() ? key->Key : QStringLiteral("0x%1").arg(virtualKey, 2, 16, QLatin1Char('0')).toUpper());
    return parts.join(QStringLiteral(" + "));
}

bool TFormSettings::Execute(QWidget *parent)
{
    // Without a shared data module nothing is shown and the result is false. Otherwise the result
    // is true only on OK, by which time done has written and saved the settings.
    TDataModShared *shared = TDataModShared::Current();
    if (!shared)
        return false;
    TFormSettings dialog(*shared, parent);
    dialog.UpdateActions();
    return dialog.exec() == QDialog::Accepted;
}

TFormSettings::TFormSettings(TDataModShared &shared, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                          | Qt::MSWindowsFixedSizeDialogHint),
      FShared(shared),
      FSettings(shared.Settings())
{
    setObjectName(QStringLiteral("FormSettings"));
    setWindowTitle(QStringLiteral("Einstellungen"));
    setAttribute(Qt::WA_AlwaysShowToolTips);
    FormCreate();
}

void TFormSettings::FormCreate()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(ScaleSize(8), ScaleSize(8), ScaleSize(8), ScaleSize(8));

    // --- hotkeys ----------------------------------------------------------------------------
    auto *keys = new QGridLayout;
    QFont plusFont = font();
    plusFont.setPixelSize(ScaleSize(18));
    plusFont.setBold(true);
    // Each hotkey row takes two grid rows: the title spans six columns, and below it come SHIFT,
    // CTRL, ALT, a plus sign and the key combo over two columns. Active stays null when the title
    // is a plain label, and a null Active marks a row that cannot be switched off. Only the check
    // boxes are wired to UpdateActions, because enabling depends on them alone.
    auto addRow = [&, this](int row, QWidget *title) -> THotKeyRow {
        keys->addWidget(title, row * 2, 0, 1, 6);
        THotKeyRow r{};
        r.Active = qobject_cast<QCheckBox *>(title);
        r.Shift = new QCheckBox(QStringLiteral("SHIFT"), this);
        r.Ctrl = new QCheckBox(QStringLiteral("CTRL"), this);
        r.Alt = new QCheckBox(QStringLiteral("ALT"), this);
        auto *plus = new QLabel(QStringLiteral("+"), this);
        plus->setFont(plusFont);
        r.Key = new QComboBox(this);
        for (const TCustomKey &key : OfferedKeys())
            r.Key->addItem(key.Key, key.Code);
        keys->addWidget(r.Shift, row * 2 + 1, 0);
        keys->addWidget(r.Ctrl, row * 2 + 1, 1);
        keys->addWidget(r.Alt, row * 2 + 1, 2);
        keys->addWidget(plus, row * 2 + 1, 3);
        keys->addWidget(r.Key, row * 2 + 1, 4, 1, 2);
        for (QCheckBox *box : {r.Active, r.Shift, r.Ctrl, r.Alt}) {
            if (box)
                connect(box, &QCheckBox::toggled, this, &TFormSettings::UpdateActions);
        }
        return r;
    };
    // Row 0 takes a label rather than a check box, so the command-line hotkey is always active and
    // always needs a modifier.
    FRows[0] = addRow(0, new QLabel(QStringLiteral("Befehlszeile öffnen mit:"), this));
    chkHotKeySmartPad = new QCheckBox(QStringLiteral("SmartPad öffnen mit:"), this);
    FRows[1] = addRow(1, chkHotKeySmartPad);
    chkHotKeyToDoList = new QCheckBox(QStringLiteral("ToDo-Liste öffnen mit:"), this);
    FRows[2] = addRow(2, chkHotKeyToDoList);
    // These named members are aliases of the row widgets, so the tab order below can refer to them
    // directly.
    chkModSHIFT = FRows[0].Shift;
    chkModCTRL = FRows[0].Ctrl;
    chkModALT = FRows[0].Alt;
    cbxVKCustom = FRows[0].Key;
    chkModSHIFTSmartPad = FRows[1].Shift;
    chkModCTRLSmartPad = FRows[1].Ctrl;
    chkModALTSmartPad = FRows[1].Alt;
    cbxVKCustomSmartPad = FRows[1].Key;
    chkModSHIFTToDoList = FRows[2].Shift;
    chkModCTRLToDoList = FRows[2].Ctrl;
    chkModALTToDoList = FRows[2].Alt;
    cbxVKCustomToDoList = FRows[2].Key;
    layout->addLayout(keys);
    layout->addWidget(Divider(this));

    // --- appearance -------------------------------------------------------------------------
    auto *look = new QGridLayout;
    cbxSkin = new QComboBox(this);
    for (const TSkinMapping &skin : SkinMappings())
        cbxSkin->addItem(skin.UIName);
    cbxScalingMode = new QComboBox(this);
    // Without a UI object, the scaling list is built as if the screen were 1920 by 1080.
    const QSize screen = FShared.UI() ? FShared.UI()->ScreenSize() : QSize(1920, 1080);
    cbxScalingMode->addItems(ScalingEntries(screen.height()));
    cbxColorMode = new QComboBox(this);
    cbxColorMode->addItems({QStringLiteral("HTML"), QStringLiteral("Delphi")});
    auto slider = [this](int min, int max) {
        auto *s = new QSlider(Qt::Horizontal, this);
        s->setRange(min, max);
        s->setPageStep(16);
        return s;
    };
    // Hue runs from 0 to 255 and brightness from -100 to 100. For both, 0 is the value that a
    // double click on the label or a skin change sets.
    tbrHueOffset = slider(0, 255);
    tbrBrightness = slider(-100, 100);
    lblHueOffset = new QLabel(QStringLiteral("Farbton:"), this);
    lblHueOffset->setToolTip(QStringLiteral("Doppelklicken, um Farbton zurückzusetzen"));
    lblBrightness = new QLabel(QStringLiteral("Helligkeit:"), this);
    lblBrightness->setToolTip(QStringLiteral("Doppelklicken, um Helligkeit zurückzusetzen"));
    // Both labels are watched by eventFilter, which turns a double click on one of them into a
    // reset of its slider.
    lblHueOffset->installEventFilter(this);
    lblBrightness->installEventFilter(this);
    int row = 0;
    for (const auto &[text, field] : {std::pair<QString, QWidget *>{QStringLiteral("Skin:"), cbxSkin},
                                      {QStringLiteral("Skalierung:"), cbxScalingMode},
                                      {QStringLiteral("Farbmodus:"), cbxColorMode}}) {
        look->addWidget(new QLabel(text, this), row, 0);
        look->addWidget(field, row++, 1);
    }
    look->addWidget(lblHueOffset, row, 0);
    look->addWidget(tbrHueOffset, row++, 1);
    look->addWidget(lblBrightness, row, 0);
    look->addWidget(tbrBrightness, row++, 1);
    look->setColumnStretch(1, 1);
    layout->addLayout(look);
    layout->addWidget(Divider(this));
    // Each slider writes straight into the settings and queues a preview. SliderMoved ignores
    // changes made while FFilling is set.
    connect(tbrHueOffset, &QSlider::valueChanged, this, [this] { SliderMoved(tbrHueOffset, FSettings.HueOffset); });
    connect(tbrBrightness, &QSlider::valueChanged, this,
            [this] { SliderMoved(tbrBrightness, FSettings.Brightness); });
    connect(cbxSkin, &QComboBox::currentIndexChanged, this, &TFormSettings::SkinChanged);

    // --- switches -----------------------------------------------------------------------------
    auto *switches = new QGridLayout;
    switches->setColumnStretch(0, 1);
    row = 0;
    auto addSwitch = [&, this](const QString &text) {
        auto *label = new QLabel(text, this);
        auto *sw = new TOnOffSwitch(this);
        sw->SetLabel(label);
        switches->addWidget(label, row, 0);
        switches->addWidget(sw, row++, 1, Qt::AlignRight);
        return sw;
    };
    chkAutoClipboard = addSwitch(QStringLiteral("Werte in die Zwischenablage kopieren"));
    chkLowerCase = addSwitch(QStringLiteral("Farbwerte in Kleinbuchstaben ausgeben"));
    chkInsertDateTime = addSwitch(QStringLiteral("Neue Einträge im SmartPad trennen"));
    chkHighlightActiveLine = addSwitch(QStringLiteral("Aktive Editor-Zeile farblich hervorheben"));
    chkAutoUpdate = addSwitch(QStringLiteral("Verfügbare Updates automatisch installieren"));
    layout->addLayout(switches);
    layout->addStretch();
    layout->addWidget(Divider(this));

    // --- buttons ------------------------------------------------------------------------------
    auto *buttons = new QHBoxLayout;
    btnSettings = new QPushButton(QStringLiteral("Programmdaten..."), this);
    ppmSettings = new QMenu(btnSettings);
    mniBackup = ppmSettings->addAction(QStringLiteral("...sichern"), this, &TFormSettings::Backup);
    mniRestore = ppmSettings->addAction(QStringLiteral("...wiederherstellen"), this, &TFormSettings::Restore);
    ppmSettings->addSeparator();
    mniOpen = ppmSettings->addAction(QStringLiteral("...öffnen"), this, &TFormSettings::OpenDataFolder);
    btnSettings->setMenu(ppmSettings);
    btnSettings->setAutoDefault(false);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(btnSettings);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // The tab order follows the layout from top to bottom, except that the data button comes after
    // OK and Cancel.
    QWidget *order[] = {chkModSHIFT, chkModCTRL, chkModALT, cbxVKCustom, chkHotKeySmartPad, chkModSHIFTSmartPad,
                        chkModCTRLSmartPad, chkModALTSmartPad, cbxVKCustomSmartPad, chkHotKeyToDoList,
                        chkModSHIFTToDoList, chkModCTRLToDoList, chkModALTToDoList, cbxVKCustomToDoList, cbxSkin,
                        cbxScalingMode, cbxColorMode, tbrHueOffset, tbrBrightness, chkAutoClipboard, chkLowerCase,
                        chkInsertDateTime, chkHighlightActiveLine, chkAutoUpdate, btnOK, btnCancel, btnSettings};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    setFixedSize(ScaleSize(355), ScaleSize(523));
    if (QScreen *s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());

    // The snapshot is taken before anything can preview a change, so done can put back exactly
    // these three values.
    FOldSkin = FSettings.SkinName;
    FOldHueOffset = FSettings.HueOffset;
    FOldBrightness = FSettings.Brightness;
    SettingsToControls();
}

void TFormSettings::SettingsToControls()
{
    // While FFilling is set, SliderMoved and SkinChanged return at once, so filling the controls
    // neither writes settings nor queues a preview.
    FFilling = true;
    const struct
    {
        bool Active;
        int Modifier;
        int Key;
    } values[3] = {{true, FSettings.HotKeyModifier, FSettings.HotKeyVirtualKey},
                   {FSettings.SmartPad().HotKey, int(FSettings.SmartPad().HotKeyModifier),
                    int(FSettings.SmartPad().HotKeyVirtualKey)},
                   {FSettings.ToDoList().HotKey, FSettings.ToDoList().HotKeyModifier,
                    int(FSettings.ToDoList().HotKeyVirtualKey)}};
    for (int i = 0; i < 3; ++i) {
        const THotKeyRow &r = FRows[i];
        if (r.Active)
            r.Active->setChecked(values[i].Active);
        // The modifier is split into its bits: 4 is SHIFT, 2 is CTRL and 1 is ALT. For example, 5
        // checks SHIFT and ALT.
        r.Shift->setChecked(values[i].Modifier & 4);
        r.Ctrl->setChecked(values[i].Modifier & 2);
        r.Alt->setChecked(values[i].Modifier & 1);
        SelectCode(r.Key, values[i].Key);
    }
    // The name is matched without regard to case. A name that is not in the list falls back to the
    // first skin.
    const int skin = cbxSkin->findText(FSettings.SkinName, Qt::MatchFixedString);
    cbxSkin->setCurrentIndex(qMax(skin, 0));
    // A stored index beyond the list is clamped to its last entry. For example, 5 on a screen that
    // offers three entries selects index 2.
    cbxScalingMode->setCurrentIndex(int(qMin<quint32>(FSettings.ScalingMode, quint32(cbxScalingMode->count() - 1))));
    // An unknown colour mode falls back to the first entry, HTML.
    cbxColorMode->setCurrentIndex(qMax(cbxColorMode->findText(FSettings.ColorMode), 0));
    tbrHueOffset->setValue(FSettings.HueOffset);
    tbrBrightness->setValue(FSettings.Brightness);
    chkLowerCase->setChecked(FSettings.LowerCase);
    chkAutoUpdate->setChecked(FSettings.AutoUpdate);
    chkAutoClipboard->setChecked(FSettings.AutoClipboard);
    chkHighlightActiveLine->setChecked(FSettings.HighlightActiveLine);
    chkInsertDateTime->setChecked(FSettings.SmartPad().InsertDateTime);
    FFilling = false;
    // Runs after FFilling is cleared, so the enabled state and the OK button match the values just
    // loaded.
    UpdateActions();
}

void TFormSettings::ControlsToSettings()
{
    // A stored key code no entry carries stays as it is.
    auto code = [](const QComboBox *box, auto stored) { return box->currentIndex() < 0 ? stored : decltype(stored)(box->currentData().toInt()); };
    FSettings.HotKeyModifier = Modifier(FRows[0]);
    FSettings.HotKeyVirtualKey = code(cbxVKCustom, FSettings.HotKeyVirtualKey);
    TSmartPadSettings &smartPad = FSettings.SmartPad();
    smartPad.HotKey = chkHotKeySmartPad->isChecked();
    smartPad.HotKeyModifier = quint32(Modifier(FRows[1]));
    smartPad.HotKeyVirtualKey = code(cbxVKCustomSmartPad, smartPad.HotKeyVirtualKey);
    TToDoListSettings &toDo = FSettings.ToDoList();
    toDo.HotKey = chkHotKeyToDoList->isChecked();
    toDo.HotKeyModifier = Modifier(FRows[2]);
    toDo.HotKeyVirtualKey = code(cbxVKCustomToDoList, toDo.HotKeyVirtualKey);
    FSettings.SkinName = cbxSkin->currentText();
    FSettings.HueOffset = tbrHueOffset->value();
    FSettings.Brightness = tbrBrightness->value();
    FSettings.ScalingMode = quint32(qMax(cbxScalingMode->currentIndex(), 0));
    FSettings.ColorMode = cbxColorMode->currentText();
    FSettings.AutoClipboard = chkAutoClipboard->isChecked();
    FSettings.LowerCase = chkLowerCase->isChecked();
    smartPad.InsertDateTime = chkInsertDateTime->isChecked();
    FSettings.HighlightActiveLine = chkHighlightActiveLine->isChecked();
    FSettings.AutoUpdate = chkAutoUpdate->isChecked();
    // A failed save is only reported. The dialog still closes as accepted, with the settings
    // object already changed in memory.
    if (!FSettings.Save())
        ShowMessage(QStringLiteral("Fehler beim Speichern"),
                    QStringLiteral("Die Einstellungen konnten nicht gespeichert werden:\r%1").arg(FSettings.SaveError()),
                    QMessageBox::Critical);
}

int TFormSettings::Modifier(const THotKeyRow &row)
{
    // This is the inverse of the bit split in SettingsToControls; for example, CTRL with ALT gives
    // 3.
    return (row.Shift->isChecked() ? 4 : 0) + (row.Ctrl->isChecked() ? 2 : 0) + (row.Alt->isChecked() ? 1 : 0);
}

bool TFormSettings::HasModifier(const THotKeyRow &row)
{
    return Modifier(row) != 0;
}

void TFormSettings::UpdateActions()
{
    // OK requires a modifier on the command-line row and on every optional row that is checked. An
    // optional row that is unchecked has its controls disabled and is not tested.
    bool ok = HasModifier(FRows[0]);
    for (const THotKeyRow &r : FRows) {
        const bool active = !r.Active || r.Active->isChecked();
        for (QWidget *w : {static_cast<QWidget *>(r.Shift), static_cast<QWidget *>(r.Ctrl),
                           static_cast<QWidget *>(r.Alt), static_cast<QWidget *>(r.Key)})
            w->setEnabled(active);
        if (r.Active && active && !HasModifier(r))
            ok = false;
    }
    // All appearance controls, including the labels that take double clicks, follow SkinEnabled.
    for (QWidget *w : {static_cast<QWidget *>(cbxSkin), static_cast<QWidget *>(tbrHueOffset),
                       static_cast<QWidget *>(tbrBrightness), static_cast<QWidget *>(lblHueOffset),
                       static_cast<QWidget *>(lblBrightness)})
        w->setEnabled(FSettings.SkinEnabled);
    btnOK->setEnabled(ok);
}

QString TFormSettings::DuplicateHotKey() const
{
    QList<QPair<int, int>> seen;
    for (const THotKeyRow &r : FRows) {
        if ((r.Active && !r.Active->isChecked()) || r.Key->currentIndex() < 0)
            continue;
        const QPair<int, int> combination(Modifier(r), r.Key->currentData().toInt());
        if (seen.contains(combination))
            return HotKeyText(combination.first, combination.second);
        seen.append(combination);
    }
    return {};
}

void TFormSettings::done(int result)
{
    // Every way of closing arrives here, including Enter, Escape and the title-bar button. On
    // acceptance, a disabled OK or a duplicate hotkey keeps the dialog open and leaves the
    // settings untouched.
    if (result == QDialog::Accepted) {
        if (!btnOK->isEnabled())
            return;
        const QString duplicate = DuplicateHotKey();
        if (!duplicate.isEmpty()) {
            ShowMessage(QStringLiteral("Einstellungen"),
                        QStringLiteral("Die Tastenkombination %1 ist mehrfach vergeben.\rBitte wählen Sie für jeden "
                                       "Hotkey eine eigene Tastenkombination.")
                            .arg(duplicate),
                        QMessageBox::Warning);
            return;
        }
        ControlsToSettings();
    }
    // Set before the base done runs, so that a preview still waiting in the event queue finds it
    // and does nothing.
    FClosed = true; // a queued preview is dropped: OK's caller or the roll-back applies the skin
    QDialog::done(result);
    // On cancel, the snapshot is restored and the skin is applied again only if one of the three
    // values differs, which avoids a needless skin reload. The skin name is compared without
    // regard to case, matching the lookup in SettingsToControls.
    if (result != QDialog::Accepted
        && (FSettings.SkinName.compare(FOldSkin, Qt::CaseInsensitive) != 0 || FSettings.HueOffset != FOldHueOffset
            || FSettings.Brightness != FOldBrightness)) {
        FSettings.SkinName = FOldSkin;
        FSettings.HueOffset = FOldHueOffset;
        FSettings.Brightness = FOldBrightness;
        FShared.UpdateSkin();
    }
}

void TFormSettings::SliderMoved(QSlider *slider, qint32 &setting)
{
    if (FFilling)
        return;
    // The setting is written before the preview is queued, so the next ApplyPreview uses this
    // value.
    setting = slider->value();
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->value();
    option.sliderValue = slider->value();
    // The handle rectangle comes from the style, using an option built from the slider's current
    // range and value. The tip is placed 28 pixels above the centre of the handle.
    const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    // The position tip follows a drag of the handle, as a track bar's does; keys and resets
    // show none.
    if (slider->isSliderDown())
        QToolTip::showText(slider->mapToGlobal(QPoint(handle.center().x(), handle.top() - 28)),
                           QString::number(slider->value()), slider);
    QueuePreview();
}

void TFormSettings::SkinChanged()
{
    if (FFilling)
        return;
    // FFilling keeps the slider handlers from running while hue and brightness are set to 0, so
    // the skin change queues only one preview.
    FFilling = true;
    tbrHueOffset->setValue(0);
    tbrBrightness->setValue(0);
    FFilling = false;
    FSettings.SkinName = cbxSkin->currentText();
    QueuePreview();
}

// One apply per event-loop pass with the latest values: UpdateSkin processes events itself and
// must not run inside a control's signal.
void TFormSettings::QueuePreview()
{
    // FPreviewQueued merges any number of changes within one event-loop pass into a single call.
    if (FPreviewQueued)
        return;
    FPreviewQueued = true;
    QMetaObject::invokeMethod(this, &TFormSettings::ApplyPreview, Qt::QueuedConnection);
}

void TFormSettings::ApplyPreview()
{
    // The flag is cleared first, so a change made while UpdateSkin processes events can queue
    // another pass. Once done has run, FClosed turns the call into a no-op.
    FPreviewQueued = false;
    if (!FClosed)
        FShared.UpdateSkin();
}

bool TFormSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick && (watched == lblHueOffset || watched == lblBrightness)) {
        QSlider *slider = watched == lblHueOffset ? tbrHueOffset : tbrBrightness;
        if (slider->isEnabled()) {
            // setValue emits valueChanged only when the value actually changes. The direct
            // SliderMoved call therefore also queues a preview when the slider is already at 0;
            // when both run, QueuePreview keeps a single call.
            slider->setValue(0);
            SliderMoved(slider, slider == tbrHueOffset ? FSettings.HueOffset : FSettings.Brightness);
        }
        // The double click is swallowed even when the slider is disabled, so the label never
        // passes it on.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormSettings::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Initial focus goes to the skin list only while it is enabled. Otherwise Qt's usual focus
    // choice stands.
    if (cbxSkin->isEnabled())
        cbxSkin->setFocus();
}

QStringList TFormSettings::DataFiles() const
{
    return {FSettings.ConfigXML(), FShared.ConfigXml(), TSmartPadFile::GetContentFile(), FShared.ToDoList().FileName()};
}

void TFormSettings::ShowMessage(const QString &caption, const QString &text, int icon)
{
    // Texts use \r as their line break, which is replaced by \n for the message box. icon carries
    // a QMessageBox::Icon value as an int.
    QMessageBox box(QMessageBox::Icon(icon), caption, QString(text).replace(u'\r', u'\n'), QMessageBox::Ok, this);
    box.exec();
}

void TFormSettings::Backup()
{
    // The file dialog belongs to the UI object. The method returns without a message when that
    // object is missing or the dialog is cancelled, and the dialog starts in the user's documents
    // folder.
    if (!FShared.UI())
        return;
    QString target;
    if (!FShared.UI()->SaveFileDialog(BackupTitle, {BackupFilter}, BackupSuffix,
                                      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), target))
        return;
    TProgramDataBackup backup(DataFiles());
    if (!backup.Backup(target)) {
        ShowMessage(QStringLiteral("Fehler beim Sichern"),
                    QStringLiteral("Die Programmdaten konnten nicht gesichert werden:\r%1").arg(backup.Error()),
                    QMessageBox::Critical);
        return;
    }
    ShowMessage(QStringLiteral("Hinweis"), QStringLiteral("Die Programmdaten wurden erfolgreich gesichert."),
                QMessageBox::Information);
}

void TFormSettings::Restore()
{
    if (!FShared.UI())
        return;
    QString source;
    if (!FShared.UI()->OpenFileDialog(RestoreTitle, {BackupFilter}, BackupSuffix,
                                      QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), source))
        return;
    auto fail = [this] { ShowMessage(QStringLiteral("Fehler beim Wiederherstellen"), RestoreError, QMessageBox::Critical); };
    // The backup marker is checked before the question is asked, so a wrong file fails without
    // asking. The data files are overwritten only after Yes.
    if (!TProgramDataBackup::HasMagic(source))
        return fail();
    if (!AskYesNo(this, QStringLiteral("Bestätigen"), QString(RestoreQuestion).replace(u'\r', u'\n')))
        return;
    TProgramDataBackup backup(DataFiles());
    if (!backup.Restore(source))
        return fail();

    FSettings.Load();
    FShared.CommandList().Load(FShared.ConfigXml());
    FShared.ToDoList().Load();
    FShared.ObServer().Notify(korvel::otApplication, korvel::oaToDoChanged, 0);
    // An open SmartPad would write its old text over the restored file when it closes.
    if (TFormSmartPad *smartPad = TFormSmartPad::Instance())
        smartPad->LoadContent();
    // The controls are refilled from the restored settings, then SkinChanged applies the restored
    // skin and sets hue and brightness to 0. The snapshot from creation is left as it was, so a
    // later Cancel puts back the skin values from before the restore.
    SettingsToControls();
    SkinChanged();
    ShowMessage(QStringLiteral("Hinweis"), QStringLiteral("Die Programmdaten wurden erfolgreich wiederhergestellt."),
                QMessageBox::Information);
}

void TFormSettings::OpenDataFolder()
{
    korvel::TKVEnvironment::Execute(TDataModShared::DataFolder());
}

} // namespace ziven
