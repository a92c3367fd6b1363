/*
 * Maps Windows font faces to installed ones and turns point sizes, LOGFONT heights and dialog
 * units into pixels at a fixed 96 dpi. The face table feeds substitutesFor, and
 * installSubstitutions hands those answers to Qt. The font builders keep the Windows face name in
 * the QFont, so the substitutions should be installed before text is drawn. baseUnitsOf measures a
 * font to give the base that the dialog unit conversions take.
 */
#include "platform/fonts.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QFontMetrics>

#include <cmath>
#include <mutex>
#include <vector>
#include <cstdlib>

namespace vx::fonts {
namespace {

struct Face {
    const char* windows;
    QStringList standIns;
};

const QStringList kSans{"Liberation Sans", "DejaVu Sans", "Noto Sans CJK JP", "Noto Sans CJK KR"};

const std::vector<Face>& faces() {
    static const std::vector<Face> table{
        {"Microsoft Sans Serif", kSans},
        {"MS Sans Serif", kSans},
        {"MS Shell Dlg", kSans},
        {"MS Shell Dlg 2", kSans},
        {"Arial", kSans},
        {"Arial Bold", kSans},
        {"Tahoma", kSans},
        {"Verdana", kSans},
        {"Gulim", {"Noto Sans CJK KR", "Noto Sans KR", "Liberation Sans", "DejaVu Sans"}},
        {"MS UI Gothic", {"Noto Sans CJK JP", "Noto Sans JP", "Liberation Sans", "DejaVu Sans"}},
        {"Courier New", {"Liberation Mono", "DejaVu Sans Mono"}},
        {"Times New Roman", {"Liberation Serif", "DejaVu Serif"}},
    };
    return table;
}

// Multiplies in 64 bits, so the product cannot overflow, and rounds the magnitude before restoring
// the sign: 7 * 6 / 4 is (42 + 2) / 4 = 11, and -7 gives -11. c must be positive.
int mulDiv(int a, int b, int c) {
    long long p = static_cast<long long>(a) * b;
    long long q = (std::llabs(p) + c / 2) / c;
    return static_cast<int>(p < 0 ? -q : q);
}

QFont make(const QString& face, int pixels, int weight, bool italic) {
    QFont f(face);
    f.setPixelSize(pixels > 0 ? pixels : 1);
    // Weights below 1, such as the 0 a LOGFONT uses for "don't care", become normal; larger ones
    // are capped at 1000, the top of Qt's range.
    f.setWeight(static_cast<QFont::Weight>(weight < 1 ? FW_NORMAL : weight > 1000 ? 1000 : weight));
    f.setItalic(italic);
    return f;
}

} // namespace

QStringList substitutesFor(const QString& windowsFace) {
    // The installed fonts are looked up once per face while the
    // application runs; the answer is asked for whenever a text is drawn.
    static std::mutex mu;
    static QHash<QString, QStringList> known;
    const QString key = windowsFace.toLower();
    // Answers are remembered only while a QGuiApplication exists, so one asked for earlier cannot
    // stick in the cache.
    const bool app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (app) {
        std::lock_guard<std::mutex> lk(mu);
        auto it = known.constFind(key);
        if (it != known.constEnd())
            return *it;
    }
    QStringList installed;
    for (const Face& f : faces()) {
        if (windowsFace.compare(QLatin1String(f.windows), Qt::CaseInsensitive) != 0)
            continue;
        for (const QString& s : f.standIns)
            if (QFontDatabase::hasFamily(s))
                installed << s;
        break;
    }
    // The lookup ran without the lock; two threads may both do it, and the second insert repeats
    // the first. Empty answers are cached too, so unknown faces are not looked up again.
    if (app) {
        std::lock_guard<std::mutex> lk(mu);
        known.insert(key, installed);
    }
    return installed;
}

void installSubstitutions() {
    for (const Face& f : faces()) {
        QStringList subs = substitutesFor(QLatin1String(f.windows));
        if (!subs.isEmpty())
            QFont::insertSubstitutions(QLatin1String(f.windows), subs);
    }
}

QFont fromPoints(const QString& face, double points, int weight, bool italic) {
    // 10 pt gives 13.33 and so 13 px.
    return make(face, static_cast<int>(std::lround(points * 96.0 / 72.0)), weight, italic);
}

QFont fromHeight(const QString& face, int height, int weight, bool italic) {
    if (height == 0)
        return fromPoints(face, 8, weight, italic);
    if (height < 0)
        return make(face, -height, weight, italic);
    // Cell height: scale so that ascent + descent comes to the height asked.
    QFont probe = make(face, height, weight, italic);
    int cell = QFontMetrics(probe).height();
    // Avoids dividing by zero when the font reports no height.
    if (cell <= 0)
        return probe;
    // If a 16 px probe measures 19 px from ascent to descent, 16 * 16 / 19 = 13.47 gives a 13 px
    // font, whose cell comes close to 16.
    return make(face, static_cast<int>(std::lround(double(height) * height / cell)), weight, italic);
}

BaseUnits baseUnitsOf(const QFont& font) {
    QFontMetrics m(font);
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int sum = m.horizontalAdvance(letters);
    BaseUnits b;
    // The average of 52 letters, rounded: dividing by 26 gives twice the average, and adding 1
    // before halving rounds it. A sum of 338 gives 13, then 14 / 2 = 7 for an average of 6.5.
    b.x = (sum / 26 + 1) / 2;
    b.y = m.height();
    if (b.x <= 0)
        b.x = 1;
    if (b.y <= 0)
        b.y = 1;
    return b;
}

int dluToPixelsX(int dlu, BaseUnits base) { return mulDiv(dlu, base.x, 4); }

int dluToPixelsY(int dlu, BaseUnits base) { return mulDiv(dlu, base.y, 8); }

// Position and size are rounded separately: at the default base, x 1 and width 1 become 2 and 2,
// ending at 4 px, while 2 DLU converted at once is 3 px.
QRect dluToPixels(const QRect& dlu, BaseUnits base) {
    return QRect(dluToPixelsX(dlu.x(), base), dluToPixelsY(dlu.y(), base), dluToPixelsX(dlu.width(), base),
                 dluToPixelsY(dlu.height(), base));
}

} // namespace vx::fonts
