// Tiles on screen: picture, frame, markers and texts, on the DirectDraw path
// (frame surface, back buffer, presented by the display thread) or the GDI
// path (a tile-sized picture composed here and put on the window).
#include "live/live_draw.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "live/ddraw_renderer.h"
#include "live/vx_live_control.h"
#include "platform/clock.h"
#include "platform/ddraw.h"
#include "platform/fonts.h"
#include "platform/registry.h"
#include "platform/stretch.h"
#include "platform/text.h"
#include "platform/uithread.h"

// ---- settings and helpers --------------------------------------------------------

OsdSettings OsdSettings::FromBlock(const int* block) {
    // The positions in the block are fixed, and a block must hold at least nine ints; null leaves
    // the defaults.
    OsdSettings s;
    if (!block)
        return s;
    s.cameraName = block[0];
    s.recorderName = block[1];
    s.date = block[2];
    s.time = block[3];
    s.event = block[4];
    s.color = block[5];
    s.cameoNumber = block[6];
    s.baseNumber = block[7];
    s.sequenceTime = block[8];
    return s;
}

int DetachedLiveDrawHost::DateType() {
    // A negative value means not read yet, so the registry is asked only until a value has been
    // stored.
    int t = dateType_.load();
    if (t < 0) {
        // Read as text and converted like atoi; missing reads as 0.
        const std::string v = vx::RegGetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "DateType", "");
        // Held at 0 or above, because a stored negative number would count as unread and be looked
        // up on every call.
        t = std::max(0, std::atoi(v.c_str()));
        dateType_ = t;
    }
    return t;
}

namespace osd {

int SplitTiles(int splitMode) {
    switch (splitMode) {
    case 0: return 1;
    case 1: return 4;
    case 2: return 6;
    case 3: return 7;
    case 4: return 9;
    case 5: return 10;
    case 6: return 13;
    case 7: return 16;
    case 9: return 36;
    case 10: return 49;
    case 11: return 64;
    // Mode 8 has no entry of its own and gives 0, like any unknown mode.
    default: return 0;
    }
}

int FontHeight(int splitMode) {
    switch (splitMode) {
    case 9: return 15;
    case 10: return 12;
    case 11: return 10;
    default: return 16;
    }
}

namespace {
// (recorder, camera) limits for the big and the small tiles of a mode.
void limits(int splitMode, int n, int* recorder, int* camera) {
    // Fills both limits from the big or the small pair. Where all tiles of a mode are alike, big
    // is simply true and the zeros go unused.
    auto pick = [&](bool big, int bigRec, int bigCam, int rec, int cam) {
        *recorder = big ? bigRec : rec;
        *camera = big ? bigCam : cam;
    };
    // The remainder of a negative number is negative in C++, so -5 % 7 would pass the test for <=
    // 2 as a big tile.
    n = std::abs(n);
    switch (splitMode) {
    case 0: pick(true, 84, 80, 0, 0); break;
    case 1: pick(true, 36, 32, 0, 0); break;
    // The first tile of each group of six is the big one: tile 6 gets 52 and 48 characters, tile 7
    // only 18 and 16.
    case 2: pick(n % 6 == 0, 52, 48, 18, 16); break;
    case 3: pick(n % 7 <= 2, 36, 32, 12, 8); break;
    case 4: pick(true, 18, 16, 0, 0); break;
    case 5: pick(n % 10 <= 1, 36, 32, 12, 8); break;
    case 6: pick(n % 13 == 0, 36, 32, 12, 8); break;
    case 9:
    case 10:
    case 11: pick(true, 8, 4, 0, 0); break;
    default: pick(true, 12, 8, 0, 0); break;
    }
}
} // namespace

int RecorderNameLimit(int splitMode, int tile) {
    int r = 0, c = 0;
    limits(splitMode, tile, &r, &c);
    return r;
}

int CameraNameLimit(int splitMode, int tile) {
    int r = 0, c = 0;
    limits(splitMode, tile, &r, &c);
    return c;
}

// The dots come on top of the limit: "Warehouse" with limit 4 becomes "Ware...", seven characters.
// A negative limit cuts nothing.
QString CutName(const QString& name, int limit) {
    if (limit < 0 || name.size() <= limit)
        return name;
    int n = limit;
    // Never half a surrogate pair.
    if (n > 0 && name.at(n - 1).isHighSurrogate())
        --n;
    return name.left(n) + QStringLiteral("...");
}

QString FormatDate(int date, int dateType) {
    // The date is one decimal number with the digits yyyymmdd: dividing by 10000 leaves the year,
    // and the remainders give month and day.
    const int y = date / 10000, m = date / 100 % 100, d = date % 100;
    switch (dateType) {
    case 1: return QString::asprintf("%04d/%02d/%02d", y, m, d);
    case 2: return QString::asprintf("%02d/%02d/%04d", d, m, y);
    default: return QString::asprintf("%02d/%02d/%04d", m, d, y);
    }
}

QString FormatTime(int time) {
    // The same packing with hhmmss: 93005 gives 9, 30 and 5, shown as 09:30:05.
    return QString::asprintf("%02d:%02d:%02d", time / 10000, time / 100 % 100, time % 100);
}

// The display thread waits this long between presents: 33 ms is about 30 a second, and the 250 ms
// of the 64-tile mode is 4 a second.
int PresentIntervalMs(int splitMode) {
    switch (splitMode) {
    case 7: return 66;
    case 9: return 125;
    case 10: return 200;
    case 11: return 250;
    default: return 33;
    }
}

} // namespace osd

// ---- drawing primitives ----------------------------------------------------------------

