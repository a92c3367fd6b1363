// The connect-progress dialog (Resource/Orvanta/Connect/) and the notify box
// (Resource/VTX/Connect/ below).
// Connect-progress dialog:
//   BackGround.bmp  the dialog's face, stretched over it
//   ConnectAni.bmp  320 x 40: eight frames of 40 x 40, a ring of dots that turns
//   Button1.bmp     the close button, normal
//   Button2.bmp     the close button, pressed
#include <QPainter>
#include <QtMath>
#include <cmath>

#include "tools/artgen/art.h"

namespace {

const QString kFolder = QStringLiteral("Resource/Orvanta/Connect/");

QImage background() {
    QImage img(273, 163, QImage::Format_RGB32);
    img.fill(artgen::kBack);
    QPainter p(&img);
    p.setPen(QPen(artgen::kFaceHot, 1));
    p.drawRect(0, 0, img.width() - 1, img.height() - 1);
    p.fillRect(1, 1, img.width() - 2, 6, artgen::kAccent);
    return img;
}

QImage animation() {
    constexpr int kFrames = 8, kSize = 40;
    QImage img(kFrames * kSize, kSize, QImage::Format_RGB32);
    img.fill(artgen::kBack);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    for (int f = 0; f < kFrames; ++f) {
        const QPointF centre(f * kSize + kSize / 2.0, kSize / 2.0);
        for (int d = 0; d < kFrames; ++d) {
            const double angle = 2 * M_PI * d / kFrames - M_PI / 2;
            const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * 13.0;
            // The lit dot walks round one step a frame.
            p.setBrush(d == f ? artgen::kAccent : artgen::kFaceHot);
            const double r = d == f ? 4.5 : 3.0;
            p.drawEllipse(at, r, r);
        }
    }
    return img;
}

} // namespace

static artgen::Register connectArt("connect", [](const QString& programDir) {
    artgen::save(background(), programDir, kFolder + "BackGround.bmp");
    artgen::save(animation(), programDir, kFolder + "ConnectAni.bmp");
    artgen::save(artgen::buttonFace(75, 23, artgen::Look::Normal), programDir, kFolder + "Button1.bmp");
    artgen::save(artgen::buttonFace(75, 23, artgen::Look::Pressed), programDir, kFolder + "Button2.bmp");
});

// The notify box (Resource/VTX/Connect/):
//   BackGround.bmp  the box's face, stretched over it; its text lines sit
//                   on the dark band in the middle
//   ConnectAni.bmp  160 x 40: four frames of 40 x 40, a bar that turns
//   Button1.bmp     the OK button, normal
//   Button2.bmp     the OK button, pressed
namespace {

const QString kNotifyFolder = QStringLiteral("Resource/VTX/Connect/");

QImage notifyBackground() {
    QImage img(318, 188, QImage::Format_RGB32);
    img.fill(artgen::kBack);
    QPainter p(&img);
    p.setPen(QPen(artgen::kFaceHot, 1));
    p.drawRect(0, 0, img.width() - 1, img.height() - 1);
    p.fillRect(1, 1, img.width() - 2, 6, artgen::kAccent);
    p.fillRect(12, 78, img.width() - 24, 56, artgen::kFace);
    return img;
}

QImage notifyAnimation() {
    constexpr int kFrames = 4, kSize = 40;
    QImage img(kFrames * kSize, kSize, QImage::Format_RGB32);
    img.fill(artgen::kBack);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    for (int f = 0; f < kFrames; ++f) {
        const QPointF centre(f * kSize + kSize / 2.0, kSize / 2.0);
        p.setPen(QPen(artgen::kFaceHot, 3));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(centre, 14.0, 14.0);
        // A quarter arc that moves on a quarter turn a frame.
        p.setPen(QPen(artgen::kAccent, 4, Qt::SolidLine, Qt::RoundCap));
        const QRectF ring(centre.x() - 14, centre.y() - 14, 28, 28);
        p.drawArc(ring, (90 - f * 90) * 16, -90 * 16);
    }
    return img;
}

} // namespace

static artgen::Register notifyArt("notify", [](const QString& programDir) {
    artgen::save(notifyBackground(), programDir, kNotifyFolder + "BackGround.bmp");
    artgen::save(notifyAnimation(), programDir, kNotifyFolder + "ConnectAni.bmp");
    artgen::save(artgen::buttonFace(92, 23, artgen::Look::Normal), programDir, kNotifyFolder + "Button1.bmp");
    artgen::save(artgen::buttonFace(92, 23, artgen::Look::Pressed), programDir, kNotifyFolder + "Button2.bmp");
});
