#pragma once

#include <korvel/dialogservice.h>

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>

namespace korvel {

/// A colour value (blue-green-red byte order, red in bits 0 to 7) as a QColor.
inline QColor KVColor(quint32 bgr)
{
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

/// A QColor as a colour value in blue-green-red byte order.
inline quint32 KVColorValue(const QColor &color)
{
    return quint32(color.red()) | (quint32(color.green()) << 8) | (quint32(color.blue()) << 16);
}

/// The helper library's message box: a borderless, self-painted window with a coloured title
/// strip, a type symbol, a close symbol, a word-wrapped message and up to three flat buttons with
/// German captions. The class functions show it modally and free it before they return.
///
/// Keys (typed characters, letters only in lower case):
///   type                 Enter      Esc        "j", "o"   "n", "s"
///   info/warning/error   button 2   button 2   button 2   nothing
///   question             button 2   button 3   button 2   button 3
///   custom               button 1   button 3   button 1   button 2
/// A key answers for its button even when the button is hidden, so Esc answers OK in an
/// information, warning or error dialog and "n" gives mrNo in a custom dialog without button 2;
/// callers rely on both. The close symbol answers mrClose, which no Boolean function counts as OK.
/// Closing the window by any other means answers mrCancel.
///
/// GUI thread only.
class TKVDialog : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
    Q_PROPERTY(QString Text READ Text WRITE SetText)

public:
    using TDialogType = TKVDialogType;

    enum TButtonType : quint8 {
        btNormal, ///< framed push button with a caption
        btSymbol, ///< close symbol: framed only while hovered
        btStatic, ///< type symbol: never framed, never pressed
    };

    /// Modal results.
    enum TModalResult : int {
        mrNone = 0,
        mrOk = 1,
        mrCancel = 2,
        mrYes = 6,
        mrNo = 7,
        mrClose = 11,
    };

    /// State of one painted button; the dialog owns all five.
    class TDialogButton
    {
    public:
        TDialogButton(TKVDialog *owner, TButtonType buttonType);

        TKVDialog *Owner() const { return FOwner; }
        TButtonType ButtonType() const { return FButtonType; }
        quint32 Color() const { return FColor; }
        void SetColor(quint32 color);
        QString Caption() const { return FCaption; }
        void SetCaption(const QString &caption);
        const QImage &Bitmap() const { return FBitmap; }
        bool Hovered() const { return FHovered; }
        bool Pressed() const { return FPressed; }

        /// Loads the glyph from the program's raw-data resource of that name; a missing or bad
        /// resource leaves the glyph empty.
        void LoadBitmap(const QString &resourceName);

    private:
        friend class TKVDialog;
        TKVDialog *FOwner;
        QWidget *FBox = nullptr; // the paint box that shows this button
        quint32 FColor = 0x94968A;
        QImage FBitmap;
        QString FCaption;
        bool FHovered = false;
        bool FPressed = false;
        TButtonType FButtonType;
    };

    ~TKVDialog() override;

    // Class functions. An empty title shows the window caption of the type in the title strip.
    // The forms with args format text by the Pascal format rules; a text that does not fit its
    // args is shown unformatted. Without args a "%" is shown as it is.

    /// One button "&Ok" ("&Schließen" with altBtns); true when the dialog ended with OK.
    static bool Info(const QString &title, const QString &text, bool altBtns = false);
    static bool Info(const QString &title, const QString &text, const QVariantList &args, bool altBtns = false);
    static bool Warning(const QString &title, const QString &text, bool altBtns = false);
    static bool Warning(const QString &title, const QString &text, const QVariantList &args, bool altBtns = false);
    static bool Error(const QString &title, const QString &text, bool altBtns = false);
    static bool Error(const QString &title, const QString &text, const QVariantList &args, bool altBtns = false);
    /// "&Ja" and "&Nein" ("&Ok" and "&Schließen" with altBtns); true for the first.
    static bool Confirm(const QString &title, const QString &text, bool altBtns = false);
    static bool Confirm(const QString &title, const QString &text, const QVariantList &args, bool altBtns = false);
    /// Three buttons with the given texts, each trimmed; an empty text hides its button. Returns
    /// mrYes for button 1, mrNo for button 2, mrCancel for button 3, mrClose for the close symbol.
    static int Custom(const QString &title, const QString &text, const QString &btnTxt1,
                      const QString &btnTxt2, const QString &btnTxt3);
    static int Custom(const QString &title, const QString &text, const QVariantList &args,
                      const QString &btnTxt1, const QString &btnTxt2, const QString &btnTxt3);

    /// Builds the dialog the class functions show, ready but not shown; args nullptr means no
    /// formatting. The caller owns it.
    static std::unique_ptr<TKVDialog> Prepare(TDialogType type, const QString &title, const QString &text,
                                              const QVariantList *args, const QString &btnTxt1,
                                              const QString &btnTxt2, const QString &btnTxt3);
    /// Prepare, show modally, free; returns the modal result.
    static int ShowDialog(TDialogType type, const QString &title, const QString &text,
                          const QVariantList *args, const QString &btnTxt1, const QString &btnTxt2,
                          const QString &btnTxt3);

    /// Makes this dialog answer the helper library's questions (IKVDialogService); call once at
    /// start-up on the GUI thread, UnregisterService before the application object goes.
    static void RegisterService();
    static void UnregisterService();

    /// The message as painted in an area of that size: word-wrapped lines; when the text does
    /// not fit, the last visible line ends with "…".
    static QStringList MessageLines(const QString &text, const QFont &font, const QSize &area);
    /// Height of the whole word-wrapped message at that width.
    static int MessageHeight(const QString &text, const QFont &font, int width);

    QString Title() const { return FTitle; }
    void SetTitle(const QString &title);
    QString Text() const { return FText; }
    void SetText(const QString &text);
    TDialogType DialogType() const { return FDialogType; }
    quint32 HeaderColor() const { return FHeaderColor; }
    void SetHeaderColor(quint32 color);
    quint32 FooterColor() const { return FFooterColor; }
    void SetFooterColor(quint32 color);
    TDialogButton *Button1() const { return FButton1.get(); }
    TDialogButton *Button2() const { return FButton2.get(); }
    TDialogButton *Button3() const { return FButton3.get(); }
    TDialogButton *CloseButton() const { return FCloseButton.get(); }
    TDialogButton *TypeButton() const { return FTypeButton.get(); }

    /// The paint box of a button (for tests and for the mouse).
    QWidget *BoxOf(const TDialogButton *button) const { return button ? button->FBox : nullptr; }

    /// The result a click on button 1 to 3 gives in this dialog's type (mrNone: no effect).
    int ButtonResult(int index) const;

public slots:
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit TKVDialog(TDialogType type);

    QWidget *NewBox();
    void LayoutBoxes();
    void PaintHeader(QWidget *box);
    void PaintFrame(QWidget *box);
    void PaintFooter(QWidget *box);
    void PaintButton(TDialogButton *button);
    TDialogButton *ButtonOfBox(QObject *box) const;
    void Click(TDialogButton *button);

    QString FTitle;
    QString FText;
    quint32 FHeaderColor = 0xDDDDDB;
    quint32 FFooterColor = 0xDDDDDB;
    std::unique_ptr<TDialogButton> FCloseButton;
    std::unique_ptr<TDialogButton> FButton1;
    std::unique_ptr<TDialogButton> FButton2;
    std::unique_ptr<TDialogButton> FButton3;
    TDialogType FDialogType;
    std::unique_ptr<TDialogButton> FTypeButton;

    // Paint boxes, children of the dialog.
    QWidget *FHeader = nullptr;
    QWidget *FFrame = nullptr;
    QWidget *FFooter = nullptr;
    QPoint FDragOffset; // cursor to window corner while dragging without the window manager
    bool FDragging = false;
};

} // namespace korvel