namespace {

// Byte size DrawCameo assumes for the idle and the black picture when it checks that a frame fits
// its buffer.
constexpr std::size_t kSmallPictureBytes = static_cast<std::size_t>(kIdleBufferWidth) * kIdleBufferHeight * 4;

// A line of a `width`-pixel pen with square ends, as GDI covers pixels:
// across the line from p - width / 2, along it half a width beyond each end.
void penLine(QPainter& p, int x1, int y1, int x2, int y2, int width, const QColor& c) {
    // A 2-pixel pen from (10, 20) to (10, 30) has lo = 1 and fills columns 9 and 10, rows 19 to
    // 30.
    const int lo = width / 2;
    if (x1 == x2) {
        if (y1 > y2)
            std::swap(y1, y2);
        p.fillRect(QRect(x1 - lo, y1 - lo, width, y2 - y1 + width), c);
    } else if (y1 == y2) {
        if (x1 > x2)
            std::swap(x1, x2);
        p.fillRect(QRect(x1 - lo, y1 - lo, x2 - x1 + width, width), c);
    } else {
        // Only slanted lines go through Qt's pen; level and upright ones are filled as rectangles,
        // so their pixels are exactly known.
        p.setPen(QPen(c, width, Qt::SolidLine, Qt::SquareCap));
        p.drawLine(x1, y1, x2, y2);
    }
}

void dot(QPainter& p, int x, int y, int diameter, const QColor& c) {
    // The painter is left without a pen and brush, so whatever draws next has to set its own.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRect(x - diameter / 2, y - diameter / 2, diameter, diameter));
    p.setBrush(Qt::NoBrush);
}

// The play-state icons, lines at x0 + k; `b` is the tile's bottom.
void leftTriangle(QPainter& p, int x, int b, int w, const QColor& c) {
    // Nine upright lines that grow from a point at b - 22 to the span b - 30 to b - 14, so the tip
    // points left.
    for (int k = 0; k <= 8; ++k)
        penLine(p, x + k, b - 22 - k, x + k, b - 22 + k, w, c);
}
void rightTriangle(QPainter& p, int x, int b, int w, const QColor& c) {
    // Eight lines that shrink from the span b - 30 to b - 14 down to b - 23 to b - 21, so the tip
    // points right.
    for (int k = 0; k <= 7; ++k)
        penLine(p, x + k, b - 30 + k, x + k, b - 14 - k, w, c);
}
void bar(QPainter& p, int x, int b, int w, const QColor& c) { penLine(p, x, b - 30, x, b - 14, w, c); }

// Each state is put together from triangles and bars at fixed offsets from x0; a state without a
// case draws nothing.
void playIcon(QPainter& p, int state, int x0, int b, int w, const QColor& c) {
    switch (state) {
    case 0: leftTriangle(p, x0, b, w, c); bar(p, x0 - 5, b, w, c); break;
    case 1: rightTriangle(p, x0, b, w, c); bar(p, x0 - 5, b, w, c); break;
    case 2: rightTriangle(p, x0, b, w, c); bar(p, x0 + 10, b, w, c); break;
    case 3: leftTriangle(p, x0, b, w, c); break;
    case 4: bar(p, x0 + 5, b, w, c); bar(p, x0 + 10, b, w, c); break;
    case 5: rightTriangle(p, x0, b, w, c); break;
    case 6: leftTriangle(p, x0, b, w, c); leftTriangle(p, x0 + 10, b, w, c); break;
    case 7: leftTriangle(p, x0, b, w, c); bar(p, x0 + 10, b, w, c); break;
    case 8: rightTriangle(p, x0, b, w, c); rightTriangle(p, x0 + 10, b, w, c); break;
    default: break;
    }
}

QFont osdFont(const QString& face, int height) {
    // The first substitute registered for the face is used, or the face itself when there is none.
    const QStringList subs = vx::fonts::substitutesFor(face);
    QFont f = vx::fonts::fromHeight(subs.isEmpty() ? face : subs.first(), height, vx::fonts::FW_BOLD);
    f.setStyleStrategy(QFont::NoAntialias);
    return f;
}

// Where a text of width w starts and where its baseline lies.
QPoint textOrigin(const QFontMetrics& fm, int x, int y, int w, int align) {
    // The whole kCenter mask is compared before kRight is tested, so a centre value that shares a
    // bit with kRight is still read as centre. With x = 100 and a width of 40 the text starts at
    // 80 centred, at 60 right-aligned and at 100 otherwise.
    int bx = x;
    if ((align & osd::kCenter) == osd::kCenter)
        bx = x - w / 2;
    else if (align & osd::kRight)
        bx = x - w;
    // By default y is the top of the text, so the baseline lies one ascent lower; kBaseline takes
    // y as it is, and kBottom puts the descent above it.
    int by = y + fm.ascent();
    if ((align & osd::kBaseline) == osd::kBaseline)
        by = y;
    else if (align & osd::kBottom)
        by = y - fm.descent();
    return QPoint(bx, by);
}

void shadowText(QPainter& dc, const QFontMetrics& fm, int x, int y, vx::COLORREF colour, const QString& text,
                int align) {
    if (text.isEmpty())
        return;
    const QPoint o = textOrigin(fm, x, y, fm.horizontalAdvance(text), align);
    // Plain text: names from recorders are never read as markup.
    dc.setPen(QColor(0, 0, 0));
    // The black copy, one pixel right and down, must come first so that the coloured text covers
    // it.
    dc.drawText(o.x() + 1, o.y() + 1, text);
    dc.setPen(vx::toQColor(colour));
    dc.drawText(o.x(), o.y(), text);
}

// A canvas of the tile's size; each drawing thread keeps its own.
QImage& tileCanvas(const QSize& size) {
    // The canvas keeps the last tile's pixels, so the caller has to paint all of it. The reference
    // is good until the same thread asks for a canvas again.
    thread_local QImage canvas;
    if (canvas.size() != size || canvas.format() != QImage::Format_RGB32)
        canvas = QImage(size, QImage::Format_RGB32);
    return canvas;
}

// The picture part `src` of a w-pixel-wide picture, stretched over all of
// `canvas` (past the caches into a back buffer's view).
void stretchTile(const std::uint8_t* pic, int w, const QRect& src, QImage& canvas, bool pastCaches) {
    // The row distance of the whole picture lets the QImage stand on the wanted part without
    // copying it; pic must therefore stay valid during the stretch.
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    const QImage part(pic + static_cast<std::size_t>(src.y()) * rowBytes + static_cast<std::size_t>(src.x()) * 4,
                      src.width(), src.height(), static_cast<qsizetype>(rowBytes), QImage::Format_RGB32);
    vx::StretchBilinear(part, canvas, canvas.rect(), canvas.rect(), true, pastCaches);
}

// What drawing reads of a frame record; the payload stays behind.
LiveFrame header(const LiveFrame& f) {
    // A field that drawing comes to need must be added here, otherwise it keeps LiveFrame's
    // default.
    LiveFrame h;
    h.peerIndex = f.peerIndex;
    h.camera = f.camera;
    h.date = f.date;
    h.time = f.time;
    h.arrivalTime = f.arrivalTime;
    h.frameType = f.frameType;
    h.fullSizeHint = f.fullSizeHint;
    h.width = f.width;
    h.height = f.height;
    h.length = f.length;
    h.decodeOnly = f.decodeOnly;
    h.playState = f.playState;
    h.secondPlayState = f.secondPlayState;
    h.keyId = f.keyId;
    h.codec = f.codec;
    return h;
}

} // namespace

