#pragma once
// Shared by the live-road and live-wall suites: the whole client started
// with simulated recorders in its site tree, the tree's commands run from
// inside it, and the tiles' pixels compared with ffmpeg's own decode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QUrl>
#include <QMimeData>
#include <QDropEvent>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "controls/owner_draw_menu.h"
#include "controls/skin_button.h"
#include "link/record_services.h"
#include "platform/winmsg.h"
#include "shell/cameo_panel.h"
#include "shell/dvr_connect_dlg.h"
#include "shell/msg_dlg.h"
#include "shell/live_app.h"
#include "site/dvr_list.h"
#include "site/prompt_window.h"
#include "site/site_tree_ctrl.h"
#include "site/tree_item_dlgs.h"
#include "site/vx_item_common.h"
#include "site/vx_item_dvr.h"
#include "tests/shell/main_dlg_support.h"

namespace livetest {

struct TreeRecorder {
    std::string name;   // underscores read as blanks
    int port = 0;
    int cameras = 4;
};

// One group holding the recorders, in the tree file's block form; the
// recorders take indexes 2, 3, ...
inline std::string TreeFile(const std::string& group, const std::vector<TreeRecorder>& recorders) {
    std::string t = "* root 0 0\n{\n\tINDEX\t\t0\n\tITEMTYPE\t0\n\n"
                    "\t* " + group + " 1 1\n\t{\n\t\tINDEX\t\t1\n\t\tITEMTYPE\t1\n\n";
    int index = 2;
    for (const TreeRecorder& r : recorders) {
        const std::string i = std::to_string(index++);
        std::string hidden;
        for (int c = 0; c < 16; ++c)
            hidden += " 0";
        t += "\t\t* " + r.name + " " + i + " 2\n\t\t{\n\t\t\tINDEX\t\t" + i + "\n\t\t\tITEMTYPE\t2\n"
             "\t\t\tIP\t\t127.0.0.1\n\t\t\tPORT\t\t" + std::to_string(r.port) + "\n"
             "\t\t\tID\t\tadmin\n\t\t\tPASSWORD\t1234\n\t\t\tCAEMRANUM\t" + std::to_string(r.cameras) + "\n"
             "\t\t\tHIDDENCAMERA" + hidden + "\n\t\t\tMODELTYPE    0\n\n\t\t} " + i + "\n\n";
    }
    return t + "\t} 1\n\n} 0\n\n";
}

// The art, the texts and the decoder modules of a client that shows live
// pictures.
inline void LinkLiveProgramFiles() {
    maintest::LinkProgramFiles();
    for (int n = 1; n <= 6; ++n)
        vxtest::linkFromBuild("libDEC_MODULE_" + std::to_string(n) + ".so");
}

// Starts the main window (the administrator logged in, boxes and beeps to
// dialogs) and runs body inside it once its reconnect worker is up; the
// window is closed afterwards.
inline void RunMainWindow(vxtest::DialogRecorder& dialogs, const std::function<void(CMainDlg&)>& body) {
    maintest::AnswerLogin(dialogs, true);
    maintest::Steps steps;
    steps.at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            CMainDlg* m = CMainDlg::Instance();
            body(*m);
            m->GetCameoPanel()->SetMenuTracker({});
            if (vx::WindowHandle w = vx::FindWindow(CMainDlg::kTitle))
                vx::PostMessage(w, CMainDlg::kMsgExitWithoutQuestion, 0, 0);
            else
                m->OnCancel();
        });
    });
    CMainDlg dlg;
    dlg.DoModal();
}

inline void RunMainWindow(const std::function<void(CMainDlg&)>& body) {
    vxtest::DialogRecorder dialogs;
    RunMainWindow(dialogs, body);
}

