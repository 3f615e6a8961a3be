/*
 * A modal image editor window built around one shared TScriptImage frame and a TImageView that
 * shows it. Execute allows one window at a time, shows it, loads the file from a queued call, and
 * on close stores size and auto-fit in the editor settings. CreateActions builds every command,
 * CreateLayout puts them into a toolbar, a two-column tool panel and a status bar, and CreateMenus
 * adds the context menus. Commands go through Run, which refuses work while busy, turns
 * EImageError into a warning and refreshes actions, caption and status bar. Busy phases come from
 * observer notifications and the frame; a close asked for meanwhile waits in FPendingResult until
 * ClosePending can finish it.
 */
#include "formimageeditor.h"

#include "formimageadjust.h"
#include "imageview.h"
#include "scriptimage.h"

#include <app/backgroundprocess.h>
#include <app/datamodshared.h>
#include <app/scaling.h>
#include <app/settings.h>
#include <app/uiservices.h>
#include <tools/smartpad/formeditorbase.h>
#include <tools/toolservices.h>
#include <ui/widgets/questionbox.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace ziven {

// Guarded pointer to the open window; it turns null when the form is deleted, so Execute can raise
// an existing window instead of making a second one.
QPointer<TFormImageEditor> TFormImageEditor::FInstance;
// Shared by all windows: Execute resets it to NoColor, and a double click on the colour field
// stores the shown colour here before accepting.
quint32 TFormImageEditor::FPickedColor = TFormImageEditor::NoColor;

namespace {

QString Caption()
{
    return QStringLiteral("Bild-Editor");
}

// Returns null when the tool services hold no settings object; every caller skips its settings
// work in that case.
TImageEditorSettings *EditorSettings()
{
    TSettings *settings = ToolServices().Settings;
    return settings ? &settings->ImageEditor() : nullptr;
}

// Packs red into the low byte, green into the middle and blue into the high byte: qRgb(0x12, 0x34,
// 0x56) gives 0x563412. TColorField::paintEvent unpacks in the same order.
constexpr quint32 BgrOf(QRgb rgb)
{
    return quint32(qRed(rgb)) | quint32(qGreen(rgb)) << 8 | quint32(qBlue(rgb)) << 16;
}

// The image frames of closed windows whose work still runs: kept until it has ended, so the
// work never writes into a freed frame.
void KeepUntilIdle(std::shared_ptr<TScriptImage> frame)
{
    // The timer has no parent and its lambda holds a copy of the shared pointer, so the frame
    // lives on after the window is gone. Every 50 ms it checks the frame; once idle it drops that
    // reference and schedules its own deletion, which also destroys the lambda.
    auto *timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, frame]() mutable {
        if (frame->IsBusy())
            return;
        frame.reset();
        timer->deleteLater();
    });
    timer->start();
}

// The size menu's presets by tag.
constexpr int PresetSizes[6] = {16, 32, 48, 64, 128, 256};

// The zoom box: its list drops the inserted current-zoom entry before it opens.
class TZoomBox : public QComboBox
{
public:
    using QComboBox::QComboBox;
    std::function<void()> OnDropDown;

    // The hook runs before the list opens, so ZoomDropDown can drop the inserted current-zoom
    // entry and the list shows only the fixed choices.
    void showPopup() override
    {
        if (OnDropDown)
            OnDropDown();
        QComboBox::showPopup();
    }
};

// Marks the zoom box's inserted entry.
constexpr int InsertedZoom = 1;

// Walks the format enum from ifJPG to ifPCX as one run of values, adds two more extensions, and
// drops repeats so a suffix shared by two formats appears once in the filter.
QStringList WritableExtensions()
{
    QStringList list;
    for (int f = ifJPG; f <= ifPCX; ++f)
        list << ImageFormatExtension(TZVImageFormat(f));
    list << QStringLiteral(".eps") << QStringLiteral(".webp");
    list.removeDuplicates();
    return list;
}

// Builds a "name|masks|name|masks" text for QtFileFilters; the extensions {".png", ".jpg"} become
// the masks "*.png;*.jpg" for the first filter, followed by the all-files filter.
QStringList DialogFilters(const QStringList &extensions)
{
    QStringList masks;
    for (const QString &e : extensions)
        masks << QLatin1Char('*') + e;
    return QtFileFilters(QStringLiteral("Alle unterstützten Formate|%1|Alle Dateien (*.*)|*.*").arg(masks.join(u';')));
}

// A tool button's picture where the icon theme has none: a short sign in the text colour (a
// caption does not fit the column's small buttons).
QIcon SignIcon(const QString &sign)
{
    // Drawn on a 48 px transparent square; two-letter signs use a 28 px font so they fit, single
    // signs 40 px.
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::TextAntialiasing);
    QFont font = QApplication::font();
    font.setBold(true);
    font.setPixelSize(sign.size() > 1 ? 28 : 40);
    p.setFont(font);
    p.setPen(QApplication::palette().color(QPalette::ButtonText));
    p.drawText(pixmap.rect(), Qt::AlignCenter, sign);
    return QIcon(pixmap);
}

} // namespace

// --- colour field --------------------------------------------------------------------------------

TColorField::TColorField(QWidget *parent)
    : QWidget(parent)
{
    // Fixed size in raw pixels, not passed through ScaleSize like the tool buttons.
    setObjectName(QStringLiteral("cntColor"));
    setFixedSize(59, 32);
}

void TColorField::SetColor(quint32 bgr)
{
    // Keeps only the low 24 bits, so any high byte passed in is dropped before painting.
    FColor = bgr & 0xFFFFFF;
    update();
}

void TColorField::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // Unpacks the BGR value with red from the low byte, matching BgrOf.
    p.fillRect(rect(), QColor(int(FColor & 0xFF), int((FColor >> 8) & 0xFF), int((FColor >> 16) & 0xFF)));
    // A dotted line along the top edge divides the field from the buttons above it.
    p.setPen(QPen(palette().color(QPalette::Mid), 1, Qt::DotLine));
    p.drawLine(0, 0, width(), 0);
}

void TColorField::mouseDoubleClickEvent(QMouseEvent *)
{
    emit DoubleClicked();
}

// --- the window ----------------------------------------------------------------------------------

std::function<QString(bool, const QString &)> &TFormImageEditor::FileDialogHook()
{
    // One hook shared by all windows; when set, AskFileName returns its result and shows no
    // dialog, and an empty result counts as cancelled.
    static std::function<QString(bool, const QString &)> hook;
    return hook;
}