void VXLiveControl::DrawShadowText(QPainter& dc, int x, int y, vx::COLORREF colour, const QString& text, int align) {
    if (text.isEmpty())
        return;
    // Measures the painter's own font on each call; drawOsd uses the tile's cached font and
    // laid-out texts instead.
    shadowText(dc, QFontMetrics(dc.font()), x, y, colour, text, align);
}

VXLiveControl::DrawCache& VXLiveControl::drawCache(int tile, const QString& face, int height) {
    // One entry per tile, made on first use. Both ways into drawOsd hold the tile's channel lock,
    // which is what guards the entry.
    std::unique_ptr<DrawCache>& c = drawCaches_[tile];
    if (!c)
        c = std::make_unique<DrawCache>();
    // Looking a face up costs more than drawing the tile: once per face and height.
    if (!c->metrics || c->height != height || c->face != face) {
        c->face = face;
        c->height = height;
        c->font = osdFont(face, height);
        c->metrics.emplace(c->font);
        c->ascent = QFontMetricsF(c->font).ascent();
        // The kept layouts and widths belong to the old font.
        c->texts.clear();
    }
    // Never reused, unlike thread ids.
    static std::atomic<std::uint64_t> threads{0};
    thread_local const std::uint64_t self = ++threads;
    // Laid-out texts are used only by the thread that prepared them. When another thread draws the
    // tile, they are dropped and laid out again, while the font and its metrics stay.
    if (c->textsThread != self) {
        c->texts.clear();
        c->textsThread = self;
    }
    return *c;
}

// The returned reference holds only until the next call, which may remove or move the entries.
const VXLiveControl::ShapedText& VXLiveControl::DrawCache::Shaped(const QString& text) {
    for (ShapedText& t : texts)
        if (t.text == text) {
            // Marks the text as used in the current pass, so that making room below does not
            // remove it. Sixteen is thus no hard limit: texts of the current pass all stay.
            t.pass = pass;
            return t;
        }
    // Texts no longer drawn (a time that went by) make room.
    if (texts.size() >= 16)
        texts.erase(std::remove_if(texts.begin(), texts.end(), [this](const ShapedText& t) { return t.pass != pass; }),
                    texts.end());
    ShapedText t;
    t.text = text;
    t.shaped.setText(text);
    t.shaped.setTextFormat(Qt::PlainText);   // names from recorders are never markup
    t.shaped.prepare(QTransform(), font);
    t.width = metrics->horizontalAdvance(text);
    // One character above 0xFF is enough to send the whole text through plain drawText instead of
    // the laid-out form.
    for (int i = 0; i < text.size() && !t.direct; ++i)
        t.direct = text.at(i).unicode() > 0xFF;
    t.pass = pass;
    texts.push_back(std::move(t));
    return texts.back();
}

// ---- on-screen text ------------------------------------------------------------------------

// As shadowText, with the text laid out once for the tile's font.
void VXLiveControl::shadowTextShaped(QPainter& dc, DrawCache& cache, int x, int y, vx::COLORREF colour,
                                     const QString& text, int align) {
    if (text.isEmpty())
        return;
    if (dc.backgroundMode() == Qt::OpaqueMode) {
        // The laid-out form draws no background box.
        shadowText(dc, *cache.metrics, x, y, colour, text, align);
        return;
    }
    const ShapedText& shaped = cache.Shaped(text);
    if (shaped.direct) {
        shadowText(dc, *cache.metrics, x, y, colour, text, align);
        return;
    }
    const QPoint o = textOrigin(*cache.metrics, x, y, shaped.width, align);
    // Hung from the font's exact ascent, so that the baseline is o.y() as
    // drawText has it: the same pixels.
    const double top = o.y() - cache.ascent;
    dc.setPen(QColor(0, 0, 0));
    dc.drawStaticText(QPointF(o.x() + 1, top + 1), shaped.shaped);
    dc.setPen(vx::toQColor(colour));
    dc.drawStaticText(QPointF(o.x(), top), shaped.shaped);
}