// Starts the program as scripts/run does (CLiveApp with these arguments,
// the administrator's shipped password at its login) and runs body once the
// main window is up; the window leaves afterwards. Dialogs of the site tree
// that run through the modal hook are worked by step (found by object name),
// other requests (file and folder dialogs) by other. A connect dialog never
// keeps the test waiting.
inline void RunProgram(vxtest::DialogRecorder& dialogs, const std::vector<std::string>& args,
                       const std::function<void(CMainDlg&)>& body, std::function<int(QDialog&)> step = {},
                       std::function<int(vx::dialogs::Request&)> other = {}) {
    dialogs.onPrompt([&](vx::dialogs::Request& r) {
        if (r.kind == prompt::kAdminPassword && !r.values.empty()) {
            r.values[0] = QStringLiteral("840362");
            return vx::IDOK;
        }
        if (r.kind == sitedlg::kDialogRequest) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && w->objectName() == r.text)
                    return step ? step(*d) : vx::IDCANCEL;
            return vx::IDCANCEL;
        }
        return other ? other(r) : vx::IDCANCEL;
    });
    maintest::Steps steps;
    steps.at("reconnect_worker", [&] {
        QTimer::singleShot(0, [&] {
            CMainDlg* m = CMainDlg::Instance();
            QTimer guard;
            guard.setSingleShot(true);
            QObject::connect(&guard, &QTimer::timeout, [] {
                if (CDVRConnectDlg* d = CDVRConnectDlg::Current())
                    d->done(QDialog::Rejected);
            });
            guard.start(30000);
            body(*m);
            vx::PostMessage(vx::FindWindow(CMainDlg::kTitle), CMainDlg::kMsgExitWithoutQuestion, 0, 0);
        });
    });
    CLiveApp app;
    app.SetArguments(args);
    app.InitInstance();
}

// The first item of a type in the tree.
template <class Item>
Item* FindItem(CMainDlg& m, int type) {
    return m.GetTreeRoot() ? static_cast<Item*>(m.GetTreeRoot()->FindByType(type, true)) : nullptr;
}

// Runs a tree command on item, as the operator's menu does; a connect
// dialog it opens is closed after a while should the connect hang, so the
// test is never left waiting. False when the item has no row.
inline bool RunTreeCommand(CMainDlg& m, VXItemCommon* item, unsigned command) {
    CSiteTree* tree = m.GetDvrListTree();
    if (!tree || !item || !tree->FocusItem(tree->RowOf(item)))
        return false;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] {
        if (CDVRConnectDlg* d = CDVRConnectDlg::Current())
            d->done(QDialog::Rejected);
    });
    guard.start(15000);
    tree->OnCommand(command);   // returns once a dialog it opened closed
    return true;
}

// The recorder list from the connect button, the recorder's row clicked and
// the list's Connect (or Disconnect) button pressed; returns once a connect
// dialog it opened closed.
inline void PressConnectInList(CMainDlg& m, VXItemDVR* dvr) {
    QTest::mouseClick(m.Button(1145), Qt::LeftButton);
    CDVRList* list = m.GetDvrList();
    ASSERT_TRUE(list && list->isVisible());
    CSiteTree* t = list->GetTree();
    t->expandAll();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->GetItemRect(t->RowOf(dvr), true).center());
    auto* button = static_cast<QPushButton*>(list->Control(CDVRList::kConnect));
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Tiles first..first+count-1 holding cameras 0.. of the recorder at peer.
inline int TilesPlaced(CCameoPanel& wall, int peer, int first, int count) {
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const CameoInfo* c = wall.GetCameo(first + k);
        n += c && c->inUse && c->connection == peer && c->camera == k;
    }
    return n;
}

// Connects the first recorder of the tree through its Connect command and
// waits for cameras 0.. on tiles 0..; its peer index, -1 on failure.
inline int ConnectRecorder(CMainDlg& m, int cameras) {
    auto* dvr = FindItem<VXItemDVR>(m, kItemDvr);
    if (!RunTreeCommand(m, dvr, sitetree::kCmdConnect) || !dvr->GetNetServer().IsConnected())
        return -1;
    const int peer = dvr->GetNetServer().GetPeerIndex();
    maintest::WaitFor([&] { return TilesPlaced(*m.GetCameoPanel(), peer, 0, cameras) == cameras; });
    return peer;
}

// A tile's rectangle in the main window's coordinates.
inline QRect TileInWindow(CMainDlg& m, int tile) {
    CCameoPanel* wall = m.GetCameoPanel();
    const QRect r = wall->GetCameoRect(tile).value_or(CameoRect{}).ToQRect();
    return QRect(wall->mapTo(&m, r.topLeft()), r.size());
}