// Builds the frame with its services, the view, all actions, the layout and the menus, and wires
// the frame's and view's signals to the window.
TFormImageEditor::TFormImageEditor(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ImageEditor"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
                   | Qt::WindowCloseButtonHint);
    setWindowTitle(Caption());
    setFont(QApplication::font());

    // The background service is set only if a runner exists now; at call time it looks up the
    // current runner again and, if none is left, runs the work at once and reports success.
    TImageServices services;
    services.ObServer = ToolServices().ObServer;
    if (TBackgroundRunner::Current())
        services.Background = [](const std::function<void()> &work) {
            TBackgroundRunner *runner = TBackgroundRunner::Current();
            if (!runner) {
                work();
                return true;
            }
            return runner->CreateBackgroundProcess(work);
        };
    // Clipboard copies go to the application's UI service; without one the service stays unset.
    if (IUIServices *ui = ToolServices().UI)
        services.SetClipboardImage = [ui](const QImage &image) {
            ui->SetClipboardImage(image);
            return true;
        };
    IImageSettings *settings = ToolServices().ImageSettings;
    // The frame uses the application's image settings or, if there are none, the window's own
    // FOwnSettings. It is held by a shared pointer so KeepUntilIdle can keep it past the window.
    FImage = std::make_shared<TScriptImage>(services, settings ? settings : &FOwnSettings);
    FView = new TImageView(FImage.get(), this);

    // CreateLayout places the actions CreateActions made, and the connections below use cntColor
    // from CreateLayout. The size button's handler uses ppmEditSize from CreateMenus, which it
    // only reads when triggered.
    CreateActions();
    CreateLayout();
    CreateMenus();

    // Actions are refreshed on every change; caption and status bar only once an image has been
    // there, so the design texts stay on an empty first start.
    connect(FImage.get(), &TScriptImage::Changed, this, [this] {
        UpdateActions();
        if (FRefreshed || FImage->Exists()) {
            UpdateCaption();
            UpdateStatusBar();
        }
    });
    connect(FView, &TImageView::MouseMoved, this, &TFormImageEditor::ViewMouseMoved);
    connect(FView, &TImageView::Clicked, this, &TFormImageEditor::ViewClicked);
    connect(FView, &TImageView::ViewChanged, this, &TFormImageEditor::ViewChanged);
    // The alpha fill changes pixels through the view rather than through Run, so the modified flag
    // is set here.
    connect(FView, &TImageView::AlphaFilled, this, [this] { FImage->SetModified(true); });
    // Accepting goes through done, so unsaved changes are still asked about; Execute then reports
    // true and the caller reads FPickedColor.
    connect(cntColor, &TColorField::DoubleClicked, this, [this] {
        FPickedColor = cntColor->Color();
        done(QDialog::Accepted);
    });

    // Application-wide notifications arrive in ObServerNotification, which drives the busy state.
    if (korvel::TKVObServer *bus = ToolServices().ObServer)
        bus->RegisterNotifications(this, {korvel::otApplication});
    // Key preview: the window's keys reach it before its controls.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
    installEventFilter(this);
    // A first size only; showEvent sets the real size from the arguments or settings when the
    // window first appears.
    resize(ScaleSize(816), ScaleSize(566));
    UpdateActions();
}

TFormImageEditor::~TFormImageEditor()
{
    // The window only leaves the bus if it is still registered there.
    if (korvel::TKVObServer *bus = ToolServices().ObServer) {
        if (bus->IsRegistered(this))
            bus->UnregisterNotifications(this);
    }
    // SetBusy pushes one override cursor however deep the count goes, so one restore balances it.
    if (FBusyCount > 0)
        QApplication::restoreOverrideCursor();
    // Cuts the frame's signals to this window before the window's members go away.
    FImage->disconnect(this);
    // A busy frame is handed over to KeepUntilIdle; otherwise the shared pointer ends with the
    // window and the frame with it.
    if (FImage->IsBusy())
        KeepUntilIdle(std::move(FImage));
}

QStringList TFormImageEditor::SupportedExtensions()
{
    return TScriptImage::SupportedExtensions();
}

// Files without a suffix are refused; the suffix is lowercased and given a dot, so "Foto.PNG" is
// looked up as ".png".
bool TFormImageEditor::IsSupportedFile(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return false;
    return SupportedExtensions().contains(QLatin1Char('.') + suffix.toLower());
}

// Runs the editor modally and returns true only when it closed accepted; in this file only the
// colour field's double click accepts.
bool TFormImageEditor::Execute(const QString &fileName, int width, int height)
{
    FPickedColor = NoColor;
    // A second call while a window is open only brings that window forward and reports false.
    if (TFormImageEditor *open = FInstance.data()) {
        open->raise();
        open->activateWindow();
        return false;
    }
    // No parent: the editor is a top-level window that Execute deletes itself.
    auto *form = new TFormImageEditor(nullptr);
    FInstance = form;
    form->FWidth = width;
    form->FHeight = height;
    form->FFileName = fileName;
    // Shown first, loaded then: a large image shows the window and its busy picture at once.
    QTimer::singleShot(0, form, [form] {
        form->OpenImageFile(form->FFileName);
        // A freshly opened file does not count as modified, whatever loading reported.
        form->FImage->ClearModifiedSilently();
        form->UpdateActions();
    });
    const int result = form->exec();
    // Settings are stored and the form deleted only while the form still exists.
    const QPointer<TFormImageEditor> guard(form);
    if (guard) {
        form->FinishRun();
        delete form;
    }
    return result == QDialog::Accepted;
}

void TFormImageEditor::FinishRun()
{
    // Without settings nothing is stored.
    TImageEditorSettings *settings = EditorSettings();
    if (!settings)
        return;
    settings->AutoFit = xctViewAutoFit->isChecked();
    // The window size becomes the new default only when the caller gave no size; a size passed to
    // Execute is not remembered.
    if (FWidth == 0 && FHeight == 0) {
        settings->Width = quint32(width());
        settings->Height = quint32(height());
    }
    SaveToolSettings();
}

// --- actions -------------------------------------------------------------------------------------