void VXLiveControl::DrawOsd(int tile, QPainter& dc, const QRect& rect, const LiveFrame& frame,
                            const CameraDrawInfo* camera, const ServerDrawInfo* server) {
    // Read before the lock is taken; a tile outside the range or without a cameo draws nothing.
    CameoDrawInfo cameo;
    if (tile < 0 || tile >= kLiveTileCount || !drawHost_->GetCameo(tile, &cameo))
        return;
    // drawOsd takes no lock itself and uses the tile's draw cache. DrawCameo already holds this
    // lock when it calls drawOsd.
    vx::CriticalSectionLock lk(channelLocks_[tile]);
    drawOsd(tile, dc, rect, frame, cameo, camera, server);
}

void VXLiveControl::drawOsd(int tile, QPainter& dc, const QRect& rect, const LiveFrame& f,
                            const CameoDrawInfo& cameo, const CameraDrawInfo* cam, const ServerDrawInfo* server) {
    LiveDrawHost& host = *drawHost_;
    // R and B lie one past the last pixel, unlike QRect::right() and bottom(): a tile 200 wide at
    // x = 0 has R = 200 and its last column at 199.
    const int L = rect.x(), T = rect.y(), R = rect.x() + rect.width(), B = rect.y() + rect.height();
    const int split = host.SplitMode();

    // Clip, font, pen and background are changed below on a painter that may be the back buffer's,
    // so each way out has to restore it.
    dc.save();
    dc.setClipRect(rect);
    dc.setRenderHint(QPainter::Antialiasing, false);
    dc.setCompositionMode(QPainter::CompositionMode_SourceOver);

    // Frame and selection.
    const QColor white = vx::toQColor(osd::kFrameColour);
    // A 2-pixel pen covers its coordinate and the pixel before it. The clip cuts the outer one at
    // the left and top, so the frame shows one pixel there and two at the right and bottom.
    penLine(dc, L, T, L, B - 1, 2, white);
    penLine(dc, L, B - 1, R - 1, B - 1, 2, white);
    penLine(dc, R - 1, B - 1, R - 1, T, 2, white);
    penLine(dc, R - 1, T, L, T, 2, white);
    // The paired 2-pixel lines overlap into a band three pixels thick, at L + 1 to L + 3 on the
    // left. A single-tile wall shows no selection.
    if (cameo.selected && split != 0) {
        const QColor sel = vx::toQColor(osd::kSelectColour);
        for (int x : {L + 2, L + 3, R - 3, R - 4})
            penLine(dc, x, T + 1, x, B - 3, 2, sel);
        for (int y : {B - 3, B - 4, T + 2, T + 3})
            penLine(dc, L + 2, y, R - 3, y, 2, sel);
    }
    // A tile not in use gets the frame and nothing else.
    if (!cameo.inUse) {
        dc.restore();
        return;
    }

    // Font and colours.
    const int fh = osd::FontHeight(split);
    DrawCache& font = drawCache(tile, host.FontFace(), fh);
    // A new number for each drawing tells texts still in use from those that may be dropped from
    // the cache.
    ++font.pass;
    dc.setFont(font.font);
    // Hides the member of the same name, so that the texts below go through the tile's cache.
    auto DrawShadowText = [&](QPainter& p, int x, int y, vx::COLORREF colour, const QString& text, int align = 0) {
        shadowTextShaped(p, font, x, y, colour, text, align);
    };
    if (host_->FrameRateTestGdi()) {
        // An opaque background makes shadowTextShaped fall back to drawText, which can fill the
        // box behind the text.
        dc.setBackgroundMode(Qt::OpaqueMode);
        dc.setBackground(QColor(0, 0, 0));
    } else {
        dc.setBackgroundMode(Qt::TransparentMode);
    }
    // A third of the font height serves as a rough character width in the offsets below: 5 pixels
    // for a height of 16.
    const int c = fh / 3;
    const OsdSettings s = host.Osd();
    const auto colour = static_cast<vx::COLORREF>(s.color);
    // A negative play state marks a live frame; 0 and above is playback, with 99 as a special case
    // further down.
    const bool live = f.playState < 0;
    const int source = cameo.playbackMode ? cameo.playbackSource : cameo.livePeer;
    const int channel = cameo.playbackMode ? cameo.playbackChannel : cameo.liveCamera;
    const bool fromPc = source == kPcSource || f.peerIndex == kPcSource;

    // Tile number.
    int nameOffset = 0;
    if (s.cameoNumber) {
        const QString n = QString::asprintf("%d ", tile + 1);
        DrawShadowText(dc, L + 8, T + 5, colour, n);
        // Room for the number by character count, not measured: "1 " at font height 16 takes 2 x
        // (5 + 2) = 14 pixels.
        nameOffset = static_cast<int>(n.size()) * (c + 2);
    }
    // A live tile without a camera ends here, with frame and number only.
    if (live && !cam) {
        dc.restore();
        return;
    }
    // Hidden camera; state dot.
    const bool hidden = cam && cam->hidden;
    if (live && cam && !hidden && cam->stateFlag) {
        const int dy = split == 9 ? 1 : (split == 11 ? -2 : 0);
        dot(dc, L + 8 + nameOffset, T + 5 + c + 2 + dy, c + 2, vx::toQColor(osd::kRecordColour));
    }
    // Added whether or not the dot was drawn, so that the camera name does not jump when the dot
    // comes and goes.
    nameOffset += 5;

    SearchDrawInfo view;
    const bool haveView = host.GetSearchView(tile, &view);

    // Names.
    QString recorderName, cameraName;
    bool haveNames = false;
    // The camera's record comes first, with an empty recorder name when there is no server. Only
    // the PC source takes its names from the search view; otherwise no name is drawn.
    if (cam) {
        recorderName = server ? server->recorderName : QString();
        cameraName = cam->name;
        haveNames = true;
    } else if (fromPc && haveView) {
        recorderName = view.recorderName;
        cameraName = view.cameraName;
        haveNames = true;
    }
    if (haveNames && s.recorderName)
        DrawShadowText(dc, L + 8, B - 5, colour, osd::CutName(recorderName, osd::RecorderNameLimit(split, tile)),
                       osd::kLeft | osd::kBottom);
    if (haveNames && s.cameraName)
        DrawShadowText(dc, L + 8 + nameOffset, T + 5, colour,
                       osd::CutName(cameraName, osd::CameraNameLimit(split, tile)));

    // Second line.
    const int y2 = T + 5 + fh;
    // One state at a time, in this order: stopped, live audio, playback. A stopped live tile
    // therefore hides its audio mark.
    if (cameo.stopped && live) {
        DrawShadowText(dc, L + 8, y2, osd::kStoppedColour, QStringLiteral("F"));
    } else if (live && cam && !hidden && cam->hasAudio) {
        DrawShadowText(dc, L + 8, y2, osd::kAudioColour, cam->audioOn ? QStringLiteral("((A))") : QStringLiteral("A"));
    } else if (f.playState >= 0) {
        // LB needs a search view that is not on the recorder; without any view the mark is PB.
        DrawShadowText(dc, L + 8, y2, osd::kPlaybackColour,
                       haveView && !view.onRecorder ? QStringLiteral("LB") : QStringLiteral("PB"));
        if (haveView && view.audioState > 0)
            DrawShadowText(dc, L + 8 + 4 * c, y2, osd::kAudioColour,
                           view.audioState == 2 ? QStringLiteral("((A))") : QStringLiteral("A"));
    }

    // Date and time.
    int dateOffset = 0;
    // The 36, 49 and 64-tile modes leave out the date.
    if (s.date && split != 9 && split != 10 && split != 11 && !hidden) {
        DrawShadowText(dc, R - 8, T + 5, colour, osd::FormatDate(f.date, host.DateType()), osd::kRight | osd::kTop);
        // Moves the time below the date, by 14 pixels at font height 16. Without a date the offset
        // stays 0 and the time takes the top line.
        dateOffset = fh - 2;
    }
    if (s.time && !hidden)
        DrawShadowText(dc, R - 8, T + 5 + dateOffset, colour, osd::FormatTime(f.time), osd::kRight | osd::kTop);

    // Centre text.
    const int cx = (L + R) / 2, cy = (T + B) / 2;
    const int centre = osd::kCenter | osd::kBaseline;
    if (f.playState == 99) {
        // The range check comes before the shift, because shifting a 32-bit value by a negative
        // count or by 32 and more is undefined. Without a server the text is BLOCKED.
        const bool present = server && channel >= 0 && channel < 32 && ((server->channelMask >> channel) & 1u);
        DrawShadowText(dc, cx, cy, colour, present ? QStringLiteral("No Data") : QStringLiteral("BLOCKED"), centre);
    } else if (host.FrameRateTest()) {
        const int rate = server && cam ? cam->secondStreamRate : 0;
        const int count = server && cam ? cam->frameCounter : 0;
        DrawShadowText(dc, cx, cy, colour, QString::asprintf("FRATE : %02d %02d %02d", cameo.framesShown, rate, count),
                       centre);
    } else if (s.event && live && cam && !hidden) {
        // Video loss replaces the other events; motion and sensor are joined with " & " when both
        // are set. With no event the text stays empty and nothing is drawn.
        QString text;
        if (cam->videoLoss) {
            text = vx::text::toQt(MarkerText(2));
        } else {
            if (cam->motion)
                text = vx::text::toQt(MarkerText(0));
            if (cam->sensor)
                text += (cam->motion ? QStringLiteral(" & ") : QString()) + vx::text::toQt(MarkerText(1));
        }
        DrawShadowText(dc, cx, cy, colour, text, centre);
    }

    // Playback: data error and the play-state icon.
    bool icon = false;
    if (f.playState >= 0) {
        if (haveView && view.dataError)
            DrawShadowText(dc, cx, cy, colour, QStringLiteral("DATA ERROR"), centre);
        // Only states 0 to 8 have an icon, so 99 draws none and leaves the corner free.
        if (f.playState <= 8) {
            // Drawn twice: the 5-pixel black pass leaves a dark edge around the 2-pixel coloured
            // one.
            playIcon(dc, f.playState, R - 28, B, 5, QColor(0, 0, 0));
            playIcon(dc, f.playState, R - 28, B, 2, vx::toQColor(colour));
            icon = true;
        }
    }

    // Corner marker.
    if (cam && !hidden) {
        // The marker moves 30 pixels left when a play-state icon already takes the corner.
        const int x = icon ? R - 8 - 30 : R - 8;
        const int align = osd::kRight | osd::kBottom;
        // Recording hides the PTZ marker, which is also left out for webCgi servers and for model
        // code 20.
        if (cameo.recordingState > 0)
            DrawShadowText(dc, x, B - 5, osd::kRecordColour, vx::text::toQt(MarkerText(3)), align);
        else if (cam->ptzEnabled && !(server && server->webCgi) && !(server && server->modelCode == 20))
            DrawShadowText(dc, x, B - 5, colour, vx::text::toQt(MarkerText(4)), align);
    }
    dc.restore();
}

