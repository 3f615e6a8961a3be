/*
 * Exposes Qt widgets to a script engine as Delphi-style control classes (TForm, TButton, TEdit and
 * more), each with properties, methods and events. Every script control's native is a
 * TScriptControl, linked to its widget through a dynamic property, so the shared event filter and
 * signal lambdas can find it from the widget alone. Handlers run through Call only while a native
 * of the same run sits on the Contexts stack; a handler's error is stored there and rethrown by
 * that native. Realign redoes Align and Anchors layout on resizes and property changes.
 * RegisterScriptForms declares everything, and EndScriptForms silences the windows of a finished
 * run.
 */
#include "scriptforms.h"

#include "scriptgraphics.h"
#include "scriptvalues.h"

#include <korvel/kvenvironment.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <vector>

namespace ziven {

namespace {

using zvengine::TCallContext;
using zvengine::TClassDef;
using zvengine::THost;
using zvengine::TValue;
using C = TCallContext;

// Modal results as script integers. mrNone means "no result yet": ShowModal's loop keeps waiting
// while a form holds it.
constexpr int64_t mrNone = 0;
constexpr int64_t mrOk = 1;
constexpr int64_t mrCancel = 2;
// Default values for TScriptControl::Color. ApplyColor turns them into palette colours through
// ScriptColor against the application palette.
constexpr int64_t clBtnFace = 0xFF00000F;
constexpr int64_t clWindow = 0xFF000005;

// Indices into TScriptControl::Handlers. hCount sizes that array, so a new handler must be listed
// before it.
enum THandler {
    hClick, hDblClick, hChange, hEnter, hExit, hKeyDown, hKeyPress, hKeyUp, hMouseDown, hMouseUp, hMouseMove,
    hShow, hClose, hCloseQuery, hPaint, hCount
};
// Same order as the script enum TAlign declared in DeclareTypes, so a script ordinal equals the
// C++ value stored in Align.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
// Powers of two so they combine in TScriptControl::Anchors. The default there is akLeft | akTop =
// 3.
enum TAnchor { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
// Same order as the script TPosition. PlaceForm acts only on the four centring values; the others
// leave the form where it is.
enum TPosition { poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter, poMainFormCenter, poOwnerFormCenter };
// Same order as TFormBorderStyle. ApplyBorderStyle treats bsSingle and bsDialog alike, as
// fixed-size dialogs.
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
// Same order as TCloseAction. AllowClose tests only for caNone.
enum TCloseAction { caNone, caHide, caFree, caMinimize };
// Bits of the TShiftState passed to handlers, built by ShiftOf. ssDouble is added only for double
// clicks, in the event filter.
enum TShift { ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32, ssDouble = 64 };

// Name of the dynamic property that holds the TScriptControl pointer. Destroy clears it, so
// ControlOf returns null for a freed control's widget.
const char KControlProperty[] = "zvScriptControl";
// Every class's native is a TScriptControl: TControl's members work on all of them.
const char KControlFamily = 0;

// The native of every control: the widget, the script object for Sender, the handlers.
struct TScriptControl
{
    // A QPointer, so it reads null once Qt deletes the widget, for example along with its parent.
    // Widget(c) then raises.
    QPointer<QWidget> Widget;
    // The script object passed as Sender. NewControl sets it right after ReturnObject.
    zvengine::TObj *Self = nullptr;
    // Call compares this with the innermost context's VM, so a handler runs only inside its own
    // run. EndScriptForms selects widgets by it.
    const zvengine::TVM *Run = nullptr; // the run that made it
    // Destroy asks this heap whether it is closing, to decide whether to release the Owned objects
    // itself.
    zvengine::THeap *Heap = nullptr;
    // Each entry received an AddRef in the Create constructor. Destroy releases each entry once,
    // unless the heap is closing.
    std::vector<zvengine::TObj *> Owned; // what it owns, counted
    // Script handler ids indexed by THandler. 0 means none, and Call skips the event.
    // EndScriptForms zeroes them all.
    int64_t Handlers[hCount] = {};
    // On a form, the result ShowModal waits for. On a button, the value Clicked copies to its
    // form.
    int64_t ModalResult = mrNone;
    bool Cancel = false;
    // The Color property reads back this stored script value, not the palette. NewControl starts
    // edit-like widgets at clWindow.
    int64_t Color = clBtnFace;
    // Created lazily by FontOf and by the Canvas getter, and shared with the script objects
    // returned for them.
    std::shared_ptr<TFontState> Font;
    std::shared_ptr<TCanvasState> Canvas;
    int Align = alNone;
    uint64_t Anchors = akLeft | akTop;
    // Distances to the parent's right and bottom edges, recorded by RecordGaps. Realign keeps them
    // for children anchored right or bottom.
    int RightGap = 0;
    int BottomGap = 0;
    // Sort key for ApplyTabOrder. Equal values keep Qt child order because the sort is stable.
    int TabOrder = 0;
    // Form-only settings. They are applied by PlaceForm and ApplyBorderStyle when the form is
    // shown, or when set while it is visible.
    int Position = poDesigned;
    int BorderStyle = bsSizeable;
    // When true, KeyPressed gives the form the first turn at key events for its controls.
    bool KeyPreview = false;
};

TScriptControl *ControlOf(const QObject *widget)
{
    // A null widget, or one that never got the property or had it cleared, yields an invalid
    // QVariant, which converts to a null pointer.
    return widget ? static_cast<TScriptControl *>(widget->property(KControlProperty).value<void *>()) : nullptr;
}

// The form a control sits on (its top-level widget).
TScriptControl *FormOf(QWidget *widget)
{
    // An unparented control is its own window, so it is returned as its own form.
    return widget ? ControlOf(widget->window()) : nullptr;
}

// Where a control's children go: a scroll box's content, else the control itself.
QWidget *ChildArea(QWidget *widget)
{
    // A scroll box's controls go onto its inner content widget so that they scroll with it.
    if (auto *area = qobject_cast<QScrollArea *>(widget))
        return area->widget();
    return widget;
}

// The control a child widget sits on (through a scroll box's content).
TScriptControl *ParentControlOf(QWidget *widget)
{
    // Starts at the parent, so the widget itself is never returned. The scroll box's viewport and
    // content widget carry no control, so the walk passes on to the TScrollBox.
    for (QWidget *w = widget->parentWidget(); w; w = w->parentWidget())
        if (TScriptControl *control = ControlOf(w))
            return control;
    return nullptr;
}

// --- the runs' contexts

// A native of a run in progress (a property setter, ShowModal's wait): handlers run through the
// innermost, above its frame. A busy one runs a handler already: no second one starts below it.
struct TRunContext
{
    // Handlers run through CallScript on this context, above the native's frame.
    C *Context;
    // The first handler error. Once it is set, Call starts no more handlers here, and the native
    // rethrows it through TContextScope::Check.
    std::exception_ptr Error;
    // True while a handler runs, so events pumped inside that handler start no second handler in
    // this context.
    bool Busy = false;
};
std::vector<TRunContext *> &Contexts()
{
    // A function-local static, built on first use. The innermost context is at the back.
    static std::vector<TRunContext *> contexts;
    return contexts;
}

// Keeps one TRunContext on the stack for the lifetime of a native call. The entry lives inside the
// scope object, so the stack holds a pointer into it.
class TContextScope
{
public:
    explicit TContextScope(C &c) : FEntry{&c, nullptr} { Contexts().push_back(&FEntry); }
    // Removes its own entry by address, whatever lies above it, rather than simply popping the
    // back.
    ~TContextScope() { Contexts().erase(std::find(Contexts().begin(), Contexts().end(), &FEntry)); }
    TContextScope(const TContextScope &) = delete;
    TContextScope &operator=(const TContextScope &) = delete;
    // ShowModal polls this so that a handler's error ends its wait.
    bool Failed() const { return bool(FEntry.Error); }
    // A handler's error becomes the native's.
    void Check() const
    {
        if (FEntry.Error)
            std::rethrow_exception(FEntry.Error);
    }

private:
    TRunContext FEntry;
};

zvengine::TNativeFn Guarded(zvengine::TNativeFn fn)
{
    // A null function is returned unwrapped.
    if (!fn)
        return fn;
    // If fn itself throws, the scope's destructor still removes the entry, and fn's exception
    // propagates in place of any stored handler error.
    return [fn](C &c) {
        TContextScope scope(c);
        fn(c);
        scope.Check();
    };
}

// Handler arguments after Sender. SetAt names the argument to replace with a set object built from
// SetBits; -1 means none. For OnKeyDown the values are {Ptr(&key), Int(0)} with SetAt 1, so slot 1
// becomes the TShiftState.
struct TArgs
{
    std::vector<TValue> Values;
    int SetAt = -1; // the TShiftState argument, made in the run
    uint64_t SetBits = 0;
};

// A var parameter. The caller reads its own TValue after the call, which is how Key, Action and
// CanClose come back from handlers.
TValue Ptr(TValue *slot)
{
    TValue v;
    v.P = slot;
    return v;
}
TValue Int(int64_t i)
{
    TValue v;
    v.I = i;
    return v;
}

// Runs a control's handler with Sender first; false when none ran or it failed. The control
// may be gone afterwards: callers look it up again.
bool Call(TScriptControl *control, THandler handler, TArgs args = {})
{
    // Nothing runs when there is no control, no handler or no script object, or when no native of
    // any run is in progress, as for an event that arrives while the script is idle.
    if (!control || !control->Handlers[handler] || !control->Self || Contexts().empty())
        return false;
    TRunContext *top = Contexts().back();
    // Nothing runs when the innermost context is already in a handler, already holds an error, or
    // belongs to a different run than the control.
    if (top->Busy || top->Error || &top->Context->VM() != control->Run)
        return false;
    zvengine::TSetObj *set = nullptr;
    if (args.SetAt >= 0) {
        // The set is made in the innermost run's VM and lives only for this call.
        set = NewSet(top->Context->VM(), args.SetBits);
        args.Values[size_t(args.SetAt)].O = set;
    }
    TValue sender;
    sender.O = control->Self;
    // The set was placed before Sender is inserted, so SetAt counts from the first argument after
    // Sender.
    args.Values.insert(args.Values.begin(), sender);
    top->Busy = true;
    try {
        top->Context->CallScript(control->Handlers[handler], args.Values);
    } catch (...) {
        // The handler's error ends the wait or native and becomes the run's error there.
        top->Error = std::current_exception();
    }
    top->Busy = false;
    zvengine::Release(set);
    // False when this handler raised. Earlier errors were already turned away above.
    return !top->Error;
}

bool Notify(QWidget *widget, THandler handler)
{
    // For signal-driven events that take no arguments besides Sender.
    return Call(ControlOf(widget), handler);
}

// --- layout

void RecordGaps(TScriptControl &control)
{
    // An unparented control keeps its old gaps. Example: parent width 400, x 300, width 80 gives
    // RightGap 400 - 300 - 80 = 20.
    QWidget *w = control.Widget;
    if (QWidget *parent = w ? w->parentWidget() : nullptr) {
        control.RightGap = parent->width() - w->x() - w->width();
        control.BottomGap = parent->height() - w->y() - w->height();
    }
}

// Aligned children fill the parent's edges in order, then its rest; anchored ones keep their
// distance to the right and bottom edges.
void Realign(QWidget *parent)
{
    // Called on resizes, bound changes, Align and Visible changes, and reparenting. Aligned
    // children are placed first, then anchored ones.
    if (!parent)
        return;
    // A group box's title strip is kept free of aligned children.
    QRect free = parent->contentsRect();
    if (auto *box = qobject_cast<QGroupBox *>(parent))
        free.setTop(free.top() + box->fontMetrics().height());
    const QList<QWidget *> children = parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    // Each kind is handled in a fixed order. Within a kind, children go in Qt child order, each
    // taking a strip and shrinking the free rectangle. Example: in a 300x200 parent, a 30-high
    // alTop child gets (0,0,300,30), and an alClient child then gets (0,30,300,170). Hidden
    // children take no space.
    for (int kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        for (QWidget *child : children) {
            TScriptControl *control = ControlOf(child);
            if (!control || control->Align != kind || child->isHidden())
                continue;
            switch (kind) {
            case alTop:
                child->setGeometry(free.left(), free.top(), free.width(), child->height());
                free.setTop(free.top() + child->height());
                break;
            case alBottom:
                // QRect's bottom is inclusive. With free.bottom() 199 and a child of height 20,
                // the child goes to y 180, and the free bottom becomes 179.
                child->setGeometry(free.left(), free.bottom() + 1 - child->height(), free.width(), child->height());
                free.setBottom(free.bottom() - child->height());
                break;
            case alLeft:
                child->setGeometry(free.left(), free.top(), child->width(), free.height());
                free.setLeft(free.left() + child->width());
                break;
            case alRight:
                child->setGeometry(free.right() + 1 - child->width(), free.top(), child->width(), free.height());
                free.setRight(free.right() - child->width());
                break;
            default:
                child->setGeometry(free);
            }
        }
    }
    // Only unaligned children anchored right or bottom move. The others keep their geometry.
    for (QWidget *child : children) {
        TScriptControl *control = ControlOf(child);
        if (!control || control->Align != alNone || !(control->Anchors & (akRight | akBottom)))
            continue;
        QRect r = child->geometry();
        if (control->Anchors & akRight) {
            // Anchored on both sides, the control stretches, clamped at 0. Example: parent width
            // 400, x 10, RightGap 20 gives width 370. Anchored right only, a control 80 wide moves
            // to left 300.
            if (control->Anchors & akLeft)
                r.setWidth(std::max(0, parent->width() - r.x() - control->RightGap));
            else
                r.moveLeft(parent->width() - r.width() - control->RightGap);
        }
        if (control->Anchors & akBottom) {
            if (control->Anchors & akTop)
                r.setHeight(std::max(0, parent->height() - r.y() - control->BottomGap));
            else
                r.moveTop(parent->height() - r.height() - control->BottomGap);
        }
        child->setGeometry(r);
    }
    // A scroll box's content grows to hold its controls.
    if (auto *viewport = parent->parentWidget(); viewport && qobject_cast<QScrollArea *>(viewport->parentWidget())) {
        const QRect used = parent->childrenRect();
        parent->resize(std::max(used.right() + 1, viewport->width()), std::max(used.bottom() + 1, viewport->height()));
    }
}

void ApplyTabOrder(QWidget *parent)
{
    // Only direct children that carry a control take part. Each is chained after the previous one
    // in ascending TabOrder.
    if (!parent)
        return;
    QList<QWidget *> chain;
    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (ControlOf(child))
            chain << child;
    std::stable_sort(chain.begin(), chain.end(), [](QWidget *a, QWidget *b) { return ControlOf(a)->TabOrder < ControlOf(b)->TabOrder; });
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// --- keys and mice

int64_t VirtualKey(int key)
{
    // Qt's key codes for letters and digits are their ASCII codes, the same values the script
    // uses.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return key;
    // Example: Key_F3 gives 112 + 2 = 114, the value DeclareTypes gives VK_F3.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return 112 + (key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: case Qt::Key_Backtab: return 9;
    case Qt::Key_Return: case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    // Keys with no script code give 0. KeyPressed then skips OnKeyDown, and a key release is
    // passed on untouched.
    default: return 0;
    }
}

uint64_t ShiftOf(Qt::KeyboardModifiers mods, Qt::MouseButtons buttons = Qt::NoButton)
{
    // Mouse button bits appear only when buttons are passed. Key events pass none.
    uint64_t shift = 0;
    if (mods & Qt::ShiftModifier)
        shift |= ssShift;
    if (mods & Qt::AltModifier)
        shift |= ssAlt;
    if (mods & Qt::ControlModifier)
        shift |= ssCtrl;
    if (buttons & Qt::LeftButton)
        shift |= ssLeft;
    if (buttons & Qt::RightButton)
        shift |= ssRight;
    if (buttons & Qt::MiddleButton)
        shift |= ssMiddle;
    return shift;
}

// Key events through the form first when it previews them; a handler setting Key to 0 or #0
// swallows the key, another character replaces it.
bool KeyPressed(QWidget *widget, QKeyEvent *event)
{
    // The replacement event sent below comes back through the event filter. This flag, shared by
    // all widgets, lets it through untouched.
    static bool replaying = false;
    if (replaying)
        return false;
    QList<QPointer<QWidget>> targets;
    // The previewing form goes first, unless the key was sent to the form itself, which would
    // otherwise see it twice.
    if (TScriptControl *form = FormOf(widget); form && form->KeyPreview && form->Widget != widget)
        targets << form->Widget;
    targets << widget;
    TValue key = Int(VirtualKey(event->key()));
    for (const QPointer<QWidget> &target : targets) {
        TScriptControl *control = ControlOf(target);
        // Skipped when the key has no script code or the target has no OnKeyDown. A handler that
        // sets Key to 0 stops the later targets and swallows the event.
        if (key.I && control && control->Handlers[hKeyDown]) {
            Call(control, hKeyDown, {{Ptr(&key), Int(0)}, 1, ShiftOf(event->modifiers())});
            if (!key.I)
                return true;
        }
    }
    const QString text = event->text();
    // OnKeyPress runs only for events carrying exactly one UTF-16 unit of text. Arrow keys, with
    // empty text, end here.
    if (text.size() != 1)
        return false;
    TValue ch = Int(text.at(0).unicode());
    for (const QPointer<QWidget> &target : targets) {
        // A target deleted by an earlier handler reads as null, and Call then does nothing and
        // leaves ch unchanged.
        Call(ControlOf(target), hKeyPress, {{Ptr(&ch)}});
        if (!ch.I)
            return true;
    }
    // An unchanged character lets Qt deliver the original event.
    if (ch.I == text.at(0).unicode() || !widget)
        return false;
    const QChar replaced(char16_t(ch.I));
    // Letters get the matching Key_A..Key_Z code from their upper case; other characters get key
    // 0. Example: a handler turning 'a' into 'b' yields Key_A + 1 with text "b". The original
    // event is then swallowed.
    QKeyEvent other(QEvent::KeyPress, replaced.isLetter() ? Qt::Key_A + (replaced.toUpper().unicode() - 'A') : 0,
                    event->modifiers(), QString(replaced));
    replaying = true;
    QCoreApplication::sendEvent(widget, &other);
    replaying = false;
    return true;
}

class TEventHook : public QObject
{
public:
    // Installed by NewControl on every control widget and on the viewport of scroll-area widgets.
    // It returns true only to swallow keys.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(object);
        TScriptControl *control = ControlOf(widget);
        // Mice reach a list's or memo's viewport: the control around it takes them.
        if (!control && widget && widget->parentWidget()) {
            widget = widget->parentWidget();
            control = ControlOf(widget);
        }
        if (!control)
            return false;
        switch (event->type()) {
        case QEvent::KeyPress: return KeyPressed(widget, static_cast<QKeyEvent *>(event));
        case QEvent::KeyRelease: {
            auto *key = static_cast<QKeyEvent *>(event);
            TValue vk = Int(VirtualKey(key->key()));
            // Passed on when the key has no script code or there is no OnKeyUp. It is swallowed
            // only when the handler sets Key to 0.
            if (!vk.I || !control->Handlers[hKeyUp])
                return false;
            Call(control, hKeyUp, {{Ptr(&vk), Int(0)}, 1, ShiftOf(key->modifiers())});
            return vk.I == 0;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            // Ordinals of TMouseButton (mbLeft, mbRight, mbMiddle). Any other button counts as
            // left.
            const int64_t button = mouse->button() == Qt::RightButton ? 1 : mouse->button() == Qt::MiddleButton ? 2 : 0;
            const QPoint at = mouse->position().toPoint();
            // On a release, Qt's buttons() no longer includes the released button, so button() is
            // added. A lone left release still reports ssLeft.
            uint64_t shift = ShiftOf(mouse->modifiers(), mouse->buttons() | mouse->button());
            if (event->type() == QEvent::MouseButtonDblClick) {
                shift |= ssDouble;
                // OnDblClick runs first, then OnMouseDown with ssDouble. The control is looked up
                // again because that handler may free it; a freed control gives null, and Call
                // does nothing.
                QPointer<QWidget> guard = widget;
                Call(control, hDblClick);
                control = ControlOf(guard);
            }
            Call(control, event->type() == QEvent::MouseButtonRelease ? hMouseUp : hMouseDown,
                 {{Int(button), Int(0), Int(at.x()), Int(at.y())}, 1, shift});
            // Mouse events are never swallowed, so the widget still handles them.
            return false;
        }
        case QEvent::MouseMove: {
            auto *mouse = static_cast<QMouseEvent *>(event);
            const QPoint at = mouse->position().toPoint();
            // TMouseMoveEvent takes Shift, X and Y after Sender, so slot 0 is the placeholder
            // replaced by the set.
            Call(control, hMouseMove, {{Int(0), Int(at.x()), Int(at.y())}, 0, ShiftOf(mouse->modifiers(), mouse->buttons())});
            return false;
        }
        case QEvent::FocusIn: Call(control, hEnter); return false;
        case QEvent::FocusOut: Call(control, hExit); return false;
        case QEvent::Show:
            // Only windows get OnShow. Show events of child controls are ignored.
            if (widget->isWindow())
                Call(control, hShow);
            return false;
        // For a scroll box, ChildArea gives its content widget, whose children are the ones laid
        // out.
        case QEvent::Resize: Realign(ChildArea(widget)); return false;
        default: return false;
        }
    }
};

TEventHook *Hook()
{
    // One filter is shared by all widgets. It is made on first use and not deleted here.
    static auto *hook = new TEventHook;
    return hook;
}

// --- forms

bool AllowClose(TScriptControl *form)
{
    // OnCloseQuery runs first with CanClose starting true, then OnClose with Action starting
    // caHide. Either refusal resets ModalResult, so ShowModal goes on waiting.
    QPointer<QWidget> widget = form->Widget;
    TValue can = Int(1);
    Call(form, hCloseQuery, {{Ptr(&can)}});
    form = ControlOf(widget);
    // A form freed by its OnCloseQuery handler is allowed to close.
    if (!form)
        return true;
    if (!can.I) {
        form->ModalResult = mrNone;
        return false;
    }
    // caFree and caMinimize hide as caHide does: the macro frees its own form.
    TValue action = Int(caHide);
    Call(form, hClose, {{Ptr(&action)}});
    // Looked up again because OnClose may free the form. A freed form closes.
    form = ControlOf(widget);
    if (form && action.I == caNone) {
        form->ModalResult = mrNone;
        return false;
    }
    return true;
}

class TScriptFormWidget : public QDialog
{
public:
    // A top-level dialog with no parent, 320x240 by default.
    TScriptFormWidget() : QDialog(nullptr, Qt::Dialog) { resize(320, 240); }
    // What the form's canvas drew, shown under nothing and over the background.
    QImage &Backing()
    {
        // On a size change the old drawing is kept at the top left, new area is transparent, and a
        // shrink crops. The minimum of 1x1 keeps the image from being null.
        if (FBacking.size() != size()) {
            QImage grown(size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
            grown.fill(Qt::transparent);
            QPainter p(&grown);
            p.drawImage(0, 0, FBacking);
            FBacking = grown;
        }
        return FBacking;
    }
    void done(int result) override
    {
        // Accept, reject and Esc all reach done. A refusal from AllowClose returns here and leaves
        // the form open.
        if (TScriptControl *form = ControlOf(this); form && !AllowClose(form))
            return;
        QDialog::done(result);
    }

    // The macro paints again (through OnPaint) at the next chance.
    void Invalidate()
    {
        // Marks the form stale so that the next paint schedules OnPaint.
        FStale = true;
        update();
    }

protected:
    // OnPaint runs outside the paint event: the run pumps events at every line, and a paint
    // event inside a paint event paints nothing.
    void paintEvent(QPaintEvent *event) override
    {
        // The paint first shows the current backing. The zero-delay timer runs OnPaint afterwards,
        // once, even if several paints come before it.
        QDialog::paintEvent(event);
        TScriptControl *form = ControlOf(this);
        if (form && form->Handlers[hPaint] && FStale && !FScheduled) {
            FScheduled = true;
            QTimer::singleShot(0, this, [this] { RunOnPaint(); });
        }
        QPainter(this).drawImage(0, 0, Backing());
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QDialog::resizeEvent(event);
        // Drawings made for the old size are redone by OnPaint at the next paint.
        FStale = true;
    }

private:
    void RunOnPaint()
    {
        FScheduled = false;
        QPointer<QWidget> guard = this;
        // Each OnPaint starts from an empty, transparent backing.
        Backing().fill(Qt::transparent);
        // Stale until a handler ran: with no run waiting it runs at a later paint.
        const bool ran = Call(ControlOf(this), hPaint);
        if (!guard)
            return;
        // The update() that follows shows what was drawn. Since the form is no longer stale, that
        // paint schedules no further OnPaint, so there is no loop.
        FStale = !ran;
        update();
    }

    // The canvas's drawing surface, returned through Backing so that it always matches the widget
    // size.
    QImage FBacking;
    bool FStale = true;
    // True from scheduling until RunOnPaint starts, so only one timer is pending at a time.
    bool FScheduled = false;
};

void ApplyBorderStyle(TScriptControl &form)
{
    QWidget *w = form.Widget;
    // Changing a visible widget's window flags hides it in Qt, so it is shown again at the end.
    const bool visible = w->isVisible();
    // bsSizeable, bsSingle and bsDialog all use plain Dialog flags. Tool styles replace them with
    // Qt::Tool.
    Qt::WindowFlags flags = Qt::Dialog;
    if (form.BorderStyle == bsNone)
        flags |= Qt::FramelessWindowHint;
    else if (form.BorderStyle == bsToolWindow || form.BorderStyle == bsSizeToolWin)
        flags = Qt::Tool;
    if (w->windowFlags() != flags)
        w->setWindowFlags(flags);
    const bool sizeable = form.BorderStyle == bsSizeable || form.BorderStyle == bsSizeToolWin;
    if (sizeable) {
        w->setMinimumSize(0, 0);
        w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        // A fixed style locks the current size. AddIntProperty unlocks and relocks it when Width
        // or Height changes.
        w->setFixedSize(w->size());
    }
    if (visible)
        w->show();
}

void PlaceForm(TScriptControl &form)
{
    QWidget *w = form.Widget;
    // The border style is applied first, then the form is centred. Example: around (0,0,1920,1040)
    // has centre (959,519), so a 320x240 form moves to (799,399).
    ApplyBorderStyle(form);
    QRect around;
    if (form.Position == poScreenCenter || form.Position == poDesktopCenter)
        around = w->screen()->availableGeometry();
    else if (form.Position == poMainFormCenter || form.Position == poOwnerFormCenter) {
        QWidget *active = QApplication::activeWindow();
        // Centring on a main or owner form uses the active window when it is another window, and
        // falls back to the screen otherwise.
        around = active && active != w ? active->frameGeometry() : w->screen()->availableGeometry();
    }
    if (around.isValid())
        w->move(around.center() - QPoint(w->width() / 2, w->height() / 2));
}

void ShowForm(TScriptControl &form)
{
    QWidget *w = form.Widget;
    // A form already visible keeps its position. Only a hidden one is placed.
    if (!w->isVisible())
        PlaceForm(form);
    w->show();
    w->raise();
    w->activateWindow();
}

// --- controls

TScriptControl &Self(C &c)
{
    // The native of the object the current native runs on. A missing native raises.
    auto *control = static_cast<TScriptControl *>(c.Self());
    if (!control)
        c.Raise(QStringLiteral("Control has been freed"));
    return *control;
}

QWidget *Widget(C &c)
{
    TScriptControl &control = Self(c);
    // Destroyed with its parent: the script's object outlived the widget.
    if (!control.Widget)
        c.Raise(QStringLiteral("Control has been freed with its parent"));
    return control.Widget;
}

template <typename W>
W *Typed(C &c)
{
    // Used by class-specific members. Form members use Typed<QDialog>.
    auto *widget = qobject_cast<W *>(Widget(c));
    if (!widget)
        c.Raise(QStringLiteral("Control has the wrong kind"));
    return widget;
}

void Clicked(QWidget *widget)
{
    TScriptControl *control = ControlOf(widget);
    if (!control)
        return;
    // Read before OnClick, so a handler that changes the button's ModalResult affects only later
    // clicks. If the button survives its handler, a non-zero result goes to its form, where
    // ShowModal's loop sees it. Example: an mrOk button sets the form's result to 1.
    const int64_t result = control->ModalResult;
    QPointer<QWidget> guard = widget;
    Call(control, hClick);
    if (result != mrNone && guard) {
        if (TScriptControl *form = FormOf(guard))
            form->ModalResult = result;
    }
}

void Destroy(void *native)
{
    // The destructor of every control class.
    auto *control = static_cast<TScriptControl *>(native);
    if (QWidget *widget = control->Widget) {
        // The controls on it go with it: their objects see that at once, not once it is deleted.
        for (QWidget *child : widget->findChildren<QWidget *>()) {
            if (TScriptControl *inner = ControlOf(child)) {
                child->removeEventFilter(Hook());
                QObject::disconnect(child, nullptr, nullptr, nullptr);
                child->setProperty(KControlProperty, QVariant());
                inner->Widget = nullptr;
            }
        }
        // Perhaps inside its own event: hidden now, deleted once the event is over.
        widget->removeEventFilter(Hook());
        QObject::disconnect(widget, nullptr, nullptr, nullptr);
        widget->setProperty(KControlProperty, QVariant());
        widget->hide();
        widget->deleteLater();
    }
    // What it owns goes with it, unless the run's end frees everything anyway.
    std::vector<zvengine::TObj *> owned;
    owned.swap(control->Owned);
    // When the heap is absent or closing, the owned objects are not released here.
    const bool closing = !control->Heap || control->Heap->Closing();
    delete control;
    if (!closing)
        for (zvengine::TObj *object : owned)
            zvengine::Release(object);
}

QWidget *ParentArg(C &c, int i, TClassDef *controlClass)
{
    // Null unless argument i is an object of the control class or one of its descendants.
    TClassDef *cls = c.ObjectClass(i);
    if (!cls || !cls->InheritsFrom(controlClass))
        return nullptr;
    auto *parent = static_cast<TScriptControl *>(c.Object(i));
    // A control whose widget is gone gives null. A scroll box gives its content widget.
    return parent && parent->Widget ? ChildArea(parent->Widget) : nullptr;
}

TScriptControl *NewControl(C &c, QWidget *widget, TClassDef *cls)
{
    // Links widget and native both ways (the property and the Widget field) before returning the
    // script object.
    auto *control = new TScriptControl;
    control->Widget = widget;
    control->Run = &c.VM();
    control->Heap = &c.VM().Heap();
    // Edit-like widgets start with the window colour instead of the button face.
    const bool editLike = qobject_cast<QLineEdit *>(widget) || qobject_cast<QPlainTextEdit *>(widget)
                          || qobject_cast<QListWidget *>(widget) || qobject_cast<QComboBox *>(widget);
    control->Color = editLike ? clWindow : clBtnFace;
    widget->setProperty(KControlProperty, QVariant::fromValue(static_cast<void *>(control)));
    widget->installEventFilter(Hook());
    // Lists, memos and scroll boxes take mouse events on their viewport, so the filter goes there
    // too.
    if (auto *area = qobject_cast<QAbstractScrollArea *>(widget))
        area->viewport()->installEventFilter(Hook());
    c.ReturnObject(control, cls, true);
    // Taken from the object just returned, so that Call can pass it as Sender.
    control->Self = c.ReturnedObject();
    return control;
}

template <typename W>
void AddControlClass(THost &host, TClassDef *cls, TClassDef *controlClass, const std::function<W *()> &make)
{
    // Every control class registers the same destructor, Destroy, with the same family tag.
    host.SetDestructor(cls, Destroy, &KControlFamily);
    host.AddConstructor(cls, QStringLiteral("constructor Create(AOwner: TObject);"), [cls, controlClass, make](C &c) {
        W *widget = make();
        // Owned by a form or control: on it until Parent says otherwise, and kept alive by it.
        QWidget *owner = ParentArg(c, 0, controlClass);
        // Forms are never parented, so a form made with an owner stays a top-level window.
        if (owner && !qobject_cast<QDialog *>(widget))
            widget->setParent(owner);
        TScriptControl *control = NewControl(c, widget, cls);
        // The owner holds an extra reference to the new object, released in the owner's Destroy,
        // so the control lives as long as its owner even if the script drops it.
        if (owner && control->Self) {
            auto *ownerControl = static_cast<TScriptControl *>(c.Object(0));
            zvengine::AddRef(control->Self);
            ownerControl->Owned.push_back(control->Self);
        }
    });
}

// Properties and methods whose natives may raise events: those run through the native's frame.
void Prop(THost &host, TClassDef *cls, const QString &name, const QString &type, zvengine::TNativeFn read,
          zvengine::TNativeFn write, bool isDefault = false)
{
    // Wrapping in Guarded lets handlers raised by these accessors, such as OnChange from a Text
    // setter, run in their frame.
    host.AddProperty(cls, name, type, Guarded(std::move(read)), Guarded(std::move(write)), isDefault);
}
void Method(THost &host, TClassDef *cls, const QString &decl, zvengine::TNativeFn fn)
{
    host.AddMethod(cls, decl, Guarded(std::move(fn)));
}

void AddEvent(THost &host, TClassDef *cls, const QString &name, const QString &type, THandler handler)
{
    // Event properties hold a handler id: 0 clears it. They run no handlers, so they are not
    // wrapped in Guarded.
    host.AddProperty(
        cls, name, type, [handler](C &c) { c.Return(Self(c).Handlers[handler]); },
        [handler](C &c) { Self(c).Handlers[handler] = c.Int(0); });
}

void AddIntProperty(THost &host, TClassDef *cls, const QString &name, int (QWidget::*get)() const,
                    void (*set)(QWidget *, int))
{
    Prop(
        host, cls, name, QStringLiteral("Integer"), [get](C &c) { c.Return(int64_t((Widget(c)->*get)())); },
        [set](C &c) {
            QWidget *w = Widget(c);
            // A form of fixed size takes the new size as its fixed one.
            const bool fixed = w->isWindow() && w->minimumSize() == w->maximumSize();
            if (fixed) {
                w->setMinimumSize(0, 0);
                w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            }
            set(w, int(c.Int(0)));
            if (fixed)
                w->setFixedSize(w->size());
            // Gaps are recorded at the new bounds, then the parent is realigned for the siblings,
            // and the control's own children are realigned.
            RecordGaps(Self(c));
            Realign(w->parentWidget());
            // A hidden widget hears of its new size only when shown: its children follow now.
            Realign(ChildArea(w));
        });
}

QString TextOf(QWidget *w)
{
    // The order matters: QAbstractButton covers push, check and radio buttons, and a panel is a
    // QLabel. Forms fall through to the window title.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        return m->toPlainText();
    if (auto *box = qobject_cast<QComboBox *>(w))
        return box->currentText();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    return w->windowTitle();
}

void SetTextOf(QWidget *w, const QString &text)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(text);
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(text);
    else if (auto *l = qobject_cast<QLabel *>(w)) {
        l->setText(text);
        // Framed labels, that is panels, keep their size.
        if (l->frameShape() == QFrame::NoFrame)
            l->adjustSize(); // labels size themselves to their caption
    } else if (auto *m = qobject_cast<QPlainTextEdit *>(w))
        m->setPlainText(text);
    else if (auto *box = qobject_cast<QComboBox *>(w)) {
        // A non-editable combo box selects the item with this text. findText gives -1 when there
        // is none, which clears the selection.
        if (box->isEditable())
            box->setEditText(text);
        else
            box->setCurrentIndex(box->findText(text));
    } else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(text);
    else
        w->setWindowTitle(text);
}

void ApplyColor(TScriptControl &control)
{
    QWidget *w = control.Widget;
    // Scroll areas include lists, memos and scroll boxes, so their colour goes to the Base role.
    const bool editLike = qobject_cast<QLineEdit *>(w) || qobject_cast<QAbstractScrollArea *>(w) || qobject_cast<QComboBox *>(w);
    const QPalette::ColorRole role = editLike ? QPalette::Base : qobject_cast<QAbstractButton *>(w) ? QPalette::Button : QPalette::Window;
    QPalette palette = w->palette();
    palette.setColor(role, ScriptColor(control.Color, QApplication::palette()));
    w->setPalette(palette);
    // Without auto-fill, a plain widget would not paint its Window colour.
    if (!editLike)
        w->setAutoFillBackground(true);
}

std::shared_ptr<TFontState> FontOf(TScriptControl &control)
{
    // Created on first use from the widget's current font. Changed applies the font, and the
    // colour to the three text roles.
    if (!control.Font) {
        auto font = std::make_shared<TFontState>();
        font->Font = control.Widget->font();
        QPointer<QWidget> widget = control.Widget;
        // The lambda stored in the state captures a raw pointer, not the shared pointer, so that
        // the state does not own itself.
        TFontState *state = font.get();
        font->Changed = [widget, state] {
            if (!widget)
                return;
            widget->setFont(state->Font);
            QPalette palette = widget->palette();
            const QColor color = ScriptColor(state->Color, QApplication::palette());
            for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                palette.setColor(role, color);
            widget->setPalette(palette);
        };
        control.Font = font;
    }
    return control.Font;
}

// --- the lines of lists, combo boxes and memos

struct TItemsTarget
{
    // A QPointer, so that a deleted widget is noticed by ItemsWidget.
    QPointer<QWidget> Widget;
};

QWidget *ItemsWidget(C &c)
{
    // Raises also when the widget lives but Destroy has detached it from its control.
    QWidget *w = HandleState<TItemsTarget>(c).Widget;
    if (!w || !ControlOf(w))
        c.Raise(QStringLiteral("The control of these lines has been freed"));
    return w;
}

QStringList LinesOf(QWidget *w)
{
    // Lists and combo boxes read item by item. A memo is split at newlines, and an empty document
    // gives no lines rather than one empty line. Example: "a\nb" gives 2 lines.
    QStringList lines;
    if (auto *list = qobject_cast<QListWidget *>(w))
        for (int i = 0; i < list->count(); ++i)
            lines << list->item(i)->text();
    else if (auto *box = qobject_cast<QComboBox *>(w))
        for (int i = 0; i < box->count(); ++i)
            lines << box->itemText(i);
    else if (auto *memo = qobject_cast<QPlainTextEdit *>(w); memo && !memo->document()->isEmpty())
        lines = memo->toPlainText().split(QLatin1Char('\n'));
    return lines;
}

void SetLinesOf(QWidget *w, const QStringList &lines)
{
    // Every edit rewrites all the lines. For lists and combo boxes signals are blocked, so this
    // raises no OnClick or OnChange.
    if (auto *list = qobject_cast<QListWidget *>(w)) {
        QSignalBlocker block(list);
        list->clear();
        list->addItems(lines);
    } else if (auto *box = qobject_cast<QComboBox *>(w)) {
        QSignalBlocker block(box);
        // An editable combo box keeps its typed text. A fixed one is left with nothing selected.
        const QString text = box->currentText();
        box->clear();
        box->addItems(lines);
        if (box->isEditable())
            box->setEditText(text);
        else
            box->setCurrentIndex(-1);
    } else if (auto *memo = qobject_cast<QPlainTextEdit *>(w)) {
        // Not blocked, so a memo's OnChange does run.
        memo->setPlainText(lines.join(QLatin1Char('\n')));
    }
}

int CheckLine(C &c, int64_t index, qsizetype count, bool allowEnd = false)
{
    // Valid indices are 0..count-1, or 0..count when allowEnd is set. Example with 3 lines:
    // Strings[3] raises, while Insert(3, S) appends.
    if (index < 0 || index > count || (!allowEnd && index == count))
        c.Raise(QStringLiteral("List index out of bounds (%1)").arg(index));
    return int(index);
}

void RegisterItems(THost &host, TClassDef *items)
{
    host.SetDestructor(items, DestroyHandle<TItemsTarget>);
    // Each operation reads all lines from the widget, edits the copy, and writes it back with
    // SetLinesOf.
    Prop(host, items, QStringLiteral("Count"), QStringLiteral("Integer"), [](C &c) { c.Return(int64_t(LinesOf(ItemsWidget(c)).size())); },
         nullptr);
    Prop(
        host, items, QStringLiteral("Strings"), QStringLiteral("string Integer"),
        [](C &c) {
            const QStringList lines = LinesOf(ItemsWidget(c));
            c.Return(lines[CheckLine(c, c.Int(0), lines.size())]);
        },
        [](C &c) {
            QWidget *w = ItemsWidget(c);
            QStringList lines = LinesOf(w);
            lines[CheckLine(c, c.Int(0), lines.size())] = c.Str(1);
            SetLinesOf(w, lines);
        },
        true);
    Prop(
        host, items, QStringLiteral("Text"), QStringLiteral("string"),
        [](C &c) {
            // Each line is followed by CRLF. Example: ["a","b"] gives "a\r\nb\r\n".
            QString text;
            for (const QString &line : LinesOf(ItemsWidget(c)))
                text += line + QStringLiteral("\r\n");
            c.Return(text);
        },
        [](C &c) {
            QString text = c.Str(0);
            // CRLF and lone CR become LF, and one trailing newline is dropped. Example:
            // "a\r\nb\r\n" gives ["a","b"], and "" gives no lines.
            text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
            if (text.endsWith(QLatin1Char('\n')))
                text.chop(1);
            SetLinesOf(ItemsWidget(c), text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n')));
        });
    Method(host, items, QStringLiteral("function Add(const S: string): Integer;"), [](C &c) {
        QWidget *w = ItemsWidget(c);
        QStringList lines = LinesOf(w);
        lines << c.Str(0);
        SetLinesOf(w, lines);
        // The new index equals the old count.
        c.Return(int64_t(lines.size() - 1));
    });
    Method(host, items, QStringLiteral("procedure Insert(Index: Integer; const S: string);"), [](C &c) {
        QWidget *w = ItemsWidget(c);
        QStringList lines = LinesOf(w);
        lines.insert(CheckLine(c, c.Int(0), lines.size(), true), c.Str(1));
        SetLinesOf(w, lines);
    });
    Method(host, items, QStringLiteral("procedure Delete(Index: Integer);"), [](C &c) {
        QWidget *w = ItemsWidget(c);
        QStringList lines = LinesOf(w);
        lines.removeAt(CheckLine(c, c.Int(0), lines.size()));
        SetLinesOf(w, lines);
    });
    Method(host, items, QStringLiteral("procedure Clear;"), [](C &c) { SetLinesOf(ItemsWidget(c), {}); });
    Method(host, items, QStringLiteral("function IndexOf(const S: string): Integer;"), [](C &c) {
        const QStringList lines = LinesOf(ItemsWidget(c));
        const QString s = c.Str(0);
        // Case-insensitive. The first match wins, and -1 means no match.
        auto it = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.compare(s, Qt::CaseInsensitive) == 0; });
        c.Return(int64_t(it == lines.cend() ? -1 : it - lines.cbegin()));
    });
}

void ReturnItems(C &c, TClassDef *items)
{
    // Each read returns a new handle bound to the current widget.
    c.ReturnObject(new THandle<TItemsTarget>{std::make_shared<TItemsTarget>(TItemsTarget{Widget(c)})}, items, true);
}

// Items and ItemIndex of a list or combo box; setting the index raises no event.
template <typename W>
void AddItemList(THost &host, TClassDef *cls, TClassDef *items, int (W::*get)() const, void (W::*set)(int))
{
    // Items is read-only. The handle it returns edits the widget's lines in place.
    Prop(host, cls, QStringLiteral("Items"), QStringLiteral("TControlStrings"), [items](C &c) { ReturnItems(c, items); }, nullptr);
    Prop(
        host, cls, QStringLiteral("ItemIndex"), QStringLiteral("Integer"), [get](C &c) { c.Return(int64_t((Typed<W>(c)->*get)())); },
        [set](C &c) {
            W *widget = Typed<W>(c);
            QSignalBlocker block(widget);
            (widget->*set)(c.Int(0) >= 0 && c.Int(0) < widget->count() ? int(c.Int(0)) : -1);
        });
}

// --- the classes

struct TClasses
{
    // Made by RegisterScriptForms and handed to the register functions.
    TClassDef *Control, *WinControl, *GraphicControl, *CustomControl, *Form, *Button, *Edit, *Memo, *Label, *Check, *Radio,
        *ListBox, *ComboBox, *GroupBox, *Panel, *ScrollBar, *ScrollBox, *Items;
    TGraphicsClasses Graphics;
};

void DeclareTypes(THost &host)
{
    const struct
    {
        const char *Name;
        qlonglong Value;
    } constants[] = {
        {"mrNone", mrNone}, {"mrOk", mrOk}, {"mrCancel", mrCancel}, {"mrAbort", 3}, {"mrRetry", 4}, {"mrIgnore", 5},
        {"mrYes", 6}, {"mrNo", 7}, {"mrAll", 8}, {"mrNoToAll", 9}, {"mrYesToAll", 10},
        {"VK_BACK", 8}, {"VK_TAB", 9}, {"VK_RETURN", 13}, {"VK_SHIFT", 16}, {"VK_CONTROL", 17}, {"VK_MENU", 18},
        {"VK_ESCAPE", 27}, {"VK_SPACE", 32}, {"VK_PRIOR", 33}, {"VK_NEXT", 34}, {"VK_END", 35}, {"VK_HOME", 36},
        {"VK_LEFT", 37}, {"VK_UP", 38}, {"VK_RIGHT", 39}, {"VK_DOWN", 40}, {"VK_INSERT", 45}, {"VK_DELETE", 46},
        {"VK_F1", 112}, {"VK_F2", 113}, {"VK_F3", 114}, {"VK_F4", 115}, {"VK_F5", 116}, {"VK_F6", 117},
        {"VK_F7", 118}, {"VK_F8", 119}, {"VK_F9", 120}, {"VK_F10", 121}, {"VK_F11", 122}, {"VK_F12", 123},
    };
    // The mr values match mrNone, mrOk and mrCancel above. The VK values match what VirtualKey
    // returns.
    for (const auto &constant : constants)
        host.AddConstant(QString::fromLatin1(constant.Name), QVariant(constant.Value));
    const struct
    {
        const char *Name, *Text;
    } types[] = {
        {"TModalResult", "Integer"},
        {"TShiftStateItem", "(ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble)"},
        {"TShiftState", "set of TShiftStateItem"},
        {"TMouseButton", "(mbLeft, mbRight, mbMiddle)"},
        {"TAlign", "(alNone, alTop, alBottom, alLeft, alRight, alClient)"},
        {"TAnchorKind", "(akLeft, akTop, akRight, akBottom)"},
        {"TAnchors", "set of TAnchorKind"},
        {"TPosition", "(poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter, poDesktopCenter, "
                      "poMainFormCenter, poOwnerFormCenter)"},
        {"TFormBorderStyle", "(bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin)"},
        {"TCloseAction", "(caNone, caHide, caFree, caMinimize)"},
        {"TScrollBarKind", "(sbHorizontal, sbVertical)"},
        {"TComboBoxStyle", "(csDropDown, csSimple, csDropDownList)"},
        {"TKeyEvent", "procedure(Sender: TObject; var Key: Word; Shift: TShiftState)"},
        {"TKeyPressEvent", "procedure(Sender: TObject; var Key: Char)"},
        {"TMouseEvent", "procedure(Sender: TObject; Button: TMouseButton; Shift: TShiftState; X, Y: Integer)"},
        {"TMouseMoveEvent", "procedure(Sender: TObject; Shift: TShiftState; X, Y: Integer)"},
        {"TCloseEvent", "procedure(Sender: TObject; var Action: TCloseAction)"},
        {"TCloseQueryEvent", "procedure(Sender: TObject; var CanClose: Boolean)"},
    };
    // The enum declarations list their names in the order of the C++ enums above, so ordinals pass
    // through unchanged.
    for (const auto &type : types)
        host.AddType(QString::fromLatin1(type.Name), QString::fromLatin1(type.Text));
}

void RegisterControl(THost &host, const TClasses &k)
{
    TClassDef *control = k.Control;
    // Every native is a TScriptControl, so TControl's accessors work on every descendant class.
    host.SetDestructor(control, Destroy, &KControlFamily);
    AddIntProperty(host, control, QStringLiteral("Left"), &QWidget::x, [](QWidget *w, int v) { w->move(v, w->y()); });
    AddIntProperty(host, control, QStringLiteral("Top"), &QWidget::y, [](QWidget *w, int v) { w->move(w->x(), v); });
    AddIntProperty(host, control, QStringLiteral("Width"), &QWidget::width, [](QWidget *w, int v) { w->resize(v, w->height()); });
    AddIntProperty(host, control, QStringLiteral("Height"), &QWidget::height,
                   [](QWidget *w, int v) { w->resize(w->width(), v); });
    Method(host, control, QStringLiteral("procedure SetBounds(ALeft, ATop, AWidth, AHeight: Integer);"), [](C &c) {
        QWidget *w = Widget(c);
        w->setGeometry(int(c.Int(0)), int(c.Int(1)), int(c.Int(2)), int(c.Int(3)));
        RecordGaps(Self(c));
        Realign(w->parentWidget());
        Realign(ChildArea(w));
    });
    // Caption and Text share the same accessors.
    for (const QString &name : {QStringLiteral("Caption"), QStringLiteral("Text")})
        Prop(
            host, control, name, QStringLiteral("string"), [](C &c) { c.Return(TextOf(Widget(c))); },
            [](C &c) { SetTextOf(Widget(c), c.Str(0)); });
    Prop(
        host, control, QStringLiteral("Visible"), QStringLiteral("Boolean"), [](C &c) { c.Return(!Widget(c)->isHidden()); },
        [](C &c) {
            QWidget *w = Widget(c);
            // Showing a window goes through ShowForm, so it is placed, raised and activated. The
            // parent is realigned afterwards because alignment skips hidden children.
            if (c.Bool(0) && w->isWindow())
                ShowForm(Self(c));
            else
                w->setVisible(c.Bool(0));
            Realign(w->parentWidget());
        });
    Prop(
        host, control, QStringLiteral("Name"), QStringLiteral("string"), [](C &c) { c.Return(Widget(c)->objectName()); },
        [](C &c) { Widget(c)->setObjectName(c.Str(0)); });
    Prop(
        host, control, QStringLiteral("Enabled"), QStringLiteral("Boolean"), [](C &c) { c.Return(Widget(c)->isEnabled()); },
        [](C &c) { Widget(c)->setEnabled(c.Bool(0)); });
    Prop(
        host, control, QStringLiteral("Hint"), QStringLiteral("string"), [](C &c) { c.Return(Widget(c)->toolTip()); },
        [](C &c) { Widget(c)->setToolTip(c.Str(0)); });
    // Stored in the widget's dynamic property "zvTag".
    Prop(
        host, control, QStringLiteral("Tag"), QStringLiteral("Integer"),
        [](C &c) { c.Return(int64_t(Widget(c)->property("zvTag").toLongLong())); },
        [](C &c) { Widget(c)->setProperty("zvTag", qlonglong(c.Int(0))); });
    Prop(
        host, control, QStringLiteral("Color"), QStringLiteral("TColor"), [](C &c) { c.Return(Self(c).Color); },
        [](C &c) {
            // Called only so that a freed widget raises before anything changes.
            Widget(c);
            Self(c).Color = c.Int(0);
            ApplyColor(Self(c));
        });
    const TGraphicsClasses graphics = k.Graphics;
    Prop(
        host, control, QStringLiteral("Font"), QStringLiteral("TFont"),
        [graphics](C &c) {
            Widget(c);
            ReturnFont(c, graphics, FontOf(Self(c)));
        },
        [graphics](C &c) {
            Widget(c);
            // A non-font argument changes nothing. The values are copied into the control's own
            // font state instead of sharing the source.
            if (auto source = FontArg(c, 0, graphics)) {
                auto font = FontOf(Self(c));
                font->Font = source->Font;
                font->Color = source->Color;
                font->Changed();
            }
        });
    Prop(
        host, control, QStringLiteral("Align"), QStringLiteral("TAlign"), [](C &c) { c.Return(int64_t(Self(c).Align)); },
        [](C &c) {
            QWidget *w = Widget(c);
            Self(c).Align = int(c.Int(0));
            Realign(w->parentWidget());
        });
    Prop(
        host, control, QStringLiteral("Anchors"), QStringLiteral("TAnchors"), [](C &c) { ReturnSet(c, Self(c).Anchors); },
        [](C &c) {
            Widget(c);
            Self(c).Anchors = SetArg(c, 0);
            // Gaps are taken at the current geometry, so anchoring keeps the present distances.
            RecordGaps(Self(c));
        });
    TClassDef *controlClass = control;
    Prop(
        host, control, QStringLiteral("Parent"), QStringLiteral("TWinControl"),
        [](C &c) {
            TScriptControl *parent = ParentControlOf(Widget(c));
            c.ReturnExisting(parent ? parent->Self : nullptr);
        },
        [controlClass](C &c) {
            QWidget *widget = Widget(c);
            QWidget *parent = ParentArg(c, 0, controlClass);
            // Forms stay top-level, and the cycle check walks up from the new parent.
            if (qobject_cast<QDialog *>(widget))
                c.Raise(QStringLiteral("A form has no parent"));
            for (QWidget *p = parent; p; p = p->parentWidget())
                if (p == widget)
                    c.Raise(QStringLiteral("A control cannot be its own parent"));
            const bool visible = !widget->isHidden();
            // A control moving to a new parent goes last in its tab order. Example: with 2 sibling
            // controls there already, TabOrder becomes 2.
            if (parent != widget->parentWidget()) {
                int siblings = 0;
                if (parent)
                    for (QWidget *child : parent->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                        siblings += ControlOf(child) != nullptr;
                Self(c).TabOrder = siblings;
            }
            // Reparenting hides a widget in Qt, so visibility is restored. A control given a
            // parent is always shown.
            widget->setParent(parent);
            widget->setVisible(visible || parent);
            RecordGaps(Self(c));
            Realign(parent);
            ApplyTabOrder(parent);
        });
    AddEvent(host, control, QStringLiteral("OnClick"), QStringLiteral("TNotifyEvent"), hClick);
    AddEvent(host, control, QStringLiteral("OnDblClick"), QStringLiteral("TNotifyEvent"), hDblClick);
    AddEvent(host, control, QStringLiteral("OnMouseDown"), QStringLiteral("TMouseEvent"), hMouseDown);
    AddEvent(host, control, QStringLiteral("OnMouseUp"), QStringLiteral("TMouseEvent"), hMouseUp);
    AddEvent(host, control, QStringLiteral("OnMouseMove"), QStringLiteral("TMouseMoveEvent"), hMouseMove);
    Prop(
        host, control, QStringLiteral("ModalResult"), QStringLiteral("TModalResult"), [](C &c) { c.Return(int64_t(Self(c).ModalResult)); },
        [](C &c) { Self(c).ModalResult = c.Int(0); });

    TClassDef *win = k.WinControl;
    Method(host, win, QStringLiteral("procedure SetFocus;"), [](C &c) { Widget(c)->setFocus(); });
    Method(host, win, QStringLiteral("function Focused: Boolean;"), [](C &c) { c.Return(Widget(c)->hasFocus()); });
    Prop(
        host, win, QStringLiteral("TabOrder"), QStringLiteral("Integer"), [](C &c) { c.Return(int64_t(Self(c).TabOrder)); },
        [](C &c) {
            QWidget *w = Widget(c);
            Self(c).TabOrder = int(c.Int(0));
            ApplyTabOrder(w->parentWidget());
        });
    Prop(
        host, win, QStringLiteral("TabStop"), QStringLiteral("Boolean"), [](C &c) { c.Return(bool(Widget(c)->focusPolicy() & Qt::TabFocus)); },
        [](C &c) { Widget(c)->setFocusPolicy(c.Bool(0) ? Qt::StrongFocus : Qt::ClickFocus); });
    AddEvent(host, win, QStringLiteral("OnEnter"), QStringLiteral("TNotifyEvent"), hEnter);
    AddEvent(host, win, QStringLiteral("OnExit"), QStringLiteral("TNotifyEvent"), hExit);
    AddEvent(host, win, QStringLiteral("OnKeyDown"), QStringLiteral("TKeyEvent"), hKeyDown);
    AddEvent(host, win, QStringLiteral("OnKeyUp"), QStringLiteral("TKeyEvent"), hKeyUp);
    AddEvent(host, win, QStringLiteral("OnKeyPress"), QStringLiteral("TKeyPressEvent"), hKeyPress);
    // The intermediate classes share the control destructor as well.
    host.SetDestructor(win, Destroy, &KControlFamily);
    host.SetDestructor(k.GraphicControl, Destroy, &KControlFamily);
    host.SetDestructor(k.CustomControl, Destroy, &KControlFamily);
}

void RegisterForm(THost &host, const TClasses &k)
{
    TClassDef *form = k.Form;
    // Create(AOwner) never parents a form; the owner only keeps it alive. CreateNew makes a form
    // without an owner reference.
    AddControlClass<QDialog>(host, form, k.Control, [] { return new TScriptFormWidget; });
    host.AddConstructor(form, QStringLiteral("constructor CreateNew(AOwner: TObject);"),
                        [form](C &c) { NewControl(c, new TScriptFormWidget, form); });
    for (const QString &name : {QStringLiteral("ClientWidth"), QStringLiteral("ClientHeight")}) {
        const bool width = name == QLatin1String("ClientWidth");
        Prop(
            host, form, name, QStringLiteral("Integer"), [width](C &c) { c.Return(int64_t(width ? Widget(c)->width() : Widget(c)->height())); },
            [width](C &c) {
                QWidget *w = Widget(c);
                // These read and set the whole widget size. Unlike Width and Height, they do no
                // realign and no fixed-size handling.
                w->resize(width ? int(c.Int(0)) : w->width(), width ? w->height() : int(c.Int(0)));
            });
    }
    Prop(
        host, form, QStringLiteral("Position"), QStringLiteral("TPosition"), [](C &c) { c.Return(int64_t(Self(c).Position)); },
        [](C &c) {
            Self(c).Position = int(c.Int(0));
            // A hidden form is placed at its next show instead.
            if (Widget(c)->isVisible())
                PlaceForm(Self(c));
        });
    Prop(
        host, form, QStringLiteral("BorderStyle"), QStringLiteral("TFormBorderStyle"), [](C &c) { c.Return(int64_t(Self(c).BorderStyle)); },
        [](C &c) {
            Self(c).BorderStyle = int(c.Int(0));
            if (Widget(c)->isVisible())
                ApplyBorderStyle(Self(c));
        });
    Prop(
        host, form, QStringLiteral("KeyPreview"), QStringLiteral("Boolean"), [](C &c) { c.Return(Self(c).KeyPreview); },
        [](C &c) { Self(c).KeyPreview = c.Bool(0); });
    const TGraphicsClasses graphics = k.Graphics;
    Prop(
        host, form, QStringLiteral("Canvas"), QStringLiteral("TCanvas"),
        [graphics](C &c) {
            TScriptControl &self = Self(c);
            // Made on first read. Drawing goes to the form's backing image and Changed repaints
            // the form. Both lambdas see null once the form is deleted.
            if (!self.Canvas) {
                self.Canvas = std::make_shared<TCanvasState>();
                QPointer<TScriptFormWidget> widget = static_cast<TScriptFormWidget *>(Typed<QDialog>(c));
                self.Canvas->Surface = [widget]() -> QImage * { return widget ? &widget->Backing() : nullptr; };
                self.Canvas->Changed = [widget] {
                    if (widget)
                        widget->update();
                };
                self.Canvas->Font->Font = widget->font();
            }
            ReturnCanvas(c, graphics, self.Canvas);
        },
        nullptr);
    Method(host, form, QStringLiteral("procedure Show;"), [](C &c) {
        Widget(c);
        ShowForm(Self(c));
    });
    Method(host, form, QStringLiteral("procedure Hide;"), [](C &c) { Widget(c)->hide(); });
    Method(host, form, QStringLiteral("procedure Close;"), [](C &c) { Widget(c)->close(); });
    // Both only schedule OnPaint for the next paint.
    for (const QString &decl : {QStringLiteral("procedure Repaint;"), QStringLiteral("procedure Invalidate;")})
        Method(host, form, decl, [](C &c) { static_cast<TScriptFormWidget *>(Typed<QDialog>(c))->Invalidate(); });
    // Not modal for Qt: a macro editor paused in a handler must still take its keys. The run
    // waits here, letting events through, until a result is set or the form closes.
    host.AddMethod(form, QStringLiteral("function ShowModal: Integer;"), [](C &c) {
        TScriptControl &self = Self(c);
        QPointer<QWidget> widget = Widget(c);
        self.ModalResult = mrNone;
        TContextScope wait(c);
        ShowForm(self);
        // The wait ends when the form is deleted or hidden, when a handler fails, or when a stop
        // is requested. It also ends when a result is set and AllowClose agrees; a refusal resets
        // the result, and the wait goes on.
        while (widget && widget->isVisible() && !wait.Failed() && !c.VM().StopRequested()) {
            korvel::TKVEnvironment::ProcessMessages(10);
            TScriptControl *shown = ControlOf(widget);
            if (shown && shown->ModalResult != mrNone && !wait.Failed() && AllowClose(shown))
                break;
        }
        if (widget)
            widget->hide();
        // A handler's error is rethrown only after the form is hidden.
        wait.Check();
        TScriptControl *shown = ControlOf(widget);
        if (!shown)
            c.Raise(QStringLiteral("The form was freed while it was shown"));
        // A form closed without a result, as from its title bar, returns mrCancel (2).
        if (shown->ModalResult == mrNone)
            shown->ModalResult = mrCancel;
        c.Return(int64_t(shown->ModalResult));
    });
    AddEvent(host, form, QStringLiteral("OnShow"), QStringLiteral("TNotifyEvent"), hShow);
    AddEvent(host, form, QStringLiteral("OnClose"), QStringLiteral("TCloseEvent"), hClose);
    AddEvent(host, form, QStringLiteral("OnCloseQuery"), QStringLiteral("TCloseQueryEvent"), hCloseQuery);
    AddEvent(host, form, QStringLiteral("OnPaint"), QStringLiteral("TNotifyEvent"), hPaint);
}

void RegisterStandardControls(THost &host, const TClasses &k)
{
    TClassDef *control = k.Control;
    AddControlClass<QPushButton>(host, k.Button, control, [] {
        auto *b = new QPushButton;
        // Enter presses the button only when it is Default, not merely because it has focus.
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, b, [b] { Clicked(b); });
        return b;
    });
    Prop(
        host, k.Button, QStringLiteral("Default"), QStringLiteral("Boolean"), [](C &c) { c.Return(Typed<QPushButton>(c)->isDefault()); },
        [](C &c) { Typed<QPushButton>(c)->setDefault(c.Bool(0)); });
    // Esc on the form: the Cancel button's result, without its OnClick.
    Prop(
        host, k.Button, QStringLiteral("Cancel"), QStringLiteral("Boolean"), [](C &c) { c.Return(Self(c).Cancel); },
        [](C &c) { Self(c).Cancel = c.Bool(0); });

    AddControlClass<QLineEdit>(host, k.Edit, control, [] {
        auto *e = new QLineEdit;
        // textChanged also fires on programmatic changes, so setting Text raises OnChange.
        QObject::connect(e, &QLineEdit::textChanged, e, [e] { Notify(e, hChange); });
        return e;
    });
    Prop(
        host, k.Edit, QStringLiteral("ReadOnly"), QStringLiteral("Boolean"), [](C &c) { c.Return(Typed<QLineEdit>(c)->isReadOnly()); },
        [](C &c) { Typed<QLineEdit>(c)->setReadOnly(c.Bool(0)); });
    Prop(
        host, k.Edit, QStringLiteral("MaxLength"), QStringLiteral("Integer"),
        [](C &c) { c.Return(int64_t(Typed<QLineEdit>(c)->maxLength() == 32767 ? 0 : Typed<QLineEdit>(c)->maxLength())); },
        [](C &c) { Typed<QLineEdit>(c)->setMaxLength(c.Int(0) > 0 && c.Int(0) < 32767 ? int(c.Int(0)) : 32767); });
    Prop(
        host, k.Edit, QStringLiteral("PasswordChar"), QStringLiteral("Char"),
        [](C &c) { c.Return(int64_t(Typed<QLineEdit>(c)->echoMode() == QLineEdit::Password ? '*' : 0)); },
        [](C &c) { Typed<QLineEdit>(c)->setEchoMode(c.Int(0) ? QLineEdit::Password : QLineEdit::Normal); });

    AddControlClass<QPlainTextEdit>(host, k.Memo, control, [] {
        auto *m = new QPlainTextEdit;
        QObject::connect(m, &QPlainTextEdit::textChanged, m, [m] { Notify(m, hChange); });
        return m;
    });
    TClassDef *items = k.Items;
    Prop(host, k.Memo, QStringLiteral("Lines"), QStringLiteral("TControlStrings"), [items](C &c) { ReturnItems(c, items); }, nullptr);
    Prop(
        host, k.Memo, QStringLiteral("ReadOnly"), QStringLiteral("Boolean"), [](C &c) { c.Return(Typed<QPlainTextEdit>(c)->isReadOnly()); },
        [](C &c) { Typed<QPlainTextEdit>(c)->setReadOnly(c.Bool(0)); });
    Prop(
        host, k.Memo, QStringLiteral("WordWrap"), QStringLiteral("Boolean"),
        [](C &c) { c.Return(Typed<QPlainTextEdit>(c)->lineWrapMode() != QPlainTextEdit::NoWrap); },
        [](C &c) { Typed<QPlainTextEdit>(c)->setLineWrapMode(c.Bool(0) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap); });

    AddControlClass<QLabel>(host, k.Label, control, [] { return new QLabel; });
    // A panel is a framed, centred label, so SetTextOf leaves its size alone.
    AddControlClass<QLabel>(host, k.Panel, control, [] {
        auto *panel = new QLabel;
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        panel->setAlignment(Qt::AlignCenter);
        panel->resize(185, 41);
        return panel;
    });
    AddControlClass<QGroupBox>(host, k.GroupBox, control, [] {
        auto *box = new QGroupBox;
        box->resize(185, 105);
        return box;
    });
    AddControlClass<QScrollArea>(host, k.ScrollBox, control, [] {
        auto *area = new QScrollArea;
        area->setWidget(new QWidget);
        area->resize(185, 41);
        return area;
    });

    for (TClassDef *cls : {k.Check, k.Radio}) {
        const bool radio = cls == k.Radio;
        AddControlClass<QAbstractButton>(host, cls, control, [radio]() -> QAbstractButton * {
            QAbstractButton *b = radio ? static_cast<QAbstractButton *>(new QRadioButton) : new QCheckBox;
            // clicked comes from the user, not from setChecked, so the Checked setter raises no
            // OnClick.
            QObject::connect(b, &QAbstractButton::clicked, b, [b] { Notify(b, hClick); });
            return b;
        });
        Prop(
            host, cls, QStringLiteral("Checked"), QStringLiteral("Boolean"), [](C &c) { c.Return(Typed<QAbstractButton>(c)->isChecked()); },
            [](C &c) { Typed<QAbstractButton>(c)->setChecked(c.Bool(0)); });
    }

    AddControlClass<QListWidget>(host, k.ListBox, control, [] {
        auto *list = new QListWidget;
        // OnClick follows the current row, on user moves. ItemIndex and SetLinesOf block this
        // signal.
        QObject::connect(list, &QListWidget::currentRowChanged, list, [list] { Notify(list, hClick); });
        return list;
    });
    AddItemList(host, k.ListBox, items, &QListWidget::currentRow, &QListWidget::setCurrentRow);

    AddControlClass<QComboBox>(host, k.ComboBox, control, [] {
        auto *box = new QComboBox;
        // Editable by default, which is csDropDown. OnChange comes from choosing an item or
        // typing.
        box->setEditable(true);
        QObject::connect(box, &QComboBox::activated, box, [box] { Notify(box, hChange); });
        QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box, [box] { Notify(box, hChange); });
        return box;
    });
    AddItemList(host, k.ComboBox, items, &QComboBox::currentIndex, &QComboBox::setCurrentIndex);
    Prop(
        host, k.ComboBox, QStringLiteral("Style"), QStringLiteral("TComboBoxStyle"),
        [](C &c) { c.Return(int64_t(Typed<QComboBox>(c)->isEditable() ? 0 : 2)); },
        [](C &c) {
            auto *box = Typed<QComboBox>(c);
            const bool editable = c.Int(0) != 2;
            if (editable == box->isEditable())
                return;
            // Making the box editable creates a new line edit, so the typing signal is connected
            // again.
            box->setEditable(editable);
            if (editable)
                QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box, [box] { Notify(box, hChange); });
        });
    for (TClassDef *cls : {k.Edit, k.Memo, k.ComboBox, k.ScrollBar})
        AddEvent(host, cls, QStringLiteral("OnChange"), QStringLiteral("TNotifyEvent"), hChange);

    // Horizontal, range 0..100, and 121x17 by default.
    AddControlClass<QScrollBar>(host, k.ScrollBar, control, [] {
        auto *bar = new QScrollBar(Qt::Horizontal);
        bar->setRange(0, 100);
        bar->resize(121, 17);
        QObject::connect(bar, &QScrollBar::valueChanged, bar, [bar] { Notify(bar, hChange); });
        return bar;
    });
    const struct
    {
        const char *Name;
        int (QAbstractSlider::*Get)() const;
        void (QAbstractSlider::*Set)(int);
    } ranges[] = {
        {"Min", &QAbstractSlider::minimum, &QAbstractSlider::setMinimum},
        {"Max", &QAbstractSlider::maximum, &QAbstractSlider::setMaximum},
        {"Position", &QAbstractSlider::value, &QAbstractSlider::setValue},
        {"SmallChange", &QAbstractSlider::singleStep, &QAbstractSlider::setSingleStep},
        {"LargeChange", &QAbstractSlider::pageStep, &QAbstractSlider::setPageStep},
    };
    for (const auto &range : ranges) {
        auto get = range.Get;
        auto set = range.Set;
        Prop(
            host, k.ScrollBar, QString::fromLatin1(range.Name), QStringLiteral("Integer"),
            [get](C &c) { c.Return(int64_t((Typed<QScrollBar>(c)->*get)())); },
            [set](C &c) { (Typed<QScrollBar>(c)->*set)(int(c.Int(0))); });
    }
    Prop(
        host, k.ScrollBar, QStringLiteral("Kind"), QStringLiteral("TScrollBarKind"),
        [](C &c) { c.Return(int64_t(Typed<QScrollBar>(c)->orientation() == Qt::Vertical)); },
        [](C &c) {
            auto *bar = Typed<QScrollBar>(c);
            const Qt::Orientation orientation = c.Int(0) ? Qt::Vertical : Qt::Horizontal;
            if (orientation != bar->orientation()) {
                bar->setOrientation(orientation);
                // Turning the bar swaps width and height, so that a horizontal bar becomes a
                // vertical one of the same shape.
                bar->resize(bar->height(), bar->width());
            }
        });
}

} // namespace

