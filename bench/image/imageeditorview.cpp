// The image editor's opening and repainting on the display. Modes, one line each:
//   open FILE      open_ms: from opening the editor with FILE to the end of the view's first
//                  paint that shows the image (the program is resident: its start is not counted)
//   display FILE   mapped_ms: from starting ImageMagick's display on FILE until a top-level
//                  window is mapped (the comparison; display is ended afterwards)
//   repaint FILE   median_ms max_ms: single repaints of a 1280 × 1024 view while the wheel
//                  zooms at its centre from fit to 1000 % and then while it pans
// Run through run.sh.

#include <tools/image/formimageeditor.h>
#include <tools/image/imageview.h>
#include <tools/image/scriptimage.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QWheelEvent>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace ziven;

namespace {

// Ends the clock at the end of the first paint of a view that shows an image.
class TPaintWatch : public QObject
{
public:
    explicit TPaintWatch(TImageView *view) : FView(view) { view->viewport()->installEventFilter(this); }
    bool Painted = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !Painted && !FView->Picture().isNull()) {
            FView->viewport()->removeEventFilter(this);
            QApplication::sendEvent(watched, event); // the paint itself, inside the clock
            Painted = true;
            return true;
        }
        return false;
    }

private:
    TImageView *FView;
};

int Open(const QString &file)
{
    QElapsedTimer clock;
    clock.start();
    TFormImageEditor editor;
    TPaintWatch watch(editor.View());
    editor.show();
    editor.OpenImageFile(file);
    if (!QTest::qWaitFor([&watch] { return watch.Painted; }, 60000))
        return 1;
    std::printf("open_ms=%.1f\n", double(clock.nsecsElapsed()) / 1e6);
    return 0;
}

int OtherViewer(const QString &file)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    QElapsedTimer clock;
    clock.start();
    QProcess display;
    display.start(QStringLiteral("display-im6.q16"), {file});
    double mapped = -1;
    while (mapped < 0 && clock.elapsed() < 60000) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY && mapped < 0)
                mapped = double(clock.nsecsElapsed()) / 1e6;
            std::free(event);
        }
        if (mapped < 0)
            QThread::usleep(200);
    }
    display.kill();
    display.waitForFinished(5000);
    xcb_disconnect(c);
    if (mapped < 0)
        return 1;
    std::printf("mapped_ms=%.1f\n", mapped);
    return 0;
}

int Repaint(const QString &file)
{
    TFormImageEditor editor;
    editor.show();
    if (!QTest::qWaitForWindowExposed(&editor) || !editor.OpenImageFile(file))
        return 1;
    TImageView *view = editor.View();
    // The window grown until its view is 1280 × 1024.
    editor.resize(editor.size() + (QSize(1280, 1024) - view->viewport()->size()));
    QTest::qWait(200);
    view->FitToView();
    std::vector<double> times;
    const auto paint = [&] {
        QElapsedTimer t;
        t.start();
        view->viewport()->repaint();
        times.push_back(double(t.nsecsElapsed()) / 1e6);
    };
    paint();
    const QPointF centre = QRectF(view->viewport()->rect()).center();
    while (view->Zoom() < TImageView::MaxZoom) {
        QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), {}, QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &wheel);
        paint();
    }
    for (int step = 0; step < 40; ++step) {
        view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->value() + (step < 20 ? 64 : -64));
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->value() + 48);
        paint();
    }
    std::sort(times.begin(), times.end());
    std::printf("median_ms=%.2f max_ms=%.2f paints=%zu size=%dx%d\n", times[times.size() / 2], times.back(),
                times.size(), editor.Image()->Width(), editor.Image()->Height());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s open|display|repaint FILE\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString file = QString::fromLocal8Bit(argv[2]);
    if (mode == QLatin1String("open"))
        return Open(file);
    if (mode == QLatin1String("display"))
        return OtherViewer(file);
    if (mode == QLatin1String("repaint"))
        return Repaint(file);
    return 2;
}
