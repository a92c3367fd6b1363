// Names in the whole client: camera names that a device-class-2 recorder
// sends as UTF-8 are drawn as sent on their tiles and in the site tree, and
// the tree file holds them in the same bytes as a name typed into the
// recorder list.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QGlyphRun>
#include <QLineEdit>
#include <QPainter>
#include <QRawFont>
#include <QTest>
#include <QTextLayout>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "controls/skin_button.h"
#include "link/vx_net_server.h"
#include "live/live_draw.h"
#include "platform/fonts.h"
#include "site/dvr_list.h"
#include "site/vx_item_dvr.h"
#include "site/vx_items.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;

namespace {

const QString kTuer = QString::fromUtf8("Kamera 1 T\xC3\xBCr");
const QString kHangul = QString::fromUtf8("\xEC\xA0\x95\xEB\xAC\xB8\xEC\xB9\xB4\xEB\xA9\x94\xEB\x9D\xBC");   // 정문카메라
const QRgb kText = qRgb(255, 255, 255);   // the on-screen text's default colour

// A channel whose every frame is one flat colour, so that only the texts
// are white on its tile.
livetest::StillStream FlatStream(int n) {
    livetest::StillStream s;
    s.path = vxtest::sandbox().root + "/flat" + std::to_string(n) + ".h264";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=0x305070:size=352x288:rate=25"
                             " -frames:v 8 -c:v libx264 -preset ultrafast -bf 0 -g 1 -qp 20 -pix_fmt yuv420p"
                             " -f h264 '" + s.path + "'";
    if (std::system(make.c_str()) != 0)
        throw std::runtime_error("ffmpeg failed for " + s.path);
    return s;
}

// The camera-name line of a tile as the live drawing lays it out: font of
// the window's face and the split's height, the tile number, then the name.
struct NameLine {
    QFont font;
    int x = 0;       // where the name starts, in the tile
    int top = 5;
    int height = 16;
};

NameLine LineOf(const QString& face, int split, int tile) {
    NameLine l;
    l.height = osd::FontHeight(split);
    const QStringList subs = vx::fonts::substitutesFor(face);
    l.font = vx::fonts::fromHeight(subs.isEmpty() ? face : subs.first(), l.height, vx::fonts::FW_BOLD);
    l.font.setStyleStrategy(QFont::NoAntialias);
    const int c = l.height / 3;
    l.x = 8 + static_cast<int>(QString::asprintf("%d ", tile + 1).size()) * (c + 2) + 5;
    return l;
}

// The white pixels of the name's band of a tile (tile-sized picture).
std::vector<bool> TextMask(const QImage& tile, const NameLine& l, int width) {
    std::vector<bool> m;
    for (int y = l.top - 2; y < l.top + l.height; ++y)
        for (int x = l.x - 2; x < l.x + width; ++x)
            m.push_back(tile.rect().contains(x, y) && (tile.pixel(x, y) | 0xFF000000u) == kText);
    return m;
}

// The band as it would be with this name drawn on the flat picture.
std::vector<bool> ExpectedMask(const QString& name, const NameLine& l, const QSize& tile, int width) {
    QImage img(tile, QImage::Format_RGB32);
    img.fill(qRgb(48, 80, 112));
    QPainter p(&img);
    p.setFont(l.font);
    const int base = l.top + QFontMetrics(l.font).ascent();
    p.setPen(Qt::black);
    p.drawText(l.x + 1, base + 1, name);
    p.setPen(QColor(kText));
    p.drawText(l.x, base, name);
    p.end();
    return TextMask(img, l, width);
}

int Differences(const std::vector<bool>& a, const std::vector<bool>& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        n += a[i] != b[i];
    return n;
}

int Count(const std::vector<bool>& m) {
    int n = 0;
    for (bool b : m)
        n += b;
    return n;
}

// Every character of the text has a real glyph in the font or its fallback.
bool HasGlyphs(const QString& text, const QFont& font) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    int glyphs = 0;
    for (const QGlyphRun& run : layout.glyphRuns())
        for (quint32 g : run.glyphIndexes()) {
            if (g == 0)
                return false;   // .notdef: a box
            ++glyphs;
        }
    return glyphs == text.size();
}