// ---- tiles ------------------------------------------------------------------------------

bool VXLiveControl::stretchFromModule(int tile, int w, const QRect& src, QImage& canvas, bool pastCaches) {
    // Stretches rows as the decoder module delivers them, without reading the tile's buffer. It
    // needs a pending picture of exactly this width and a source part wholly inside it; otherwise
    // it settles the tile and returns false, and the caller stretches from memory.
    const Module& m = modules_[moduleIndex_[tile]];
    const int rows = pendingRows_[tile];
    if (!fetchPending_[tile] || !m.lib || !m.fetchRows || w != pendingWidth_[tile] || src.left() < 0 ||
        src.top() < 0 || src.right() >= w || src.bottom() >= rows) {
        settle(tile);
        return false;
    }
    const int handle = decoderHandle_[tile];
    // Delivers count rows from row first on, w x 4 bytes each. The captured reference to the
    // module is good because the function is used only within the call below.
    const vx::RowBands fill = [&m, handle, w](int first, int count, std::uint8_t* out) {
        return m.fetchRows(out, count * w * 4, handle, first, count) > 100000;
    };
    if (vx::StretchBilinearBands(w, rows, src, fill, canvas, canvas.rect(), canvas.rect(), true, pastCaches))
        return true;
    // The canvas may be partly written by now; that does no harm, since the caller's stretchTile
    // covers all of it again.
    settle(tile);
    return false;
}