void TFormImageEditor::CreateActions()
{
    // Every action belongs to the window and is added to it, so its window-wide shortcut works
    // even when it sits in no visible bar. The tooltip falls back to the caption without its '&';
    // the data tag is read later by SelectTool and the filter connections.
    const auto make = [this](const QString &caption, const QString &hint, const QKeySequence &key = {}, int tag = 0) {
        auto *action = new QAction(caption, this);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            action->setShortcutContext(Qt::WindowShortcut);
        }
        const QString tip = hint.isEmpty() ? QString(caption).remove(u'&') : hint;
        action->setToolTip(ActionHint(tip, key));
        action->setStatusTip(QString());
        action->setData(tag);
        addAction(action);
        return action;
    };
    using K = QKeySequence;
    // Builds a Ctrl+Alt key sequence for the given key.
    const auto ctrlAlt = [](Qt::Key key) { return K(Qt::CTRL | Qt::ALT | key); };
    xctFileLoad = make(QStringLiteral("&Laden"), QStringLiteral("Bild laden<br><b>"), K(Qt::CTRL | Qt::Key_O));
    xctFileSave = make(QStringLiteral("&Speichern"), QStringLiteral("Bild speichern<br><b>"), K(Qt::CTRL | Qt::Key_S));
    xctFileSaveAs = make(QStringLiteral("Speichern &unter..."), QStringLiteral("Bild speichern unter...<br><b>"), ctrlAlt(Qt::Key_S));
    xctFileReload = make(QStringLiteral("Bild neu laden"), QStringLiteral("Bild neu laden<br><b>"), K(Qt::CTRL | Qt::Key_R));
    xctFilePrint = make(QStringLiteral("Bild drucken"), QStringLiteral("Bild drucken<br><b>"), K(Qt::CTRL | Qt::Key_P));
    xctFilePrint->setVisible(false);
    // A hidden action's key does not fire: the window's own shortcut reaches it.
    auto *printKey = new QShortcut(K(Qt::CTRL | Qt::Key_P), this);
    connect(printKey, &QShortcut::activated, xctFilePrint, [this] {
        if (xctFilePrint->isEnabled())
            xctFilePrint->trigger();
    });
    xctViewAutoFit = make(QStringLiteral("Bild an Editorgröße anpassen"), {});
    xctViewAlphaChannels = make(QStringLiteral("Transparenz berücksichtigen"), {});
    xctViewAutoBlur = make(QStringLiteral("Automatisch weichzeichnen"), {});
    for (QAction *toggle : {xctViewAutoFit, xctViewAlphaChannels, xctViewAutoBlur})
        toggle->setCheckable(true);
    // Alpha display starts switched on; the other two toggles start off.
    xctViewAlphaChannels->setChecked(true);
    xctEditCopy = make(QStringLiteral("&Kopieren"), QStringLiteral("Kopieren<br><b>"), K(Qt::CTRL | Qt::Key_C));
    xctEditUndo = make(QStringLiteral("&Rückgängig"), QStringLiteral("Rückgängig<br><b>"), K(Qt::CTRL | Qt::Key_Z));
    xctEditRedo = make(QStringLiteral("&Wiederherstellen"), QStringLiteral("Wiederherstellen<br><b>"), ctrlAlt(Qt::Key_Z));
    // Tags 0 to 4 are the SelectTool cases for the tool modes; 10 and 11 below are its one-shot
    // selection commands.
    xctSelectNone = make(QStringLiteral("Keine Auswahl"), QStringLiteral("Keine-Auswahl<br><b>"), K(Qt::CTRL | Qt::Key_1), 0);
    xctSelectRectangle = make(QStringLiteral("Rechteck-Auswahl"), QStringLiteral("Rechteck-Auswahl<br><b>"), K(Qt::CTRL | Qt::Key_2), 1);
    xctSelectPolygon = make(QStringLiteral("Polygon-Auswahl"), QStringLiteral("Polygon-Auswahl<br><b>"), K(Qt::CTRL | Qt::Key_3), 2);
    xctSelectMagicWand = make(QStringLiteral("Zauberstab-Auswahl"), QStringLiteral("Zauberstab-Auswahl<br><b>"), K(Qt::CTRL | Qt::Key_4), 3);
    xctSelectCircle = make(QStringLiteral("Kreis-Auswahl"), QStringLiteral("Kreis-Auswahl<br><b>"), K(Qt::CTRL | Qt::Key_5), 4);
    xctSelectSmooth = make(QStringLiteral("Weiche Auswahlkante"), {}, {}, 10);
    xctSelectInverse = make(QStringLiteral("Auswahl umkehren"), {}, {}, 11);
    // An exclusive group: exactly one selection mode stays checked.
    FSelectGroup = new QActionGroup(this);
    for (QAction *a : {xctSelectNone, xctSelectRectangle, xctSelectPolygon, xctSelectMagicWand, xctSelectCircle}) {
        a->setCheckable(true);
        FSelectGroup->addAction(a);
    }
    xctSelectNone->setChecked(true);
    xctEditSize = make(QStringLiteral("Bildgröße"), QStringLiteral("Bildgröße anpassen<br><b>"), ctrlAlt(Qt::Key_R));
    // Each preset's tag is its side length, so the 64 entry resizes to 64 x 64.
    for (size_t i = 0; i < xctEditSizePresets.size(); ++i) {
        const int size = PresetSizes[i];
        xctEditSizePresets[i] = make(QStringLiteral("%1 x %1px").arg(size), QStringLiteral("%1 x %1px").arg(size), {}, size);
        connect(xctEditSizePresets[i], &QAction::triggered, this, [this, size] { ResizeImage(size); });
    }
    // Tag -1 makes ResizeImage open the size dialog.
    xctEditSizeCustom = make(QStringLiteral("Benutzerdefiniert"), QStringLiteral("Benutzerdefiniert<br><b>"), ctrlAlt(Qt::Key_I), -1);
    xctEditCrop = make(QStringLiteral("Auswahl freistellen"), {});
    xctEditColorPicker = make(QStringLiteral("Farbe aus Bild picken"), {});
    xctEditAlphaPicker = make(QStringLiteral("Farbe aus Bild entfernen"), {});
    FPickerGroup = new QActionGroup(this);
    // ExclusiveOptional keeps at most one picker checked while still letting both be off.
    FPickerGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction *a : {xctEditColorPicker, xctEditAlphaPicker}) {
        a->setCheckable(true);
        FPickerGroup->addAction(a);
    }
    // Tags 0 to 7 on these eight actions are cast straight to TSimpleFilter in the connection
    // below.
    xctFxNegative = make(QStringLiteral("Farben invertieren"), QStringLiteral("Farben invertieren<br><b>"), ctrlAlt(Qt::Key_N), 0);
    xctFxGrayScale = make(QStringLiteral("In Graustufen umwandeln"), QStringLiteral("In Graustufen umwandeln<br><b>"), ctrlAlt(Qt::Key_G), 1);
    // No key: Ctrl+Alt+S stays Save As (two actions on one key would fire neither).
    xctFxSepiaScale = make(QStringLiteral("In Sepiafarben umwandeln"), QStringLiteral("In Sepiafarben umwandeln<br><b>"), {}, 2);
    xctFxRedEye = make(QStringLiteral("Rote Augen entfernen"), {}, {}, 3);
    xctEditFlipHorz = make(QStringLiteral("&Horizontal spiegeln"), QStringLiteral("Horizontal spiegeln"), {}, 4);
    xctEditFlipVert = make(QStringLiteral("&Vertikal spiegeln"), QStringLiteral("Vertikal spiegeln"), {}, 5);
    xctEditRotateLeft = make(QStringLiteral("Nach &Links drehen"), QStringLiteral("Nach Links drehen"), {}, 6);
    xctEditRotateRight = make(QStringLiteral("Nach &Rechts drehen"), QStringLiteral("Nach Rechts drehen"), {}, 7);
    xctFxReflect = make(QStringLiteral("Spiegelung hinzufügen"), {});
    xctFxShadow = make(QStringLiteral("Schlagschatten hinzufügen"), {});
    xctFxRound = make(QStringLiteral("Bildecken abrunden"), {});
    xctFxBorder = make(QStringLiteral("Rahmen hinzufügen"), {});
    xctFxBlur = make(QStringLiteral("Bild weichzeichnen"), {});
    xctFxSharpen = make(QStringLiteral("Bild schärfen"), {});
    xctFxSketch = make(QStringLiteral("In Bleistiftzeichnung umwandeln"), {});

    connect(xctFileLoad, &QAction::triggered, this, &TFormImageEditor::LoadAction);
    connect(xctFileReload, &QAction::triggered, this, &TFormImageEditor::ReloadAction);
    // Save with an empty file name asks for one, see SaveImageFile.
    connect(xctFileSave, &QAction::triggered, this, [this] { SaveImageFile(FFileName, false); });
    connect(xctFileSaveAs, &QAction::triggered, this, [this] { SaveImageFile(FFileName, true); });
    connect(xctFilePrint, &QAction::triggered, this, &TFormImageEditor::Print);
    connect(xctViewAutoFit, &QAction::triggered, this, &TFormImageEditor::AutoFitToggled);
    connect(xctViewAlphaChannels, &QAction::toggled, FView, &TImageView::SetShowAlpha);
    // Auto blur switches smoothing in the frame and in the view together.
    connect(xctViewAutoBlur, &QAction::toggled, this, [this](bool on) {
        FImage->AutoBlur(on);
        FView->SetSmooth(on);
    });
    connect(xctEditCopy, &QAction::triggered, this, [this] { Run([this] { FImage->Copy(); }); });
    connect(xctEditUndo, &QAction::triggered, this, [this] { UndoRedo(true); });
    connect(xctEditRedo, &QAction::triggered, this, [this] { UndoRedo(false); });
    // All selection actions route through their tag into SelectTool.
    for (QAction *a : {xctSelectNone, xctSelectRectangle, xctSelectPolygon, xctSelectMagicWand, xctSelectCircle,
                       xctSelectSmooth, xctSelectInverse})
        connect(a, &QAction::triggered, this, [this, a] { SelectTool(a->data().toInt()); });
    connect(xctEditSizeCustom, &QAction::triggered, this, [this] { ResizeImage(-1); });
    connect(xctEditCrop, &QAction::triggered, this, &TFormImageEditor::CropToSelection);
    connect(xctEditColorPicker, &QAction::triggered, this, &TFormImageEditor::PickerToggled);
    connect(xctEditAlphaPicker, &QAction::triggered, this, &TFormImageEditor::RemoverToggled);
    for (QAction *a : {xctFxNegative, xctFxGrayScale, xctFxSepiaScale, xctFxRedEye, xctEditFlipHorz, xctEditFlipVert,
                       xctEditRotateLeft, xctEditRotateRight})
        connect(a, &QAction::triggered, this,
                [this, a] { Run([this, a] { FImage->ProcessSimpleFilter(TSimpleFilter(a->data().toInt())); }); });
    connect(xctFxReflect, &QAction::triggered, this, [this] { Run([this] { FImage->Reflect(40); }); });
    connect(xctFxShadow, &QAction::triggered, this, [this] { Run([this] { FImage->CreateShadow(2); }); });
    // Each rounding uses a radius 12 larger than the last: 12, then 24, then 36. UndoRedo moves
    // the size back and forth, OpenImageFile resets it to 0.
    connect(xctFxRound, &QAction::triggered, this, [this] {
        FCornerSize += 12;
        if (!Run([this] { FImage->Round(FCornerSize, FCornerSize); }))
            FCornerSize -= 12; // nothing rounded: the next use takes the same size
    });
    connect(xctFxBorder, &QAction::triggered, this, [this] { Run([this] { FImage->CreateBorder(2); }); });
    connect(xctFxBlur, &QAction::triggered, this, [this] { Run([this] { FImage->Blur(1); }); });
    connect(xctFxSharpen, &QAction::triggered, this, [this] { Run([this] { FImage->AutoSharp(); }); });
    connect(xctFxSketch, &QAction::triggered, this, [this] { Run([this] { FImage->Sketch(); }); });
}