// Typed into a line edit, key by key.
void Type(QWidget* w, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(w);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    for (QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// The names of the "* name index type" lines of a type in the tree file.
std::vector<std::string> HeaderNames(const std::string& file, int type) {
    std::vector<std::string> out;
    std::istringstream in(file);
    const std::regex header(R"(^\s*\* (\S+) \d+ (\d+)\s*$)");
    std::smatch m;
    for (std::string line; std::getline(in, line);)
        if (std::regex_match(line, m, header) && std::stoi(m[2]) == type)
            out.push_back(m[1]);
    return out;
}

} // namespace

TEST(LiveTexts, RecorderCameraNamesAreDrawnAsSentAndStoredAsTyped) {
    ASSERT_TRUE(QFontDatabase::families(QFontDatabase::Korean).size() > 0)
        << "no font for Hangul (scripts/setup-deps installs fonts-noto-cjk)";
    livetest::LinkLiveProgramFiles();
    const std::vector<livetest::StillStream> streams{FlatStream(0)};
    vxtest::DvrSim sim(vxtest::DvrSim::defaultConfig("admin", "1234", 4) + "device_class = 2\n" +
                       livetest::LiveSection(streams) + "[login]\nnames = " + kTuer.toStdString() + "," +
                       kHangul.toStdString() + ",Yard,Gate\n");
    ASSERT_NE(sim.port(), 0);
    vxtest::writeFile("prog/TreeConfig.ini", livetest::TreeFile("Site_One", {{"Front_Door", sim.port(), 4}}));

    struct Tile {
        QString name;
        int tile;
        int differences = -1, white = 0;
        std::vector<int> wrong;   // differences to names drawn wrongly
        bool glyphs = false;
    };
    std::vector<Tile> checks{{kTuer, 0, -1, 0, {}, false}, {kHangul, 1, -1, 0, {}, false}};
    const std::vector<QString> wrongTuer{QString::fromUtf8("Kamera 1 T?r"), QString::fromUtf8("Kamera 1 T\xEF\xBF\xBDr"),
                                         QString::fromUtf8("Kamera 1 T\xC3\x83\xC2\xBCr")};
    const std::vector<QString> wrongHangul{QStringLiteral("?????"), QString(5, QChar(0xFFFD))};
    bool typed = false;
    std::vector<QString> rows;
    QImage shot;
    livetest::RunMainWindow([&](CMainDlg& m) {
        // The same name typed into the recorder list, as a new recorder.
        QTest::mouseClick(m.Button(1145), Qt::LeftButton);
        CDVRList* list = m.GetDvrList();
        CSiteTree* tree = m.GetDvrListTree();
        VXItemCommon* group = livetest::FindItem<VXItemCommon>(m, kItemGroup);
        if (!list || !list->isVisible() || !tree || !group || !tree->FocusItem(tree->RowOf(group)))
            return;
        Type(list->Control(CDVRList::kNameEdit), kTuer);
        Type(list->Control(CDVRList::kAddressEdit), QStringLiteral("127.0.0.1"));
        Type(list->Control(CDVRList::kPortEdit), QStringLiteral("9"));
        Type(list->Control(CDVRList::kIdEdit), QStringLiteral("admin"));
        Type(list->Control(CDVRList::kPasswordEdit), QStringLiteral("1234"));
        QTest::mouseClick(list->Control(CDVRList::kDvrAdd), Qt::LeftButton);
        typed = m.GetTreeRoot()->FindByName(kTuer.toStdString(), true) != nullptr;

        auto* dvr = static_cast<VXItemDVR*>(m.GetTreeRoot()->FindByName("Front Door", true));
        if (!livetest::RunTreeCommand(m, dvr, sitetree::kCmdConnect))
            return;
        CCameoPanel& wall = *m.GetCameoPanel();
        const int peer = dvr->GetNetServer().GetPeerIndex();
        WaitFor([&] {
            return livetest::TilesPlaced(wall, peer, 0, 4) == 4 && dvr->GetChildCount() >= 2 &&
                   dvr->GetChild(1)->GetName() == kHangul.toStdString();
        });
        for (int c = 0; c < 2 && c < dvr->GetChildCount(); ++c) {
            vx::HTREEITEM row = nullptr;
            WaitFor([&] {
                row = tree->RowOf(dvr->GetChild(c));
                return row && row->text(0) == checks[std::size_t(c)].name;
            }, 3000);
            rows.push_back(row ? row->text(0) : QString());
        }

        const int split = wall.GetSplitMode();
        const QString face = m.GetTitleFace();
        auto measure = [&](const QImage& s) {
            bool all = true;
            for (Tile& t : checks) {
                const QRect r = livetest::TileInWindow(m, t.tile);
                const QImage tile = s.copy(r);
                const NameLine l = LineOf(face, split, t.tile);
                const int width = QFontMetrics(l.font).horizontalAdvance(t.name) + 6;
                const std::vector<bool> got = TextMask(tile, l, width);
                const std::vector<bool> want = ExpectedMask(t.name, l, r.size(), width);
                t.differences = Differences(got, want);
                t.white = Count(want);
                t.glyphs = HasGlyphs(t.name, l.font);
                t.wrong.clear();
                for (const QString& w : t.tile == 0 ? wrongTuer : wrongHangul)
                    t.wrong.push_back(Differences(got, ExpectedMask(w, l, r.size(), width)));
                all = all && t.differences <= t.white / 50;
            }
            return all;
        };
        shot = livetest::WaitForShot(m, measure, 12000);
        measure(shot);
    });

    ASSERT_FALSE(shot.isNull());
    const std::string path = vxtest::outputPath("live-texts.png");
    EXPECT_TRUE(shot.save(QString::fromStdString(path)));
    ::testing::Test::RecordProperty("screenshot", path);

    // The tree shows the names as sent.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], kTuer);
    EXPECT_EQ(rows[1], kHangul);
    // The tiles draw them: the name's pixels, not those of a mark.
    for (const Tile& t : checks) {
        SCOPED_TRACE(t.name.toStdString());
        EXPECT_TRUE(t.glyphs) << "a character without a glyph";
        ASSERT_GT(t.white, 50);
        EXPECT_LE(t.differences, t.white / 50);
        for (int w : t.wrong)
            EXPECT_GT(w, t.differences + t.white / 10) << "the check cannot tell a wrong name";
    }
    // The tree file: the camera's name in the bytes of the typed one.
    ASSERT_TRUE(typed);
    const std::string file = vxtest::readFile(vxtest::sandbox().programDir + "/TreeConfig.ini");
    const std::string stored = "Kamera_1_T\xC3\xBCr";
    const std::vector<std::string> recorders = HeaderNames(file, 2), cameras = HeaderNames(file, 3);
    EXPECT_NE(std::find(recorders.begin(), recorders.end(), stored), recorders.end()) << file;
    ASSERT_GE(cameras.size(), 2u) << file;
    EXPECT_EQ(cameras[0], stored);
    EXPECT_EQ(cameras[1], kHangul.toStdString());
}