// Draws one tile from choice of picture to screen. A null frame or picture stands for the tile's
// own. The part to show is worked out first, then composed into a back buffer view, into a canvas
// copied there, through the frame surface, or into a canvas put on the window.
void VXLiveControl::DrawCameo(int tile, LiveFrame* frame, const std::uint8_t* picture, std::size_t pictureBytes,
                              int directDraw) {
    if (tile < 0 || tile >= kLiveTileCount)
        return;
    // While the renderer changes its window only the UI thread draws.
    if (drawingBusy_.load() && !vx::ui::isUiThread())
        return;
    LiveDrawHost& host = *drawHost_;
    CameoDrawInfo cameo;
    if (!host.GetCameo(tile, &cameo))
        return;
    // Held to the end of the method. The renderer lock is taken inside it, and that order must
    // stay, or two threads could block each other.
    vx::CriticalSectionLock tileLock(channelLocks_[tile]);
    if (!frame)
        frame = &current_[tile];
    if (!picture) {
        picture = tileBuffer(tile).Data();
        pictureBytes = tiles_[tile].Capacity();
    }
    // A working copy: sizes changed for this drawing do not reach the caller's record, except for
    // the halved 960 case below.
    LiveFrame f = header(*frame);
    // Tells whether f still describes the caller's frame, and so whether a changed size may be
    // written back to it.
    bool callersFrame = true;
    const std::uint8_t* pic = picture;
    std::size_t bytes = pictureBytes;
    auto useIdleFrame = [&] {
        f = header(idleFrame_);
        callersFrame = false;
    };
    auto useBlank = [&] {
        pic = blank_.get();
        bytes = kSmallPictureBytes;
    };

    // Picture selection.
    ServerDrawInfo server;
    CameraDrawInfo camera;
    bool haveServer = false, haveCamera = false;
    if (!cameo.inUse) {
        // A tile not in use shows the idle picture, whatever frame and picture were passed in.
        f.width = kIdlePictureWidth;
        f.height = kIdlePictureHeight;
        callersFrame = false;
        pic = idle_.get();
        bytes = kSmallPictureBytes;
    } else if (cameo.visible) {
        int source, channel;
        if (cameo.playbackMode) {
            source = cameo.playbackSource;
            channel = cameo.playbackChannel;
            // State 99 has no picture to show: black is drawn, but the frame's own header stays,
            // so drawOsd can still write its centre text.
            if (f.playState == 99)
                useBlank();
        } else {
            source = cameo.livePeer;
            channel = cameo.liveCamera;
            if (source == -1)
                useIdleFrame();
        }
        if (host.FindServer(source, &server)) {
            haveServer = true;
            // Frames meant only for decoding are not drawn, except from servers of device class 2.
            if (f.decodeOnly == 1 && server.deviceClass != 2)
                return;
            if (!host.FindCamera(source, channel, &camera))
                return;
            haveCamera = true;
            // A hidden camera or one without video is shown black in live mode, with the idle
            // frame's header, so nothing of the real frame gets through to the texts.
            if ((camera.hidden || !camera.hasVideo) && f.playState != 99 && !cameo.playbackMode) {
                useIdleFrame();
                useBlank();
            }
        } else if (source != kPcSource) {
            // Only the PC source may go on without a server record.
            return;
        }
    }
    if (!pic)
        return;

    // Too small; the half-width picture of a 960-wide stream.
    if (f.width < 100 || f.height < 100)
        return;
    const int splitMode = host.SplitMode();
    const bool multi = splitMode != 0;
    if (multi && f.width == 960) {
        // On a split wall a 960-wide stream counts as 480 wide. 540 rows become 270, 576 become
        // 272 because of the cap, and a height of 272 or less is kept.
        f.width = 480;
        if (f.height > 272)
            f.height = std::min(f.height / 2, 272);
        if (callersFrame) {
            // Written back so that the record matches the picture; its width is then 480, and a
            // second drawing does not halve it again.
            frame->width = f.width;
            frame->height = f.height;
        }
    }
    // Never read past the picture: the black picture is black at any size.
    if (static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height) * 4 > bytes) {
        if (pic != blank_.get())
            return;
        f.width = kIdlePictureWidth;
        f.height = kIdlePictureHeight;
    }

    const int w = f.width;
    // Split walls leave out the lowest 3 %: of 240 rows, 232 are used.
    const int h = multi ? f.height * 97 / 100 : f.height;
    if (!cameo.hasRect || cameo.rect.width() <= 0 || cameo.rect.height() <= 0)
        return;
    const QRect tileRect = cameo.rect;

    // Zoom and pan, pulled back inside the picture.
    int sx = 0, sy = 0, sw = w, sh = h;
    // With w = 704 and zoom 2 the part is 352 wide; a pan of 500 would end at 852, so it is pulled
    // back by 148 to 352. The corrected pan is stored in the host, so the next drawing starts from
    // a valid one.
    if (cameo.zoom > 1.0f) {
        sw = static_cast<int>(w / cameo.zoom);
        sh = static_cast<int>(h / cameo.zoom);
        sx = std::max(0, cameo.panX);
        sy = std::max(0, cameo.panY);
        if (sx + sw > w)
            sx -= sx + sw - w;
        if (sy + sh > h)
            sy -= sy + sh - h;
        if (sx != cameo.panX || sy != cameo.panY)
            host.SetCameoPan(tile, sx, sy);
    }
    // Edge trim over the recorder's border lines.
    int left = sx, top = sy, right = sx + sw, bottom = sy + sh;
    // A 704 x 576 picture on a single tile without zoom keeps columns 4 to 689 and rows 11 to 568.
    // Servers of device class 2 and widths of 336 and 672 are not trimmed.
    if (!(haveServer && server.deviceClass == 2) && w != 336 && w != 672) {
        left += 2;
        top += 4;
        right -= 14;
        if (h == 576 || h == 288) {
            left += 2;
            top += 7;
            bottom -= 7;
        }
    }
    // At a high zoom the trim can use up the whole part: 704 at zoom 50 is 14 wide, which leaves
    // left = 2 and right = 0.
    if (right <= left || bottom <= top)
        return;
    const QRect src(left, top, right - left, bottom - top);
    const CameraDrawInfo* cam = haveCamera ? &camera : nullptr;
    const ServerDrawInfo* srv = haveServer ? &server : nullptr;
    // The tile's own newest picture comes straight from its module.
    const bool ownPicture = pic == tiles_[tile].Data();
    // Either way the whole canvas is filled; memory is used when the module cannot deliver.
    auto stretchInto = [&](QImage& canvas, bool pastCaches) {
        if (ownPicture && fetchPending_[tile] && stretchFromModule(tile, w, src, canvas, pastCaches))
            return;
        stretchTile(pic, w, src, canvas, pastCaches);
    };
    auto stretched = [&]() -> QImage& {
        QImage& canvas = tileCanvas(tileRect.size());
        stretchInto(canvas, false);
        return canvas;
    };

    // DirectDraw path. On a 32-bit back buffer the tile is composed in
    // its place there, exactly as the frame surface would stretch it:
    // channels compose in parallel and share only the view's hand-out. A
    // present meanwhile leaves the tile's place as the window showed it,
    // so the display thread never waits for a tile nor shows half of one.
    // A tile the back buffer cannot hand out whole is composed beside it
    // and copied in 1:1.
    if (directDraw == 1 && renderer_ && directDrawReady_ == 1) {
        // A picture larger than the frame surface takes the upload path below, where UploadFrame
        // cuts it to the surface.
        if (renderer_->BackBufferIs32() && w <= renderer_->FrameWidth() && h <= renderer_->FrameHeight()) {
            thread_local QImage view;   // kept: its paint engine is reused
            bool composing;
            {
                // The lock covers only the hand-out; the slow stretching and text drawing run
                // outside it, so other tiles can compose meanwhile.
                vx::CriticalSectionLock rendererLock(renderer_->LockObject());
                composing = renderer_->BeginCompose(tileRect, &view);
            }
            if (composing) {
                // The display thread reads it next; the decoder's pictures
                // stay in the caches.
                stretchInto(view, true);
                {
                    // The inner block ends the painter before EndCompose, since nothing may write
                    // to the view once it is given back.
                    QPainter p(&view);
                    // The view begins at the tile's own corner, so the texts are placed from (0,
                    // 0) and not from the tile's place on the window.
                    drawOsd(tile, p, QRect(QPoint(0, 0), tileRect.size()), f, cameo, cam, srv);
                }
                // Called without the renderer lock: a thread in waitForViews holds that lock while
                // it waits for this very call, so taking it here would block both.
                renderer_->EndCompose(tileRect);
                return;
            }
            // Reached when the tile is not wholly inside the back buffer or meets a view still
            // out; PutTile clips and waits where BeginCompose refuses.
            QImage& canvas = stretched();
            {
                QPainter p(&canvas);
                drawOsd(tile, p, QRect(QPoint(0, 0), tileRect.size()), f, cameo, cam, srv);
            }
            bool put;
            {
                vx::CriticalSectionLock rendererLock(renderer_->LockObject());
                put = renderer_->PutTile(canvas, tileRect.topLeft());
            }
            if (put)
                return;
        }
        // UploadFrame reads the picture from memory, not from the module, so a pending one has to
        // be settled first.
        if (ownPicture)
            settle(tile);
        // Held from upload to texts, because all tiles share the one frame surface and another
        // upload in between would replace the picture.
        vx::CriticalSectionLock rendererLock(renderer_->LockObject());
        if (renderer_->UploadFrame(pic, w, h) == vx::DD_OK) {
            renderer_->BltTo(src, tileRect);
            // This painter covers the whole back buffer, so drawOsd gets the tile's place there
            // instead of (0, 0).
            if (QPainter* dc = renderer_->GetSurfaceDC(&tileRect)) {
                drawOsd(tile, *dc, tileRect, f, cameo, cam, srv);
                renderer_->ReleaseSurfaceDC();
            }
        }
        return;
    }

    // GDI path: compose the tile, then put it on the window in one piece.
    vx::DrawWindow* target = host.TargetWindow();
    if (!target)
        return;
    QImage& canvas = stretched();
    {
        QPainter p(&canvas);
        drawOsd(tile, p, QRect(QPoint(0, 0), tileRect.size()), f, cameo, cam, srv);
    }
    target->PutPixels(canvas, canvas.rect(), tileRect.topLeft());
}