void RegisterScriptForms(THost &host)
{
    TClasses k{};
    // Graphics classes come first, for the Font and Canvas properties. Each class is added after
    // the parent it names, and members come after all classes exist.
    k.Graphics = RegisterScriptGraphics(host);
    DeclareTypes(host);
    k.Items = host.AddClass(QStringLiteral("TControlStrings"));
    k.Control = host.AddClass(QStringLiteral("TControl"));
    k.WinControl = host.AddClass(QStringLiteral("TWinControl"), QStringLiteral("TControl"));
    k.GraphicControl = host.AddClass(QStringLiteral("TGraphicControl"), QStringLiteral("TControl"));
    k.CustomControl = host.AddClass(QStringLiteral("TCustomControl"), QStringLiteral("TWinControl"));
    k.Form = host.AddClass(QStringLiteral("TForm"), QStringLiteral("TWinControl"));
    k.Button = host.AddClass(QStringLiteral("TButton"), QStringLiteral("TWinControl"));
    k.Edit = host.AddClass(QStringLiteral("TEdit"), QStringLiteral("TWinControl"));
    k.Memo = host.AddClass(QStringLiteral("TMemo"), QStringLiteral("TWinControl"));
    k.Label = host.AddClass(QStringLiteral("TLabel"), QStringLiteral("TGraphicControl"));
    k.Check = host.AddClass(QStringLiteral("TCheckBox"), QStringLiteral("TWinControl"));
    k.Radio = host.AddClass(QStringLiteral("TRadioButton"), QStringLiteral("TWinControl"));
    k.ListBox = host.AddClass(QStringLiteral("TListBox"), QStringLiteral("TWinControl"));
    k.ComboBox = host.AddClass(QStringLiteral("TComboBox"), QStringLiteral("TWinControl"));
    k.GroupBox = host.AddClass(QStringLiteral("TGroupBox"), QStringLiteral("TCustomControl"));
    k.Panel = host.AddClass(QStringLiteral("TPanel"), QStringLiteral("TCustomControl"));
    k.ScrollBar = host.AddClass(QStringLiteral("TScrollBar"), QStringLiteral("TWinControl"));
    k.ScrollBox = host.AddClass(QStringLiteral("TScrollBox"), QStringLiteral("TWinControl"));
    RegisterItems(host, k.Items);
    RegisterControl(host, k);
    RegisterForm(host, k);
    RegisterStandardControls(host, k);
}

void EndScriptForms(const zvengine::TVM &run)
{
    // The objects go with the run's machine; their windows close now and hear nothing more.
    for (QWidget *widget : QApplication::allWidgets()) {
        // Natives and properties stay in place. With handlers zeroed and signals cut, the filter
        // still finds the control, but Call does nothing. The widgets are hidden, not deleted.
        TScriptControl *control = ControlOf(widget);
        if (!control || control->Run != &run)
            continue;
        std::fill(std::begin(control->Handlers), std::end(control->Handlers), 0);
        QObject::disconnect(widget, nullptr, nullptr, nullptr);
        widget->hide();
    }
}

} // namespace ziven
