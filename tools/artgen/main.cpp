/*
 * Writes generated bitmaps into a program folder. Register objects put named drawing functions
 * into one shared map before main starts, and main then runs the sets named on the command line,
 * or the whole map when only the folder is given. A drawing function gets the folder and passes
 * its finished images to save, which ends the program on the first failed write.
 */
#include "tools/artgen/art.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace artgen {
namespace {
// The map is built on first use, so a Register object in another source file can fill it whatever
// the initialisation order.
std::map<std::string, SetFn>& sets() {
    static std::map<std::string, SetFn> s;
    return s;
}
} // namespace

Register::Register(const char* name, SetFn fn) { sets()[name] = std::move(fn); }

void save(const QImage& img, const QString& programDir, const QString& relPath) {
    QString path = programDir + "/" + relPath;
    QDir().mkpath(QFileInfo(path).path());
    if (!img.save(path)) {
        std::fprintf(stderr, "artgen: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

QImage face(int w, int h, const QColor& back, const QString& label, const QColor& text) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(back);
    QPainter p(&img);
    p.setPen(back.lighter(140));
    p.drawRect(0, 0, w - 1, h - 1);
    if (!label.isEmpty()) {
        QFont f("Liberation Sans");
        f.setPixelSize(qMax(8, qMin(h - 4, 12)));
        p.setFont(f);
        p.setPen(text);
        p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, label);
    }
    return img;
}

} // namespace artgen

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vx_artgen <program-folder> [set...]\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    QString out = QString::fromLocal8Bit(argv[1]);
    for (auto& [name, fn] : artgen::sets()) {
        bool wanted = argc == 2;
        for (int i = 2; i < argc; ++i)
            wanted |= name == argv[i];
        if (wanted)
            fn(out);
    }
    return 0;
}