// Null frame and picture make DrawCameo take the tile's own; a tile not in use passes the idle
// frame with the black picture.
void VXLiveControl::drawRecord(int tile, int inUse, int directDraw) {
    if (inUse)
        DrawCameo(tile, nullptr, nullptr, 0, directDraw);
    else
        DrawCameo(tile, &idleFrame_, blank_.get(), blank_ ? kSmallPictureBytes : 0, directDraw);
}

// A whole-wall pass under the decoder lock: each tile under its own lock,
// then the renderer's; the display thread does not present in between.
template <typename Draw>
void VXLiveControl::passThenPresent(Draw& draw, int dd) {
    // While this is above 0 the display thread skips its presents, so the window does not show a
    // half-drawn wall. It is lowered only after the pass has presented its own result.
    ++drawingInProgress_;
    draw();
    if (renderer_ && dd) {
        vx::CriticalSectionLock rendererLock(renderer_->LockObject());
        renderer_->Present();
    }
    --drawingInProgress_;
}

void VXLiveControl::RedrawAll() {
    if (threadsEnded_)
        return;
    LiveDrawHost& host = *drawHost_;
    // Locks are taken in the order decoder, tile, renderer; code that calls in here must not
    // already hold a later one.
    vx::CriticalSectionLock decoderLock(decoderLock_);
    // Asked once, so that the tiles and the final present of one pass use the same path.
    const int dd = UseDirectDraw();
    auto draw = [&] {
        for (int t = 0; t < kLiveTileCount; ++t) {
            CameoDrawInfo cameo;
            if (!host.GetCameo(t, &cameo) || !cameo.visible)
                continue;
            // A search view with a refresh pending is refreshed before its tile is drawn, so the
            // pass already shows the new state.
            SearchDrawInfo view;
            if (host.GetSearchView(t, &view) && view.searchMode && view.pendingRefresh)
                host.RefreshSearchView(t);
            drawRecord(t, cameo.inUse, dd);
        }
    };
    passThenPresent(draw, dd);
}