void TFormImageEditor::CreateLayout()
{
    // Icons from the desktop's theme; without one the buttons show their captions.
    const auto icon = [](QAction *action, const char *name) {
        // Tries the plain theme name, then its "-symbolic" variant; with neither the action keeps
        // no icon.
        QIcon themed = QIcon::fromTheme(QLatin1String(name));
        if (themed.isNull())
            themed = QIcon::fromTheme(QLatin1String(name) + QLatin1String("-symbolic"));
        if (!themed.isNull())
            action->setIcon(themed);
    };
    // The signs of the tool column's buttons without a themed icon.
    const std::pair<QAction *, const char *> signs[] = {
        {xctEditUndo, "↶"}, {xctEditRedo, "↷"}, {xctSelectNone, "∅"}, {xctSelectRectangle, "▭"},
        {xctSelectPolygon, "△"}, {xctSelectMagicWand, "✦"}, {xctEditSize, "↔"}, {xctEditCrop, "✂"},
        {xctEditColorPicker, "✎"}, {xctEditAlphaPicker, "⌫"}, {xctFxGrayScale, "Gr"}, {xctFxSepiaScale, "Se"},
        {xctFxBlur, "Wz"}, {xctFxSharpen, "Sf"}, {xctFxSketch, "Sk"}, {xctFxRedEye, "RA"}, {xctFxReflect, "Sp"},
        {xctFxShadow, "Sc"}, {xctFxRound, "◜"}, {xctFxBorder, "□"}, {xctEditFlipHorz, "⇅"},
        {xctEditFlipVert, "⇆"}, {xctEditRotateLeft, "↺"}, {xctEditRotateRight, "↻"}};
    // The signs are stored as an action property; only the tool column's button lambda reads them.
    for (const auto &[action, sign] : signs)
        action->setProperty("sign", QString::fromUtf8(sign));
    icon(xctFileLoad, "document-open");
    icon(xctFileReload, "view-refresh");
    icon(xctFileSave, "document-save");
    icon(xctFileSaveAs, "document-save-as");
    icon(xctEditCopy, "edit-copy");
    icon(xctFilePrint, "document-print");
    icon(xctViewAutoFit, "zoom-fit-best");
    icon(xctViewAlphaChannels, "image-x-generic");
    icon(xctViewAutoBlur, "blurfx");
    icon(xctEditUndo, "edit-undo");
    icon(xctEditRedo, "edit-redo");
    icon(xctSelectNone, "edit-select-none");
    icon(xctSelectRectangle, "select-rectangular");
    icon(xctSelectPolygon, "select-lasso");
    icon(xctSelectMagicWand, "tool-magic-wand");
    icon(xctSelectCircle, "select-ellipse");
    icon(xctEditSize, "transform-scale");
    icon(xctEditCrop, "transform-crop");
    icon(xctEditColorPicker, "color-picker");
    icon(xctEditAlphaPicker, "edit-clear");
    icon(xctFxGrayScale, "color-mode-black-white");
    icon(xctFxBlur, "blurfx");
    icon(xctFxSharpen, "sharpen");
    icon(xctEditFlipHorz, "object-flip-vertical");
    icon(xctEditFlipVert, "object-flip-horizontal");
    icon(xctEditRotateLeft, "object-rotate-left");
    icon(xctEditRotateRight, "object-rotate-right");

    tbrMain = new QToolBar(this);
    tbrMain->setObjectName(QStringLiteral("tbrMain"));
    tbrMain->setFixedHeight(ScaleSize(34));
    tbrMain->setToolButtonStyle(Qt::ToolButtonFollowStyle);
    tbrMain->addAction(xctFileLoad);
    tbrMain->addAction(xctFileReload);
    tbrMain->addSeparator();
    tbrMain->addAction(xctFileSave);
    tbrMain->addAction(xctFileSaveAs);
    tbrMain->addSeparator();
    tbrMain->addAction(xctEditCopy);
    tbrMain->addAction(xctFilePrint);
    auto *spacer = new QWidget(tbrMain);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tbrMain->addWidget(spacer);
    auto *zoom = new TZoomBox(tbrMain);
    zoom->setObjectName(QStringLiteral("cbxZoom"));
    zoom->addItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("100%"), QStringLiteral("150%"),
                    QStringLiteral("200%"), QStringLiteral("Anpassen")});
    zoom->setCurrentIndex(2);
    zoom->OnDropDown = [this] { ZoomDropDown(); };
    cbxZoom = zoom;
    connect(cbxZoom, &QComboBox::activated, this, &TFormImageEditor::ZoomChosen);
    tbrMain->addWidget(cbxZoom);
    tbrMain->addAction(xctViewAutoFit);
    tbrMain->addAction(xctViewAlphaChannels);
    tbrMain->addAction(xctViewAutoBlur);
    // Toolbar buttons of actions without an icon show their caption text instead.
    for (QAction *a : tbrMain->actions())
        if (auto *button = qobject_cast<QToolButton *>(tbrMain->widgetForAction(a)))
            button->setToolButtonStyle(a->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);

    // The tool column: two buttons a row, dividers between the groups.
    auto *tools = new QWidget(this);
    // The column is a fixed width of two buttons plus margins, scaled for the screen.
    tools->setObjectName(QStringLiteral("pnlTools"));
    tools->setFixedWidth(ScaleSize(69));
    auto *grid = new QGridLayout(tools);
    grid->setContentsMargins(2, 2, 2, 2);
    grid->setSpacing(1);
    int row = 0;
    // Gives icon-less actions a drawn sign before the button is made; the button places itself at
    // the current row in the given column.
    const auto button = [&](QAction *action, int column) {
        if (action->icon().isNull())
            action->setIcon(SignIcon(action->property("sign").toString()));
        auto *b = new QToolButton(tools);
        b->setDefaultAction(action);
        b->setAutoRaise(true);
        b->setToolButtonStyle(action->icon().isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        b->setFixedSize(ScaleSize(31), ScaleSize(28));
        grid->addWidget(b, row, column);
        return b;
    };
    // Fills one row with one or two buttons and moves to the next row.
    const auto pair = [&](QAction *left, QAction *right) {
        button(left, 0);
        if (right)
            button(right, 1);
        ++row;
    };
    const auto divider = [&] {
        auto *line = new QFrame(tools);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        // The divider spans both columns and takes a row of its own.
        grid->addWidget(line, row++, 0, 1, 2);
    };
    pair(xctEditUndo, xctEditRedo);
    divider();
    pair(xctSelectNone, xctSelectRectangle);
    pair(xctSelectPolygon, xctSelectMagicWand);
    divider();
    button(xctEditSize, 0);
    // Read before the row advances, so the cell holds the size button just added; its position
    // places the size menu.
    btnEditSize = static_cast<QToolButton *>(grid->itemAtPosition(row, 0)->widget());
    button(xctEditCrop, 1);
    ++row;
    divider();
    pair(xctEditColorPicker, xctEditAlphaPicker);
    divider();
    pair(xctFxGrayScale, xctFxSepiaScale);
    pair(xctFxBlur, xctFxSharpen);
    pair(xctFxSketch, xctFxRedEye);
    pair(xctFxReflect, xctFxShadow);
    pair(xctFxRound, xctFxBorder);
    divider();
    pair(xctEditFlipHorz, xctEditFlipVert);
    pair(xctEditRotateLeft, xctEditRotateRight);
    // The stretching row pushes the colour field to the bottom of the column.
    grid->setRowStretch(row++, 1);
    cntColor = new TColorField(tools);
    grid->addWidget(cntColor, row, 0, 1, 2, Qt::AlignHCenter);
    // The size action opens the preset menu under the size button's bottom-left corner.
    connect(xctEditSize, &QAction::triggered, this, [this] {
        ppmEditSize->popup(btnEditSize->mapToGlobal(QPoint(0, btnEditSize->height())));
    });

    stbMain = new QStatusBar(this);
    stbMain->setSizeGripEnabled(true);
    // Panels for format, size, colours, dpi and mouse position; the last one takes the spare width
    // and is right-aligned. Their start texts stay until the first refresh.
    const int widths[5] = {220, 100, 180, 70, 50};
    const char *starts[5] = {"Format", "Größe", "Farben", "Dpi", "Pos.         "};
    for (int i = 0; i < 5; ++i) {
        auto *panel = new QLabel(QString::fromUtf8(starts[i]), stbMain);
        panel->setAlignment(i == 4 ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignCenter);
        panel->setMinimumWidth(ScaleSize(widths[i]));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        stbMain->addWidget(panel, i == 4 ? 1 : 0);
        FPanels[size_t(i)] = panel;
    }
    auto *loader = new QProgressBar(stbMain);
    loader->setObjectName(QStringLiteral("imgLoader"));
    loader->setRange(0, 0); // moving without an end: busy
    loader->setTextVisible(false);
    loader->setMaximumSize(ScaleSize(46), ScaleSize(12));
    loader->hide();
    stbMain->addPermanentWidget(loader);
    imgLoader = loader;

    // Tool column on the left, the view taking the rest; toolbar above, status bar below.
    auto *middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(tools);
    middle->addWidget(FView, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(tbrMain);
    layout->addLayout(middle, 1);
    layout->addWidget(stbMain);
}

void TFormImageEditor::CreateMenus()
{
    // The preset sizes, a separator, then the custom size entry.
    ppmEditSize = new QMenu(this);
    for (QAction *preset : xctEditSizePresets)
        ppmEditSize->addAction(preset);
    ppmEditSize->addSeparator();
    ppmEditSize->addAction(xctEditSizeCustom);

    ppmEditor = new QMenu(this);
    QMenu *selection = ppmEditor->addMenu(QStringLiteral("Auswahl"));
    for (QAction *a : {xctSelectNone, xctSelectRectangle, xctSelectPolygon, xctSelectMagicWand, xctSelectCircle})
        selection->addAction(a);
    selection->addSeparator();
    selection->addAction(xctSelectInverse);
    selection->addAction(xctSelectSmooth);
    selection->addSeparator();
    selection->addAction(xctEditCrop);
    QMenu *edit = ppmEditor->addMenu(QStringLiteral("Bearbeiten"));
    // addMenu returns the submenu's action, which takes the size action's caption.
    QAction *size = edit->addMenu(ppmEditSize);
    size->setText(xctEditSize->text());
    edit->addSeparator();
    edit->addAction(xctEditColorPicker);
    edit->addAction(xctEditAlphaPicker);
    edit->addSeparator();
    edit->addAction(xctEditFlipHorz);
    edit->addAction(xctEditFlipVert);
    edit->addSeparator();
    edit->addAction(xctEditRotateLeft);
    edit->addAction(xctEditRotateRight);
    edit->addSeparator();
    edit->addAction(xctEditCopy);
    QMenu *effects = ppmEditor->addMenu(QStringLiteral("Effekte"));
    for (QAction *a : {xctFxGrayScale, xctFxSepiaScale, xctFxSketch})
        effects->addAction(a);
    effects->addSeparator();
    for (QAction *a : {xctFxBlur, xctFxSharpen, xctFxNegative, xctFxRedEye})
        effects->addAction(a);
    effects->addSeparator();
    for (QAction *a : {xctFxReflect, xctFxShadow, xctFxRound, xctFxBorder})
        effects->addAction(a);
    // A right click on the view opens the editor menu at the click point.
    FView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { ppmEditor->popup(FView->mapToGlobal(pos)); });
}

