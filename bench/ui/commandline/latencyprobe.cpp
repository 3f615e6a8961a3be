// A stand-in for the command window in the hotkey latency measurement: a resident program that
// registers Ctrl+Alt+Space through the program's own desktop layer and, on the hotkey, shows a
// one-line entry and brings it to the front the way the command line does. The window's title
// mirrors the entry's text, so the harness can tell which typed keys arrived; Escape clears the
// entry and hides the window. The desktop layer holds the keys typed right after the hotkey
// until the window has the focus, as it does for the command line.

#include <korvel/kvdesktop.h>
#include <korvel/kvenvironment.h>
#include <platform/platform.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

class TProbeWindow : public QWidget
{
public:
    TProbeWindow()
    {
        setWindowTitle(QStringLiteral("latencyprobe"));
        auto *layout = new QVBoxLayout(this);
        FEntry = new QLineEdit(this);
        layout->addWidget(FEntry);
        resize(480, 86);
        connect(FEntry, &QLineEdit::textChanged, this, [this](const QString &text) {
            setWindowTitle(QStringLiteral("latencyprobe ") + text);
        });
        // Created but hidden, as the command window is at start.
        winId();
    }

    bool Register()
    {
        // Ctrl+Alt (2 | 1) and the virtual-key code of Space.
        return korvel::TKVEnvironment::RegisterHotKey(this, FHotKey, 2 | 1, 0x20);
    }

    void Summon()
    {
        show();
        korvel::TKVEnvironment::ForceForeground(korvel::TKVWindow(winId()));
        activateWindow();
        raise();
        FEntry->setFocus();
    }

protected:
    bool event(QEvent *e) override
    {
        if (e->type() == korvel::TKVHotKeyEvent::Type()) {
            Summon();
            return true;
        }
        if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(e)->key() == Qt::Key_Escape) {
            FEntry->clear();
            hide();
            return true;
        }
        return QWidget::event(e);
    }

    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape) {
            FEntry->clear();
            hide();
            return;
        }
        QWidget::keyPressEvent(e);
    }

private:
    QLineEdit *FEntry = nullptr;
    int FHotKey = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (!platform::Install()) {
        std::fprintf(stderr, "latencyprobe: no X11 desktop\n");
        return 1;
    }
    int rc = 1;
    {
        TProbeWindow window;
        if (!window.Register()) {
            std::fprintf(stderr, "latencyprobe: Ctrl+Alt+Space is taken\n");
        } else {
            std::printf("ready\n");
            std::fflush(stdout);
            rc = app.exec();
        }
    }
    platform::Uninstall();
    return rc;
}