// Indexes out of range and tiles not visible are skipped, and a repeated index is drawn again.
// Unlike RedrawAll it refreshes no search views; an empty list still presents on the DirectDraw
// path.
void VXLiveControl::DrawCameoList(const std::vector<int>& tiles) {
    if (threadsEnded_)
        return;
    LiveDrawHost& host = *drawHost_;
    vx::CriticalSectionLock decoderLock(decoderLock_);
    const int dd = UseDirectDraw();
    auto draw = [&] {
        for (int t : tiles) {
            CameoDrawInfo cameo;
            if (t < 0 || t >= kLiveTileCount || !host.GetCameo(t, &cameo) || !cameo.visible)
                continue;
            drawRecord(t, cameo.inUse, dd);
        }
    };
    passThenPresent(draw, dd);
}

// A full pass for one tile, with the same locks and a present at the end.
void VXLiveControl::DrawCameoAt(int tile) { DrawCameoList({tile}); }

// ---- display thread ---------------------------------------------------------------------

void VXLiveControl::displayThread() {
    LiveDrawHost& host = *drawHost_;
    // Paced from one present's start to the next, so that the time a
    // present takes does not slow the rate.
    std::uint32_t due = vx::GetTickCount();
    while (!host.IsClosing()) {
        // The due time moves on from the last due time, not from now: with 33 ms, due at 1033 and
        // the clock at 1010, the wait is only 23 ms.
        due += static_cast<std::uint32_t>(osd::PresentIntervalMs(host.SplitMode()));
        const std::uint32_t now = vx::GetTickCount();
        // The signed difference also holds when the 32-bit tick count wraps: due 5 and now
        // 0xFFFFFFF0 are 21 ms apart, not billions.
        if (static_cast<std::int32_t>(due - now) < 0)
            due = now;   // fell behind: no burst of presents to catch up
        // The wait sets the pace and listens for the stop signal at once; a signal ends the thread
        // without another present.
        if (stopDisplay_.Wait(due - now))
            return;
        if (host.IsClosing())
            return;
        // A pass in progress presents by itself at its end. The path is asked again each round, so
        // the thread idles while DirectDraw is off and resumes when it is back.
        if (drawingInProgress_ || UseDirectDraw() != 1 || !renderer_)
            continue;
        vx::CriticalSectionLock lk(renderer_->LockObject());
        renderer_->Present();
    }
}
