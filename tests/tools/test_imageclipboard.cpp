// Copy of an image frame puts the selection on the clipboard as PNG with alpha (offscreen).
#include <tools/image/scriptimage.h>

#include <support/qtenvironment.h>

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

using namespace ziven;

TEST(ImageClipboard, CopyPutsTheSelectionAsPngWithAlpha)
{
    TImageServices services;
    // Puts the mime data from ImageClipboardData on the application clipboard. Returning true
    // reports success back to Copy.
    services.SetClipboardImage = [](const QImage &image) {
        QGuiApplication::clipboard()->setMimeData(ImageClipboardData(image));
        return true;
    };
    TScriptImage frame(services);
    // ARGB32 so the frame can carry alpha; the fill itself is fully opaque.
    QImage picture(40, 30, QImage::Format_ARGB32);
    picture.fill(qRgb(0, 128, 255));
    frame.SetImage(picture);
    // Copy puts out the ellipse's 20 × 20 box. Pixel (0, 0) lies outside the ellipse and is
    // expected to be transparent, while the centre (10, 10) keeps the fill colour.
    frame.SelectEllipse(QRect(10, 5, 20, 20));
    ASSERT_TRUE(frame.Copy());

    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_TRUE(data->formats().contains(QStringLiteral("image/png"))) << data->formats().join(' ').toStdString();
    const QImage png = QImage::fromData(data->data(QStringLiteral("image/png")), "PNG");
    ASSERT_EQ(png.size(), QSize(20, 20));
    EXPECT_TRUE(png.hasAlphaChannel());
    EXPECT_EQ(qAlpha(png.pixel(0, 0)), 0);
    EXPECT_EQ(png.pixel(10, 10), qRgb(0, 128, 255));
}