// --- state ---------------------------------------------------------------------------------------

void TFormImageEditor::UpdateActions()
{
    // Save depends on the modified flag alone, reload needs an image as well. Crop, feathering,
    // inversion and red-eye need a selection; undo and redo need entries. The zoom box is off
    // while auto-fit is on.
    const bool image = FImage->Exists();
    const bool modified = FImage->Modified();
    const bool selection = image && FImage->HasSelection();
    xctFileReload->setEnabled(image && modified);
    xctFileSave->setEnabled(modified);
    for (QAction *a : {xctFileSaveAs, xctFilePrint, xctEditCopy, xctEditSize, xctEditSizeCustom, xctEditFlipHorz,
                       xctEditFlipVert, xctEditRotateLeft, xctEditRotateRight, xctEditColorPicker, xctEditAlphaPicker,
                       xctSelectRectangle, xctSelectPolygon, xctSelectMagicWand, xctSelectCircle, xctFxGrayScale,
                       xctFxSepiaScale, xctFxSketch, xctFxNegative, xctFxSharpen, xctFxBlur, xctFxReflect, xctFxShadow,
                       xctFxRound, xctFxBorder})
        a->setEnabled(image);
    for (QAction *a : {xctEditCrop, xctSelectSmooth, xctSelectInverse, xctFxRedEye})
        a->setEnabled(selection);
    xctEditUndo->setEnabled(FImage->UndoCount() > 0);
    xctEditRedo->setEnabled(FImage->RedoCount() > 0);
    cbxZoom->setEnabled(image && !xctViewAutoFit->isChecked());
}

void TFormImageEditor::UpdateCaption()
{
    // From here on the position panel and notifications keep updating even if the image goes away.
    FRefreshed = true;
    const QString name = FFileName.isEmpty() ? QStringLiteral("Neu") : QFileInfo(FFileName).fileName();
    // For example "Bild-Editor [foto.png*]" for a modified file, or "Neu" as name without a file.
    setWindowTitle(QStringLiteral("Bild-Editor [%1%2]").arg(name, FImage->Modified() ? QStringLiteral("*") : QString()));
}

