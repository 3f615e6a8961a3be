#include "scriptforms.h"

#include <korvel/kvenvironment.h>
#include <script/engine/hostapi.h>
#include <script/engine/value.h>
#include <script/engine/vm.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include <algorithm>
#include <exception>
#include <vector>

namespace ziven {

namespace {

using zvengine::TCallContext;
using zvengine::TClassDef;
using zvengine::THost;
using C = TCallContext;

constexpr int64_t mrNone = 0;
constexpr int64_t mrOk = 1;
constexpr int64_t mrCancel = 2;

const char KControlProperty[] = "zvScriptControl";
// Every class's native is a TScriptControl: TControl's members work on all of them.
const char KControlFamily = 0;

// The native of every control: the widget, the script object for Sender, the handler.
struct TScriptControl
{
    QPointer<QWidget> Widget;
    zvengine::TObj *Self = nullptr;
    int64_t OnClick = 0;
    int64_t ModalResult = mrNone;
    bool Cancel = false;
    const zvengine::TVM *Run = nullptr; // the run that made it
};

// Every control alive, for the end of its run.
std::vector<TScriptControl *> &Controls()
{
    static std::vector<TScriptControl *> controls;
    return controls;
}

TScriptControl *NewControl(C &c, QWidget *widget)
{
    auto *control = new TScriptControl;
    control->Widget = widget;
    control->Run = &c.VM();
    widget->setProperty(KControlProperty, QVariant::fromValue(static_cast<void *>(control)));
    Controls().push_back(control);
    return control;
}


// The ShowModal waits in progress, innermost last: a handler runs through the innermost.
struct TWait
{
    C *Context;
    TScriptControl *Form;
    std::exception_ptr Error;
};
std::vector<TWait *> &Waits()
{
    static std::vector<TWait *> waits;
    return waits;
}

TScriptControl &Self(C &c)
{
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

TScriptControl *ControlOf(QWidget *widget)
{
    return widget ? static_cast<TScriptControl *>(widget->property(KControlProperty).value<void *>()) : nullptr;
}

// The form a control sits on (its top-level widget).
TScriptControl *FormOf(QWidget *widget)
{
    return widget ? ControlOf(widget->window()) : nullptr;
}

void Fire(TScriptControl *control)
{
    if (!control->OnClick || !control->Self || Waits().empty())
        return; // no run waits: no handler runs outside a run
    TWait *wait = Waits().back();
    if (wait->Error)
        return;
    try {
        zvengine::TValue sender;
        sender.O = control->Self;
        wait->Context->CallScript(control->OnClick, {sender});
    } catch (...) {
        // The handler's error ends the wait and becomes the run's error there.
        wait->Error = std::current_exception();
    }
}

void Clicked(TScriptControl *control)
{
    const int64_t result = control->ModalResult;
    Fire(control);
    if (result != mrNone) {
        if (TScriptControl *form = FormOf(control->Widget))
            form->ModalResult = result;
    }
}

template <typename W>
W *Typed(C &c)
{
    auto *widget = qobject_cast<W *>(Widget(c));
    if (!widget)
        c.Raise(QStringLiteral("Control has the wrong kind"));
    return widget;
}

void Destroy(void *native)
{
    auto *control = static_cast<TScriptControl *>(native);
    if (QWidget *widget = control->Widget) {
        // The controls on it go with it: their objects see that at once, not once it is deleted.
        for (QWidget *child : widget->findChildren<QWidget *>()) {
            if (TScriptControl *inner = ControlOf(child)) {
                QObject::disconnect(child, nullptr, nullptr, nullptr);
                child->setProperty(KControlProperty, QVariant());
                inner->Widget = nullptr;
            }
        }
        // Perhaps inside its own event: hidden now, deleted once the event is over.
        QObject::disconnect(widget, nullptr, nullptr, nullptr);
        widget->setProperty(KControlProperty, QVariant());
        widget->hide();
        widget->deleteLater();
    }
    auto &controls = Controls();
    controls.erase(std::remove(controls.begin(), controls.end(), control), controls.end());
    delete control;
}

QWidget *ParentArg(C &c, int i, TClassDef *controlClass)
{
    TClassDef *cls = c.ObjectClass(i);
    if (!cls || !cls->InheritsFrom(controlClass))
        return nullptr;
    auto *parent = static_cast<TScriptControl *>(c.Object(i));
    return parent ? parent->Widget.data() : nullptr;
}

template <typename W>
void AddControlClass(THost &host, TClassDef *cls, TClassDef *controlClass, const std::function<W *()> &make)
{
    host.SetDestructor(cls, Destroy, &KControlFamily);
    host.AddConstructor(cls, QStringLiteral("constructor Create(AOwner: TObject);"), [cls, controlClass, make](C &c) {
        W *widget = make();
        TScriptControl *control = NewControl(c, widget);
        // Owned by a form or control: on it until Parent says otherwise.
        if (QWidget *owner = ParentArg(c, 0, controlClass); owner && !qobject_cast<QDialog *>(widget))
            widget->setParent(owner);
        c.ReturnObject(control, cls, true);
    });
}

void AddIntProperty(THost &host, TClassDef *cls, const QString &name, int (QWidget::*get)() const,
                    void (*set)(QWidget *, int))
{
    host.AddProperty(
        cls, name, QStringLiteral("Integer"), [get](C &c) { c.Return(int64_t((Widget(c)->*get)())); },
        [set](C &c) { set(Widget(c), int(c.Int(0))); });
}

QString TextOf(QWidget *w)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    return w->windowTitle();
}

void SetTextOf(QWidget *w, const QString &text)
{
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(text);
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(text);
    else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(text);
    else
        w->setWindowTitle(text);
}

} // namespace

void RegisterScriptForms(THost &host)
{
    host.AddConstant(QStringLiteral("mrNone"), QVariant(qlonglong(mrNone)));
    host.AddConstant(QStringLiteral("mrOk"), QVariant(qlonglong(mrOk)));
    host.AddConstant(QStringLiteral("mrCancel"), QVariant(qlonglong(mrCancel)));
    host.AddConstant(QStringLiteral("mrAbort"), QVariant(qlonglong(3)));
    host.AddConstant(QStringLiteral("mrRetry"), QVariant(qlonglong(4)));
    host.AddConstant(QStringLiteral("mrIgnore"), QVariant(qlonglong(5)));
    host.AddConstant(QStringLiteral("mrYes"), QVariant(qlonglong(6)));
    host.AddConstant(QStringLiteral("mrNo"), QVariant(qlonglong(7)));
    host.AddType(QStringLiteral("TModalResult"), QStringLiteral("Integer"));
    host.AddType(QStringLiteral("TNotifyEvent"), QStringLiteral("procedure(Sender: TObject)"));

    TClassDef *control = host.AddClass(QStringLiteral("TControl"));
    TClassDef *form = host.AddClass(QStringLiteral("TForm"), QStringLiteral("TControl"));
    TClassDef *button = host.AddClass(QStringLiteral("TButton"), QStringLiteral("TControl"));
    TClassDef *edit = host.AddClass(QStringLiteral("TEdit"), QStringLiteral("TControl"));
    TClassDef *label = host.AddClass(QStringLiteral("TLabel"), QStringLiteral("TControl"));
    TClassDef *check = host.AddClass(QStringLiteral("TCheckBox"), QStringLiteral("TControl"));
    host.SetDestructor(control, Destroy, &KControlFamily);

    AddIntProperty(host, control, QStringLiteral("Left"), &QWidget::x, [](QWidget *w, int v) { w->move(v, w->y()); });
    AddIntProperty(host, control, QStringLiteral("Top"), &QWidget::y, [](QWidget *w, int v) { w->move(w->x(), v); });
    AddIntProperty(host, control, QStringLiteral("Width"), &QWidget::width, [](QWidget *w, int v) { w->resize(v, w->height()); });
    AddIntProperty(host, control, QStringLiteral("Height"), &QWidget::height,
                   [](QWidget *w, int v) { w->resize(w->width(), v); });
    for (const QString &name : {QStringLiteral("Caption"), QStringLiteral("Text")})
        host.AddProperty(
            control, name, QStringLiteral("string"), [](C &c) { c.Return(TextOf(Widget(c))); },
            [](C &c) { SetTextOf(Widget(c), c.Str(0)); });
    host.AddProperty(
        control, QStringLiteral("Visible"), QStringLiteral("Boolean"), [](C &c) { c.Return(!Widget(c)->isHidden()); },
        [](C &c) { Widget(c)->setVisible(c.Bool(0)); });
    host.AddProperty(
        control, QStringLiteral("Enabled"), QStringLiteral("Boolean"), [](C &c) { c.Return(Widget(c)->isEnabled()); },
        [](C &c) { Widget(c)->setEnabled(c.Bool(0)); });
    host.AddProperty(
        control, QStringLiteral("Hint"), QStringLiteral("string"), [](C &c) { c.Return(Widget(c)->toolTip()); },
        [](C &c) { Widget(c)->setToolTip(c.Str(0)); });
    host.AddProperty(
        control, QStringLiteral("Tag"), QStringLiteral("Integer"),
        [](C &c) { c.Return(int64_t(Widget(c)->property("zvTag").toLongLong())); },
        [](C &c) { Widget(c)->setProperty("zvTag", qlonglong(c.Int(0))); });
    host.AddProperty(
        control, QStringLiteral("Parent"), QStringLiteral("TControl"),
        [](C &c) {
            TScriptControl *parent = ControlOf(Widget(c)->parentWidget());
            c.ReturnExisting(parent ? parent->Self : nullptr);
        },
        [control](C &c) {
            QWidget *widget = Widget(c);
            QWidget *parent = ParentArg(c, 0, control);
            if (qobject_cast<QDialog *>(widget))
                c.Raise(QStringLiteral("A form has no parent"));
            const bool visible = !widget->isHidden();
            widget->setParent(parent);
            widget->setVisible(visible || parent);
        });
    host.AddProperty(
        control, QStringLiteral("OnClick"), QStringLiteral("TNotifyEvent"), [](C &c) { c.Return(int64_t(Self(c).OnClick)); },
        [](C &c) {
            TScriptControl &self = Self(c);
            self.OnClick = c.Int(0);
            self.Self = c.SelfObject();
        });
    host.AddProperty(
        control, QStringLiteral("ModalResult"), QStringLiteral("TModalResult"), [](C &c) { c.Return(int64_t(Self(c).ModalResult)); },
        [](C &c) { Self(c).ModalResult = c.Int(0); });
    host.AddMethod(control, QStringLiteral("procedure SetFocus;"), [](C &c) { Widget(c)->setFocus(); });

    AddControlClass<QDialog>(host, form, control, [] {
        auto *dialog = new QDialog(nullptr, Qt::Dialog);
        dialog->resize(320, 240);
        return dialog;
    });
    host.AddConstructor(form, QStringLiteral("constructor CreateNew(AOwner: TObject);"), [form](C &c) {
        auto *dialog = new QDialog(nullptr, Qt::Dialog);
        dialog->resize(320, 240);
        c.ReturnObject(NewControl(c, dialog), form, true);
    });
    host.AddMethod(form, QStringLiteral("procedure Show;"), [](C &c) {
        QWidget *w = Widget(c);
        w->show();
        w->raise();
        w->activateWindow();
    });
    host.AddMethod(form, QStringLiteral("procedure Close;"), [](C &c) { Widget(c)->hide(); });
    // Not modal for Qt: a macro editor paused in a handler must still take its keys. The run
    // waits here, letting events through, until a result is set or the form closes.
    host.AddMethod(form, QStringLiteral("function ShowModal: Integer;"), [](C &c) {
        TScriptControl &self = Self(c);
        QPointer<QWidget> widget = Widget(c);
        self.ModalResult = mrNone;
        widget->show();
        widget->raise();
        widget->activateWindow();
        TWait wait{&c, &self, nullptr};
        Waits().push_back(&wait);
        while (widget && widget->isVisible() && self.ModalResult == mrNone && !wait.Error && !c.VM().StopRequested())
            korvel::TKVEnvironment::ProcessMessages(10);
        Waits().pop_back();
        if (widget)
            widget->hide();
        if (wait.Error)
            std::rethrow_exception(wait.Error);
        if (self.ModalResult == mrNone)
            self.ModalResult = mrCancel;
        c.Return(int64_t(self.ModalResult));
    });

    AddControlClass<QPushButton>(host, button, control, [] {
        auto *b = new QPushButton;
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, b, [b] {
            if (TScriptControl *self = ControlOf(b))
                Clicked(self);
        });
        return b;
    });
    host.AddProperty(
        button, QStringLiteral("Default"), QStringLiteral("Boolean"), [](C &c) { c.Return(Typed<QPushButton>(c)->isDefault()); },
        [](C &c) { Typed<QPushButton>(c)->setDefault(c.Bool(0)); });
    // Esc on the form: the Cancel button's result, without its OnClick.
    host.AddProperty(
        button, QStringLiteral("Cancel"), QStringLiteral("Boolean"), [](C &c) { c.Return(Self(c).Cancel); },
        [](C &c) { Self(c).Cancel = c.Bool(0); });

    AddControlClass<QLineEdit>(host, edit, control, [] { return new QLineEdit; });
    AddControlClass<QLabel>(host, label, control, [] { return new QLabel; });
    AddControlClass<QCheckBox>(host, check, control, [] {
        auto *box = new QCheckBox;
        QObject::connect(box, &QCheckBox::clicked, box, [box] {
            if (TScriptControl *self = ControlOf(box))
                Fire(self);
        });
        return box;
    });
    host.AddProperty(
        check, QStringLiteral("Checked"), QStringLiteral("Boolean"), [](C &c) { c.Return(Typed<QCheckBox>(c)->isChecked()); },
        [](C &c) { Typed<QCheckBox>(c)->setChecked(c.Bool(0)); });
}

void EndScriptForms(const zvengine::TVM &run)
{
    // The objects go with the run's machine; their windows close now and hear nothing more.
    for (TScriptControl *control : Controls()) {
        if (control->Run != &run)
            continue;
        control->OnClick = 0;
        if (QWidget *widget = control->Widget) {
            QObject::disconnect(widget, nullptr, nullptr, nullptr);
            widget->hide();
        }
    }
}

} // namespace ziven