inline QImage Grab(CMainDlg& m) { return m.grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Screenshots of the window, a few a second, until good(shot) or timeoutMs
// (real) passed; the last one.
inline QImage WaitForShot(CMainDlg& m, const std::function<bool(const QImage&)>& good, int timeoutMs) {
    QImage shot;
    auto next = std::chrono::steady_clock::now();
    maintest::WaitFor([&] {
        const auto now = std::chrono::steady_clock::now();
        if (now < next)
            return false;
        next = now + std::chrono::milliseconds(100);
        shot = Grab(m);
        return good(shot);
    }, timeoutMs);
    return shot;
}

// ---- pictures -----------------------------------------------------------------------

// Strongly coloured pixels (red, green, yellow) in a rectangle: the idle
// picture has only blue and grey, the simulator's test pattern has many.
inline int WarmPixels(const QImage& shot, const QRect& r) {
    int warm = 0;
    for (int y = r.top(); y <= r.bottom(); y += 3)
        for (int x = r.left(); x <= r.right(); x += 3) {
            if (!shot.rect().contains(x, y))
                continue;
            const QColor c = shot.pixelColor(x, y);
            warm += c.hsvSaturation() > 150 && c.value() > 100 && (c.hsvHue() < 150 || c.hsvHue() > 280);
        }
    return warm;
}

// A channel's stream: every frame the same picture, so whatever frame a
// tile shows is ffmpeg's decode of it.
struct StillStream {
    std::string path;   // Annex B, no B-frames, every frame a key frame
    QImage picture;     // ffmpeg's decode (RGB32)
};

// `count` still streams of width x height below the sandbox, each a part of
// the test pattern of its own place and hue. Throws when ffmpeg fails.
inline std::vector<StillStream> MakeStillStreams(int count, int width, int height) {
    std::vector<StillStream> out;
    const std::string dir = vxtest::sandbox().root;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    for (int c = 0; c < count; ++c) {
        StillStream s;
        s.path = dir + "/still" + std::to_string(c) + ".h264";
        const std::string raw = s.path + ".bgra";
        const std::string filter = "crop=" + std::to_string(width) + ":" + std::to_string(height) + ":" +
                                   std::to_string((c % 4) * width / 3) + ":" +
                                   std::to_string((c / 4 % 4) * height / 3) +
                                   ",hue=h=" + std::to_string(c * 360 / count) + ",loop=loop=-1:size=1:start=0";
        const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(2 * width) +
                                 "x" + std::to_string(2 * height) + ":rate=25 -vf '" + filter +
                                 "' -frames:v 8 -c:v libx264 -preset ultrafast -bf 0 -g 1 -qp 20 -pix_fmt yuv420p"
                                 " -f h264 '" + s.path + "'";
        const std::string decode = "ffmpeg -nostdin -v error -y -i '" + s.path + "' -f rawvideo -pix_fmt bgra '" +
                                   raw + "'";
        if (std::system(make.c_str()) != 0 || std::system(decode.c_str()) != 0)
            throw std::runtime_error("ffmpeg failed for " + s.path + " (" + size + ")");
        // Every frame decodes to the first one.
        const std::string frames = vxtest::readFile(raw);
        const std::size_t one = static_cast<std::size_t>(width) * height * 4;
        if (frames.size() != 8 * one)
            throw std::runtime_error("unexpected decode size for " + s.path);
        const std::string pixels = frames.substr(0, one);
        for (std::size_t f = 1; f < 8; ++f)
            if (frames.compare(f * one, one, pixels) != 0)
                throw std::runtime_error("frame " + std::to_string(f) + " of " + s.path + " is not the first");
        s.picture = QImage(reinterpret_cast<const uchar*>(pixels.data()), width, height, QImage::Format_RGB32).copy();
        out.push_back(std::move(s));
    }
    return out;
}

// The [live] section streaming the files (channel n: file n mod their count).
inline std::string LiveSection(const std::vector<StillStream>& streams, int fps = 10) {
    std::string list;
    for (const StillStream& s : streams)
        list += (list.empty() ? "" : ",") + s.path;
    return "[live]\nstream = " + list + "\nfps = " + std::to_string(fps) + "\n";
}

// A device-class-2 recorder of channels cameras streaming the files; extra
// lines go to its [recorder] section.
inline std::string RecorderConfig(int channels, const std::vector<StillStream>& streams,
                                  const std::string& extra = "") {
    return vxtest::DvrSim::defaultConfig("admin", "1234", channels) + "device_class = 2\n" + extra +
           LiveSection(streams);
}

inline double Psnr(const QImage& a, const QImage& b) {
    double se = 0;
    long n = 0;
    for (int y = 0; y < a.height() && y < b.height(); ++y)
        for (int x = 0; x < a.width() && x < b.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                se += d * d;
            n += 3;
        }
    return n == 0 ? 0 : se == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * n / se);
}