void TFormImageEditor::UpdateStatusBar()
{
    if (FImage->Exists()) {
        FPanels[0]->setText(FImage->FileType());
        FPanels[1]->setText(QStringLiteral("%1 x %2px").arg(FImage->Width()).arg(FImage->Height()));
        FPanels[2]->setText(QStringLiteral("%1 Farben (%2 Bit)").arg(FImage->BitDepth()).arg(FImage->BitsPerPixel()));
        FPanels[3]->setText(QStringLiteral("%1 Dpi").arg(FImage->Dpi()));
    } else {
        FPanels[0]->setText(QStringLiteral("(Kein Bild geladen)"));
        for (int i = 1; i <= 3; ++i)
            FPanels[size_t(i)]->setText(QStringLiteral("---"));
    }
    UpdatePositionPanel();
}

void TFormImageEditor::UpdatePositionPanel()
{
    // Until the first refresh with no image, the panel keeps its design text.
    if (!FRefreshed && !FImage->Exists())
        return; // the design text stands
    QString text = QStringLiteral("%1, %2").arg(FMouse.x()).arg(FMouse.y());
    // Selection size as right minus left and bottom minus top: a selection from x 10 to 110 shows
    // 100.
    if (FImage->HasSelection())
        text += QStringLiteral(" [%1 x %2]").arg(FImage->SelX2() - FImage->SelX1()).arg(FImage->SelY2() - FImage->SelY1());
    FPanels[4]->setText(text + QStringLiteral("     "));
}

QString TFormImageEditor::StatusText(int panel) const
{
    // Panels 0 to 4 return their text; any other index gives an empty string.
    return panel >= 0 && panel < 5 ? FPanels[size_t(panel)]->text() : QString();
}

// Only application notifications count; busy begin and end are taken only with a zero data value.
void TFormImageEditor::ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr)
{
    if (typeId != korvel::otApplication)
        return;
    if (actionId == korvel::oaBusyBegin && dataPtr == 0)
        SetBusy(true);
    else if (actionId == korvel::oaBusyEnd && dataPtr == 0)
        SetBusy(false);
    else if (actionId == korvel::oaImageModified) {
        // The design texts stand until an image was there.
        if (FRefreshed || FImage->Exists()) {
            UpdateCaption();
            UpdateStatusBar();
        }
        UpdateActions();
    }
}

// Begins and ends nest: the cursor and the busy bar appear at 0 to 1 and go at 1 to 0. An end at
// count 0 is ignored. A close that waited during the work is started when the last end arrives.
void TFormImageEditor::SetBusy(bool busy)
{
    if (busy) {
        if (FBusyCount++ == 0) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            imgLoader->show();
        }
    } else if (FBusyCount > 0 && --FBusyCount == 0) {
        imgLoader->hide();
        QApplication::restoreOverrideCursor();
        ClosePending();
    }
}

// Nothing happens unless done stored a result while busy.
void TFormImageEditor::ClosePending()
{
    if (FPendingResult < 0)
        return;
    // Queued: the work that ended still has to unwind before the window may go.
    QTimer::singleShot(0, this, [this] {
        // Checked again when the queued call runs, since new work may have begun or the result
        // been taken meanwhile.
        if (FPendingResult >= 0 && !Busy())
            done(std::exchange(FPendingResult, -1));
    });
}

// Busy while any notified phase is open or the frame itself reports work.
bool TFormImageEditor::Busy() const
{
    return FBusyCount > 0 || FImage->IsBusy();
}

// Runs one frame operation synchronously; returns false when busy, when the window went during the
// work, or when EImageError was thrown.
bool TFormImageEditor::Run(const std::function<void()> &op)
{
    if (Busy())
        return false;
    const QPointer<TFormImageEditor> self(this);
    QString error;
    try {
        op();
    } catch (const EImageError &e) {
        error = e.Message();
    }
    // The operation may run nested event loops in which the window is deleted; then no member is
    // touched.
    if (!self)
        return false; // the window went while the work ran
    if (!error.isEmpty())
        ShowWarning(QStringLiteral("Die Bildoperation ist fehlgeschlagen."), error);
    UpdateActions();
    UpdateCaption();
    UpdateStatusBar();
    // A close requested during the operation is carried out now.
    ClosePending();
    return error.isEmpty();
}

void TFormImageEditor::ShowWarning(const QString &text, const QString &reason)
{
    QMessageBox box(QMessageBox::Warning, windowTitle(), reason.isEmpty() ? text : text + u'\n' + reason,
                    QMessageBox::Ok, this);
    box.exec();
}

// --- opening, closing, files ---------------------------------------------------------------------

void TFormImageEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The property makes the sizing run once; later shows keep the size the user chose.
    if (property("zvSized").toBool())
        return;
    setProperty("zvSized", true);
    setMinimumSize(ScaleSize(520), ScaleSize(400));
    TImageEditorSettings *settings = EditorSettings();
    // Size priority: the Execute arguments, then the saved size, then 816 x 566 scaled.
    const int w = FWidth != 0 ? FWidth : settings && settings->Width ? int(settings->Width) : ScaleSize(816);
    const int h = FHeight != 0 ? FHeight : settings && settings->Height ? int(settings->Height) : ScaleSize(566);
    resize(w, h);
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Auto-fit comes from the settings and is switched on through the same path as the toolbar
    // toggle.
    if (settings && settings->AutoFit && !xctViewAutoFit->isChecked()) {
        xctViewAutoFit->setChecked(true);
        AutoFitToggled();
    }
    FView->setFocus();
}

// Returns true when the window may close or another file may replace the image.
bool TFormImageEditor::CloseQuery()
{
    if (!FImage->Modified())
        return true;
    switch (AskQuestion(this, QMessageBox::Question, windowTitle(), QStringLiteral("Änderungen speichern?"),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes)) {
    case QMessageBox::Yes:
        // A cancelled file name or failed save keeps the window and the image.
        return SaveImageFile(FFileName, false);
    case QMessageBox::No:
        return true;
    default:
        return false;
    }
}

// Every close goes here: Escape, the colour field, the close button and reject.
void TFormImageEditor::done(int result)
{
    if (Busy()) {
        // Closed while the frame works (the main hotkey, the window manager): the window
        // closes once the work has ended, never under it.
        FPendingResult = result;
        return;
    }
    const QPointer<TFormImageEditor> self(this);
    // The question box runs its own loop, during which the window may be deleted.
    if (!CloseQuery() || !self)
        return;
    QDialog::done(result);
}

// Resets the tools and corner size before loading. A failed load warns only when the file exists;
// an empty name or missing file leaves an empty editor without a message.
bool TFormImageEditor::OpenImageFile(const QString &fileName)
{
    FFileName = fileName;
    FCornerSize = 0;
    xctEditAlphaPicker->setChecked(false);
    xctEditColorPicker->setChecked(false);
    FView->SetPickerCursor(false);
    SelectTool(0);
    FView->SetTool(TImageView::mtScroll);
    const QPointer<TFormImageEditor> self(this);
    // Loading may run nested event loops, so the window is checked after it and after the warning.
    const bool loaded = FImage->Load(fileName);
    if (!self)
        return false;
    if (loaded) {
        UpdateCaption();
        UpdateStatusBar();
        if (xctViewAutoFit->isChecked())
            FView->FitToView();
    } else if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
        ShowWarning(QStringLiteral("Das Bild konnte nicht geladen werden."), FImage->LastError());
    }
    if (!self)
        return false;
    UpdateActions();
    ClosePending();
    return loaded;
}

