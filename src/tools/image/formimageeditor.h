#pragma once

// The modal image editor: an image frame in a view with a toolbar, a tool column, menus, a zoom
// box and a status bar. It doubles as the command line's colour picker: a double click on the
// colour field closes it and hands over the colour last taken from the image.

#include <tools/image/formimagesize.h>
#include <tools/image/imagetypes.h>

#include <korvel/observer.h>

#include <QDialog>
#include <QPointer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QComboBox;
class QFileDialog;
class QLabel;
class QMenu;
class QStatusBar;
class QToolBar;
class QToolButton;

namespace ziven {

class TImageView;
class TScriptImage;

/// The colour field under the tool column: shows a colour; a double click reports it.
class TColorField : public QWidget
{
    Q_OBJECT

public:
    explicit TColorField(QWidget *parent = nullptr);
    /// The colour as blue-green-red (0x00BBGGRR).
    quint32 Color() const { return FColor; }
    void SetColor(quint32 bgr);

signals:
    void DoubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    quint32 FColor = 0xFFFFFF;
};

class TFormImageEditor : public QDialog, public korvel::IKVObServerClient
{
    Q_OBJECT

public:
    /// PickedColor without a colour.
    static constexpr quint32 NoColor = 0x1FFFFFFF;

    explicit TFormImageEditor(QWidget *parent = nullptr);
    ~TFormImageEditor() override;

    /// Opens the editor modally with fileName (may be empty); width and height 0 take the
    /// stored size. True only when it was closed by a double click on the colour field. While
    /// one is open the call brings it to the front and answers false.
    static bool Execute(const QString &fileName, int width = 0, int height = 0);
    static TFormImageEditor *Instance() { return FInstance.data(); }
    /// The colour the last Execute handed over (blue-green-red), else NoColor.
    static quint32 PickedColor() { return FPickedColor; }
    /// Lower-case extensions with the dot that the editor opens.
    static QStringList SupportedExtensions();
    static bool IsSupportedFile(const QString &fileName);

    void UpdateActions();
    void UpdateCaption();
    void UpdateStatusBar();
    void UpdatePositionPanel();
    /// Loads the file (an existing one that fails is reported); the view is empty on failure.
    bool OpenImageFile(const QString &fileName);
    /// Saves under fileName, asking for a name when it is empty or askName; false when not saved.
    bool SaveImageFile(const QString &fileName, bool askName);
    /// The closing question; true when the window may close.
    bool CloseQuery();
    void SetZoom(double percent);
    /// Runs a preset (16…256) or the custom size (-1) as the size menu does.
    void ResizeImage(int tag);

    TScriptImage *Image() const { return FImage.get(); }
    TImageView *View() const { return FView; }
    QString FileName() const { return FFileName; }
    QString StatusText(int panel) const;
    int CornerSize() const { return FCornerSize; }

    void ObServerNotification(int typeId, int actionId, std::intptr_t dataPtr) override;

    /// Test hook: answers the file dialogs (empty: cancelled) instead of showing them.
    static std::function<QString(bool save, const QString &preset)> &FileDialogHook();

    QToolBar *tbrMain = nullptr;
    QComboBox *cbxZoom = nullptr;
    TColorField *cntColor = nullptr;
    QStatusBar *stbMain = nullptr;
    QWidget *imgLoader = nullptr;
    QMenu *ppmEditor = nullptr;
    QMenu *ppmEditSize = nullptr;
    QToolButton *btnEditSize = nullptr;

    QAction *xctFileLoad = nullptr;
    QAction *xctFileSave = nullptr;
    QAction *xctFileSaveAs = nullptr;
    QAction *xctFileReload = nullptr;
    QAction *xctFilePrint = nullptr;
    QAction *xctViewAutoFit = nullptr;
    QAction *xctViewAlphaChannels = nullptr;
    QAction *xctViewAutoBlur = nullptr;
    QAction *xctEditCopy = nullptr;
    QAction *xctEditUndo = nullptr;
    QAction *xctEditRedo = nullptr;
    QAction *xctSelectNone = nullptr;
    QAction *xctSelectRectangle = nullptr;
    QAction *xctSelectPolygon = nullptr;
    QAction *xctSelectMagicWand = nullptr;
    QAction *xctSelectCircle = nullptr;
    QAction *xctSelectSmooth = nullptr;
    QAction *xctSelectInverse = nullptr;
    QAction *xctEditSize = nullptr;
    std::array<QAction *, 6> xctEditSizePresets{}; // 16, 32, 48, 64, 128, 256
    QAction *xctEditSizeCustom = nullptr;
    QAction *xctEditCrop = nullptr;
    QAction *xctEditColorPicker = nullptr;
    QAction *xctEditAlphaPicker = nullptr;
    QAction *xctFxNegative = nullptr;
    QAction *xctFxGrayScale = nullptr;
    QAction *xctFxSepiaScale = nullptr;
    QAction *xctFxRedEye = nullptr;
    QAction *xctEditFlipHorz = nullptr;
    QAction *xctEditFlipVert = nullptr;
    QAction *xctEditRotateLeft = nullptr;
    QAction *xctEditRotateRight = nullptr;
    QAction *xctFxReflect = nullptr;
    QAction *xctFxShadow = nullptr;
    QAction *xctFxRound = nullptr;
    QAction *xctFxBorder = nullptr;
    QAction *xctFxBlur = nullptr;
    QAction *xctFxSharpen = nullptr;
    QAction *xctFxSketch = nullptr;

public:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void CreateActions();
    void CreateLayout();
    void CreateMenus();
    void SetBusy(bool busy);
    /// Closes the window a close waited for once the work has ended.
    void ClosePending();
    bool Busy() const;
    /// Runs a frame operation; a failure is shown. False when it failed or the window went.
    bool Run(const std::function<void()> &op);
    void SelectTool(int tag);
    void PickerToggled();
    void RemoverToggled();
    void ViewMouseMoved(const QPoint &pos);
    void ViewClicked();
    void ViewChanged();
    void ZoomChosen(int index);
    void ZoomDropDown();
    void AutoFitToggled();
    void UndoRedo(bool undo);
    void CropToSelection();
    void Print();
    void Adjustments();
    void LoadAction();
    void ReloadAction();
    bool HandleKey(QKeyEvent *key);
    void ShowWarning(const QString &text, const QString &reason);
    QString AskFileName(bool save, const QString &preset);
    void FinishRun();

    TImageSettingsValues FOwnSettings; // without the macro image object
    std::shared_ptr<TScriptImage> FImage;
    TImageView *FView = nullptr;
    std::array<QLabel *, 5> FPanels{};
    QActionGroup *FSelectGroup = nullptr;
    QActionGroup *FPickerGroup = nullptr;
    int FWidth = 0;
    int FHeight = 0;
    QString FFileName;
    bool FUpdating = false;
    bool FRefreshed = false; // caption and status left their design texts
    int FCornerSize = 0;
    int FRememberedZoom = 0;
    int FBusyCount = 0;
    int FPendingResult = -1;
    QPoint FMouse{-1, -1};
    static QPointer<TFormImageEditor> FInstance;
    static quint32 FPickedColor;
};

} // namespace ziven