// A picture of a class-2 recorder as a tile of a multi-tile wall shows it:
// no border trim, 97 % of the rows, stretched to the tile.
inline QImage TilePicture(const QImage& picture, const QSize& tile) {
    const QRect src(0, 0, picture.width(), picture.height() * 97 / 100);
    QImage out(tile, QImage::Format_RGB32);
    QPainter p(&out);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(QRectF(0, 0, tile.width(), tile.height()), picture.copy(src), QRectF(0, 0, src.width(), src.height()));
    return out;
}

// The part of a tile clear of its frame and texts (two lines at the top,
// one at the bottom) at every split.
inline QRect InnerArea(const QSize& tile) {
    const int top = tile.height() * 2 / 5, side = tile.width() / 8;
    return QRect(side, top, tile.width() - 2 * side, tile.height() - top - tile.height() * 3 / 10);
}

// How close a tile of the screenshot is to a picture drawn into it.
inline double TilePsnr(const QImage& shot, const QRect& tile, const QImage& picture) {
    const QRect inner = InnerArea(tile.size());
    return Psnr(shot.copy(inner.translated(tile.topLeft())), TilePicture(picture, tile.size()).copy(inner));
}

// ffmpeg's decode of an H.264 stream (a file, or with "-f h264" a bare
// elementary stream) into width x height pictures; empty when it fails.
inline std::vector<QImage> DecodedPictures(const std::string& stream, int width, int height,
                                           const std::string& inputOptions = "") {
    const std::string raw = stream + ".bgra";
    std::vector<QImage> out;
    if (std::system(("ffmpeg -nostdin -v error -y " + inputOptions + " -i '" + stream +
                     "' -f rawvideo -pix_fmt bgra '" + raw + "'").c_str()) != 0)
        return out;
    const std::string all = vxtest::readFile(raw);
    const std::size_t one = static_cast<std::size_t>(width) * height * 4;
    for (std::size_t off = 0; off + one <= all.size(); off += one)
        out.push_back(QImage(reinterpret_cast<const uchar*>(all.data() + off), width, height, QImage::Format_RGB32).copy());
    return out;
}

// A playback pane's picture buffer, taken under its lock.
inline QImage PanePicture(CPlaybackCameo& pane) {
    pane.Lock();
    PictureBuffer& pb = pane.Picture();
    QImage img = pb.Data() ? QImage(pb.Data(), pb.Width(), pb.Height(), pb.Width() * 4, QImage::Format_RGB32).copy()
                           : QImage();
    pane.Unlock();
    return img;
}

// A moving width x height stream (key frame every 25) and ffmpeg's decode
// of each of its frames: a whole picture of the stream is one of them.
struct MovingStream {
    std::string path;
    std::vector<QImage> pictures;
};

inline MovingStream MakeMovingStream(int frames, int width, int height) {
    MovingStream s;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    s.path = vxtest::sandbox().root + "/moving-" + size + ".h264";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + size + ":rate=25 -frames:v " +
                             std::to_string(frames) +
                             " -c:v libx264 -preset ultrafast -bf 0 -g 25 -pix_fmt yuv420p -f h264 '" + s.path + "'";
    if (std::system(make.c_str()) != 0 || (s.pictures = DecodedPictures(s.path, width, height)).empty())
        throw std::runtime_error("ffmpeg failed for " + s.path);
    return s;
}

// How close a tile is to the nearest whole picture of the stream.
inline double BestPsnr(const QImage& shot, const QRect& tile, const std::vector<QImage>& pictures) {
    double best = 0;
    for (const QImage& p : pictures)
        best = std::max(best, TilePsnr(shot, tile, p));
    return best;
}

// The operator drags a file from the desktop onto a tile.
inline void DropFile(CCameoPanel& wall, int tile, const std::string& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    const QPoint at = wall.GetCameoRect(tile)->ToQRect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&wall, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&wall, &move);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&wall, &drop);
}


// No wait box up and the main window taking input again.
inline bool WaitBoxGone(CMainDlg& m) { return !m.GetWaitBox()->isVisible() && m.isEnabled(); }

// A right click on the tile with the wall's menu answered by command.
inline void ChooseFromTileMenu(CCameoPanel& wall, int tile, unsigned command) {
    wall.SetMenuTracker([command](OwnerDrawMenu&, const QPoint&) { return command; });
    QTest::mouseClick(&wall, Qt::RightButton, {}, wall.GetCameoRect(tile)->ToQRect().center());
    wall.SetMenuTracker({});
}

} // namespace livetest