QString TFormImageEditor::AskFileName(bool save, const QString &preset)
{
    // A set hook replaces the whole dialog, preview included.
    if (const auto &hook = FileDialogHook())
        return hook(save, preset);
    QFileDialog dialog(this, save ? QStringLiteral("Bild speichern...") : QStringLiteral("Bild laden..."));
    // The Qt dialog is used so its grid layout can take the preview.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setNameFilters(DialogFilters(save ? WritableExtensions() : SupportedExtensions()));
    if (save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The default suffix comes from the preset, so a name typed without a suffix keeps the old
        // file's format.
        dialog.setDefaultSuffix(QFileInfo(preset).suffix());
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (!preset.isEmpty()) {
        dialog.setDirectory(QFileInfo(preset).absolutePath());
        dialog.selectFile(QFileInfo(preset).fileName());
    }
    // A preview of the file under the cursor beside the list.
    auto *preview = new QLabel(&dialog);
    preview->setFixedSize(ScaleSize(160), ScaleSize(160));
    preview->setAlignment(Qt::AlignCenter);
    preview->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // The preview goes into a new column in row 1, only when the dialog's layout is a grid.
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(preview, 1, grid->columnCount(), 1, 1);
    connect(&dialog, &QFileDialog::currentChanged, preview, [preview](const QString &path) {
        QImageReader reader(path);
        const QSize size = reader.size();
        // Large images are read already scaled: 4000 x 3000 into 160 x 160 becomes 160 x 120.
        // boundedTo keeps small ones as they are, so 100 x 50 stays 100 x 50.
        if (size.isValid() && size.width() > 0 && size.height() > 0)
            reader.setScaledSize(size.scaled(preview->size(), Qt::KeepAspectRatio).boundedTo(size));
        const QImage image = reader.read();
        preview->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// Saves under the given name, or asks for one when it is empty or askName is set; the new name
// becomes the window's file name before saving.
bool TFormImageEditor::SaveImageFile(const QString &fileName, bool askName)
{
    if (Busy())
        return false;
    QString name = fileName;
    if (name.isEmpty() || askName) {
        name = AskFileName(true, fileName);
        if (name.isEmpty())
            return false;
    }
    FFileName = name;
    const QPointer<TFormImageEditor> self(this);
    const bool saved = FImage->Save(FFileName, true, ifDefault);
    // Saving may run nested event loops in which the window is deleted.
    if (!self)
        return false;
    if (!saved) {
        ShowWarning(QStringLiteral("Das Bild konnte nicht gespeichert werden."), FImage->LastError());
        return false;
    }
    // The saved state counts as unmodified again.
    FImage->ClearModifiedSilently();
    UpdateCaption();
    UpdateActions();
    return true;
}

void TFormImageEditor::LoadAction()
{
    // CloseQuery first offers to save the current image, and cancelling it stops the load.
    if (Busy() || !CloseQuery())
        return;
    const QString name = AskFileName(false, FFileName);
    if (name.isEmpty())
        return;
    FFileName = name;
    OpenImageFile(FFileName);
}

void TFormImageEditor::ReloadAction()
{
    if (Busy())
        return;
    // Without changes the reload runs without asking.
    if (FImage->Modified()
        && !AskYesNo(this, windowTitle(), QStringLiteral("Änderungen wirklich verwerfen?")))
        return;
    OpenImageFile(FFileName);
}

// --- tools ---------------------------------------------------------------------------------------

void TFormImageEditor::SelectTool(int tag)
{
    // Tags 1 to 4 set a selection mode, 10 and 11 change the selection and leave mode and remover
    // as they are, and any other tag returns to scrolling and drops the selection.
    switch (tag) {
    case 1:
        FView->SetTool(TImageView::mtSelect);
        xctSelectRectangle->setChecked(true);
        break;
    case 2:
        FView->SetTool(TImageView::mtSelectPolygon);
        xctSelectPolygon->setChecked(true);
        break;
    case 3:
        FView->SetTool(TImageView::mtSelectMagicWand);
        xctSelectMagicWand->setChecked(true);
        break;
    case 4:
        FView->SetTool(TImageView::mtSelectCircle);
        xctSelectCircle->setChecked(true);
        break;
    case 10:
        Run([this] { FImage->FeatherSelection(); });
        return;
    case 11:
        Run([this] { FImage->InvertSelection(); });
        return;
    default:
        FView->SetTool(TImageView::mtScroll);
        xctSelectNone->setChecked(true);
        FImage->RemoveSelection();
        break;
    }
    // A selection tool ends the colour remover.
    if (xctEditAlphaPicker->isChecked()) {
        xctEditAlphaPicker->setChecked(false);
        FView->SetPickerCursor(xctEditColorPicker->isChecked());
    }
}

void TFormImageEditor::PickerToggled()
{
    // Checking the colour picker leaves the alpha fill mode for plain scrolling.
    FView->SetPickerCursor(xctEditColorPicker->isChecked());
    if (xctEditColorPicker->isChecked() && FView->Tool() == TImageView::mtAlphaFill)
        SelectTool(0);
    // Cleared until the mouse passes over the image with a picker on.
    cntColor->setToolTip(QString());
}

void TFormImageEditor::RemoverToggled()
{
    // Unchecking the remover returns to scrolling and marks the no-selection mode as checked.
    if (xctEditAlphaPicker->isChecked()) {
        FView->SetTool(TImageView::mtAlphaFill);
        FView->SetPickerCursor(true);
    } else {
        FView->SetTool(TImageView::mtScroll);
        FView->SetPickerCursor(false);
        xctSelectNone->setChecked(true);
    }
}

void TFormImageEditor::ViewMouseMoved(const QPoint &pos)
{
    FMouse = pos;
    UpdatePositionPanel();
    // A negative x counts as outside the image; other positions are clamped into it, so x 150 on a
    // 100 px wide image reads column 99.
    if ((xctEditColorPicker->isChecked() || xctEditAlphaPicker->isChecked()) && FImage->Exists() && pos.x() >= 0) {
        const QPoint at(std::clamp(pos.x(), 0, FImage->Width() - 1), std::clamp(pos.y(), 0, FImage->Height() - 1));
        cntColor->SetColor(BgrOf(FView->PixelAt(at)));
        cntColor->setToolTip(QStringLiteral("Doppelklicken, um Farbe zu übernehmen"));
    }
}

void TFormImageEditor::ViewClicked()
{
    // A click takes the colour once and ends the picker; the colour field keeps that colour.
    if (xctEditColorPicker->isChecked()) {
        xctEditColorPicker->setChecked(false);
        FView->SetPickerCursor(false);
    }
}

// --- zoom ----------------------------------------------------------------------------------------

void TFormImageEditor::SetZoom(double percent)
{
    // FUpdating suppresses the view's own change signal; ViewChanged then runs once with the new
    // zoom.
    FUpdating = true;
    FView->SetZoom(percent);
    FUpdating = false;
    ViewChanged();
}

void TFormImageEditor::ZoomChosen(int index)
{
    // The zoom comes from the digits of the item text: "150%" gives 150; "Anpassen" has none and
    // fits the image. The inserted entry works the same way.
    const QString text = cbxZoom->itemText(index);
    QString digits;
    for (const QChar c : text)
        if (c.isDigit())
            digits += c;
    if (!digits.isEmpty()) {
        bool ok = false;
        const int value = digits.toInt(&ok);
        // With FUpdating set the view's change signal adds no entry, so the chosen item stays
        // current.
        FUpdating = true;
        FView->SetZoom(ok ? value : 100);
        FUpdating = false;
        UpdatePositionPanel();
    } else {
        FView->FitToView();
        ViewChanged();
    }
    FView->setFocus();
}

void TFormImageEditor::ViewChanged()
{
    // Ignored during SetZoom or ZoomChosen and before the zoom box exists.
    if (FUpdating || !cbxZoom)
        return;
    // The current-zoom entry is inserted once at index 0 and reused after that until the list
    // opens.
    if (cbxZoom->itemData(0).toInt() != InsertedZoom)
        cbxZoom->insertItem(0, QString(), InsertedZoom);
    // The zoom is cut to whole percent: 37.5 shows as "37%".
    cbxZoom->setItemText(0, QStringLiteral("%1%").arg(int(FView->Zoom())));
    cbxZoom->setCurrentIndex(0);
    UpdatePositionPanel();
}

void TFormImageEditor::ZoomDropDown()
{
    if (cbxZoom->itemData(0).toInt() == InsertedZoom)
        cbxZoom->removeItem(0);
}

void TFormImageEditor::AutoFitToggled()
{
    const bool on = xctViewAutoFit->isChecked();
    if (on) {
        // The zoom before auto-fit is kept and restored when it goes off; if none was kept, 100 %
        // is used.
        FRememberedZoom = int(FView->Zoom());
        FView->SetAutoFit(true);
    } else {
        FView->SetAutoFit(false);
        SetZoom(FRememberedZoom != 0 ? FRememberedZoom : 100);
    }
    UpdateActions();
}

// --- editing -------------------------------------------------------------------------------------

void TFormImageEditor::UndoRedo(bool undo)
{
    if (Busy())
        return;
    // The name is read before the step, since afterwards it names the next entry.
    const bool rounding = (undo ? FImage->UndoName() : FImage->RedoName()).compare(QLatin1String("RoundImage"), Qt::CaseInsensitive) == 0;
    if (undo ? FImage->UndoCount() == 0 : FImage->RedoCount() == 0)
        return;
    // Keeps FCornerSize in step with the image: undoing a rounding lowers it by 12, redoing raises
    // it.
    if (Run([this, undo] { undo ? FImage->Undo() : FImage->Redo(); }) && rounding)
        FCornerSize += undo ? -12 : 12;
}

void TFormImageEditor::ResizeImage(int tag)
{
    if (!FImage->Exists() || Busy())
        return;
    const bool custom = tag < 0;
    // Presets use the tag for both sides; the custom dialog starts from the current size and dpi.
    int w = custom ? FImage->Width() : tag, h = custom ? FImage->Height() : tag, dpi = FImage->Dpi();
    TResizeMode mode = rmResampling;
    TResizeAnchor anchor = raCenter;
    if (custom && !TFormImageSize::Execute(w, h, dpi, mode, anchor, this))
        return;
    // The caps first: a size the frame cannot hold changes nothing.
    const auto fits = [](qint64 width, qint64 height) {
        return width >= 1 && height >= 1 && width <= TScriptImage::MaxSide && height <= TScriptImage::MaxSide
               && width * height <= TScriptImage::MaxPixels;
    };
    const int oldDpi = FImage->Dpi();
    // The size a dpi change would give: 1000 x 800 at 72 dpi becomes 2000 x 1600 at 144 dpi.
    // Without a dpi the size stays.
    const qint64 scaledW = oldDpi > 0 ? std::llround(double(FImage->Width()) * dpi / oldDpi) : FImage->Width();
    const qint64 scaledH = oldDpi > 0 ? std::llround(double(FImage->Height()) * dpi / oldDpi) : FImage->Height();
    if (!fits(w, h) || (dpi != oldDpi && !fits(scaledW, scaledH))) {
        ShowWarning(QStringLiteral("Die gewünschte Bildgröße ist zu groß (höchstens 16.384 Pixel je Seite und 128 "
                                   "Megapixel)."),
                    QString());
        return;
    }
    // The resolution changes first; if that fails, the size is left alone.
    if (dpi != oldDpi && !Run([this, dpi] { FImage->ChangeResolution(dpi); }))
        return;
    // The crop anchor is set in the shared settings only for this operation.
    if (FImage->Width() != w || FImage->Height() != h) {
        IImageSettings *settings = FImage->Settings();
        const TZVCropAnchor kept = settings->CropAnchor();
        settings->SetCropAnchor(TZVCropAnchor(anchor));
        const QPointer<TFormImageEditor> self(this);
        Run([this, w, h, mode] {
            if (mode == rmResizing)
                FImage->Resize(w, h, 0);
            else if (mode == rmRemolding)
                FImage->Remold(w, h);
            else
                FImage->Resample(w, h);
        });
        settings->SetCropAnchor(kept); // also when the operation failed
        // Run may have lost the window during the work; then nothing more is touched.
        if (!self)
            return;
    }
    // The old selection no longer matches the new size.
    FImage->RemoveSelection();
    UpdateStatusBar();
}

void TFormImageEditor::CropToSelection()
{
    if (!FImage->HasSelection())
        return;
    // After cropping the tool goes back to no selection.
    Run([this] { FImage->CropToSelection(); });
    SelectTool(0);
}

void TFormImageEditor::Print()
{
    if (!FImage->Exists())
        return;
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Bild drucken"));
    // The picture is copied out of the view once, for the preview and for printing.
    const QImage image = FView->Picture();
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this, [image](QPrinter *target) {
        QPainter p(target);
        // Scales the image to the page keeping its shape: a 400 x 300 image on a 4000 x 6000 page
        // gets a 4000 x 3000 viewport, and the window maps image pixels onto it.
        const QRect page = p.viewport();
        QSize size = image.size();
        size.scale(page.size(), Qt::KeepAspectRatio);
        p.setViewport(page.x(), page.y(), size.width(), size.height());
        p.setWindow(image.rect());
        p.drawImage(0, 0, image);
    });
    dialog.exec();
}

void TFormImageEditor::Adjustments()
{
    if (!FImage->Exists() || Busy())
        return;
    // The dialog works on the frame and shows a reduced preview; the frame changes only after it
    // is accepted.
    TFormImageAdjust dialog(FImage.get(), this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // Run is synchronous, so the dialog is still alive while the lambda reads it.
    Run([this, &dialog] { FImage->Adjustment(dialog.Kind(), dialog.Values()); });
}

// --- keys ----------------------------------------------------------------------------------------

bool TFormImageEditor::HandleKey(QKeyEvent *key)
{
    // The keypad flag is split off so Ctrl with a keypad key differs from Ctrl with the main key
    // of the same name.
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    const bool keypad = key->modifiers().testFlag(Qt::KeypadModifier);
    // Escape works in stages: it first cancels an open polygon, then drops a selection, and only
    // then closes the window.
    if (mods == Qt::NoModifier && key->key() == Qt::Key_Escape) {
        if (FView->CancelPolygon())
            return true;
        if (FImage->HasSelection()) {
            SelectTool(0);
            return true;
        }
        done(QDialog::Rejected);
        return true;
    }
    if (mods == Qt::NoModifier && key->key() == Qt::Key_Delete) {
        if (FImage->HasSelection())
            Run([this] { FImage->DeleteSelection(0xFFFFFF); });
        return true;
    }
    if (mods == Qt::ControlModifier && keypad) {
        switch (key->key()) {
        case Qt::Key_0:
        case Qt::Key_Insert:
            SetZoom(100);
            return true;
        case Qt::Key_Asterisk:
            FView->FitToView();
            ViewChanged();
            return true;
        case Qt::Key_Plus:
            // Steps of 25 from the truncated zoom, held within the view's limits: 137.5 becomes
            // 162.
            SetZoom(std::min(std::trunc(FView->Zoom()) + 25, TImageView::MaxZoom));
            return true;
        case Qt::Key_Minus:
            SetZoom(std::max(std::trunc(FView->Zoom()) - 25, TImageView::MinZoom));
            return true;
        default:
            break;
        }
    }
    // Ctrl+F3 opens the adjustments dialog.
    if (mods == Qt::ControlModifier && key->key() == Qt::Key_F3) {
        Adjustments();
        return true;
    }
    return false;
}

bool TFormImageEditor::eventFilter(QObject *watched, QEvent *event)
{
    // Input events are swallowed while busy; the other events pass unchanged.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        // While the frame works the window takes no input.
        if (Busy()) {
            event->accept();
            return true;
        }
        break;
    default:
        break;
    }
    // Keys reach HandleKey before any control, so Escape, Delete and the zoom keys work wherever
    // the focus is.
    if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent *>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

} // namespace ziven
