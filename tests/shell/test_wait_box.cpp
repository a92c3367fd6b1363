// The wait box of the real main window: steps from another thread, the
// completion poll, the search panel's rules by mode, Cancel by mode and
// kind, and what the box shows.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTest>

#include <chrono>
#include <thread>

#include "controls/language_text.h"
#include "record/search_control.h"
#include "shell/cameo_panel.h"
#include "shell/msg_dlg.h"
#include "tests/shell/live_road_support.h"

using maintest::WaitFor;

namespace {

void SaveShot(const QImage& image, const std::string& name) {
    const std::string path = vxtest::outputPath(name);
    image.save(QString::fromStdString(path));
    ::testing::Test::RecordProperty("screenshot", path);
}

} // namespace

// A step from a thread of its own closes the box and gives the main
// window back, with no Qt warning on the way; a count of 999 stays up
// until a caller forces the counts, which the poll then notices.
TEST(WaitBox, StepsFromAnyThreadAndThePollClose) {
    qputenv("QT_FATAL_WARNINGS", "1");
    livetest::LinkLiveProgramFiles();
    bool closedByStep = false, mainBack = false, stayedUp = false, closedByPoll = false;
    livetest::RunMainWindow([&](CMainDlg& m) {
        CMsgDlg* box = m.GetWaitBox();
        ASSERT_NE(box, nullptr);
        box->StartProgress(1, "x", 1, 4);
        EXPECT_TRUE(box->isVisible());
        EXPECT_FALSE(m.isEnabled());
        const auto start = std::chrono::steady_clock::now();
        std::thread([box] { box->StepProgress(""); }).join();
        closedByStep = WaitFor([&] { return !box->isVisible(); });
        mainBack = m.isEnabled();
        std::printf("step from a thread closed the box in %lld ms\n",
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - start).count());

        box->StartProgress(999, "exit", 1, 3);
        box->StepProgress("");
        QTest::qWait(300);
        stayedUp = box->isVisible() && box->m_expected == 999 && box->m_finished == 1;
        box->m_finished = box->m_expected.load();
        closedByPoll = WaitFor([&] { return !box->isVisible(); });
        EXPECT_FALSE(box->TimerRunning(CMsgDlg::kTimerPoll));
        EXPECT_FALSE(box->TimerRunning(CMsgDlg::kTimerAnimation));
    });
    EXPECT_TRUE(closedByStep);
    EXPECT_TRUE(mainBack);
    EXPECT_TRUE(stayedUp);
    EXPECT_TRUE(closedByPoll);
}

// Mode 1 leaves the search panel alone; any other mode hides it while the
// box waits and shows it again only after a BUFFERING wait; it is enabled
// at the end in every case.
TEST(WaitBox, SearchPanelRulesByMode) {
    livetest::LinkLiveProgramFiles();
    struct Row {
        int mode;
        bool panelShownBefore;
        bool buffering;
        bool hiddenWhileWaiting;
        bool shownAfter;
    };
    const Row rows[] = {
        {1, true, false, false, true},
        {1, false, true, false, false},
        {0, true, true, true, true},
        {0, true, false, true, false},
        {3, false, true, true, true},
    };
    livetest::RunMainWindow([&](CMainDlg& m) {
        CMsgDlg* box = m.GetWaitBox();
        CSearchControl* panel = m.GetSearchControl();
        ASSERT_TRUE(box && panel);
        const std::string buffering = m.GetLanguageText()->GetText("BUFFERING");
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "mode " << r.mode << " buffering " << r.buffering);
            panel->setVisible(r.panelShownBefore);
            panel->setEnabled(true);
            box->StartProgress(1, r.buffering ? buffering : std::string("other"), r.mode, 4);
            EXPECT_EQ(!panel->isVisible(), r.hiddenWhileWaiting || !r.panelShownBefore);
            EXPECT_EQ(panel->isEnabledTo(&m), r.mode == 1);
            box->StepProgress("");
            EXPECT_FALSE(box->isVisible());
            EXPECT_EQ(panel->isVisible(), r.shownAfter);
            EXPECT_TRUE(panel->isEnabled());
        }
    });
}

// Cancel with mode 0 and kind 3 takes every selected tile out of playback
// (others stay); with mode 3 it only closes the box.
TEST(WaitBox, CancelUndoesByModeAndKind) {
    livetest::LinkLiveProgramFiles();
    struct Row {
        int mode;
        int kind;
        bool unbinds;
    };
    const Row rows[] = {{0, 3, true}, {0, 4, true}, {3, 3, false}, {1, 3, false}};
    livetest::RunMainWindow([&](CMainDlg& m) {
        CCameoPanel& wall = *m.GetCameoPanel();
        CMsgDlg* box = m.GetWaitBox();
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << "mode " << r.mode << " kind " << r.kind);
            for (int t : {0, 1, 2}) {
                CameoInfo* c = wall.GetCameo(t);
                c->inUse = 1;
                c->playbackMode = 1;
                c->playbackSource = 7;
                c->playbackChannel = t;
            }
            wall.SelectCameo(0, 1, 0);
            wall.SelectCameo(2, 1, 1);
            box->StartProgress(2, "wait", r.mode, r.kind);
            QTest::mouseClick(box->CancelButton(), Qt::LeftButton);
            EXPECT_FALSE(box->isVisible());
            EXPECT_TRUE(m.isEnabled());
            EXPECT_EQ(box->m_expected.load(), 0);
            EXPECT_EQ(wall.GetCameo(0)->playbackMode.load(), r.unbinds ? 0 : 1);
            EXPECT_EQ(wall.GetCameo(2)->playbackSource.load(), r.unbinds ? -1 : 7);
            EXPECT_EQ(wall.GetCameo(1)->playbackMode.load(), 1) << "not selected";
        }
        for (int t : {0, 1, 2})
            wall.CloseCameo(t);
    });
}

// Between two pictures of the box only the animation's 40 x 40 square
// changes; the text has its shadow one pixel right and down.
TEST(WaitBox, AnimationAndShadowedText) {
    livetest::LinkLiveProgramFiles();
    QImage first, second;
    int frameBefore = -1, frameAfter = -1;
    livetest::RunMainWindow([&](CMainDlg& m) {
        CMsgDlg* box = m.GetWaitBox();
        box->StartProgress(1, "WAIT", 1, 3);
        QTest::qWait(50);
        frameBefore = CMsgDlg::AnimationFrame();
        first = box->grab().toImage();
        WaitFor([&] { return CMsgDlg::AnimationFrame() != frameBefore; });
        frameAfter = CMsgDlg::AnimationFrame();
        second = box->grab().toImage();
        box->StepProgress("");
    });
    SaveShot(first, "wait-box.png");
    ASSERT_EQ(first.size(), second.size());
    EXPECT_NE(frameBefore, frameAfter);
    const QRect ani(CMsgDlg::kFrameX, CMsgDlg::kFrameY, CMsgDlg::kFrameSize, CMsgDlg::kFrameSize);
    int changedInside = 0, changedOutside = 0, whiteWithShadow = 0;
    for (int y = 0; y < first.height(); ++y)
        for (int x = 0; x < first.width(); ++x) {
            const bool changed = first.pixel(x, y) != second.pixel(x, y);
            (ani.contains(x, y) ? changedInside : changedOutside) += changed;
            // The text's white pixels (below the animation, above the button).
            if (y > 60 && y < 125 && x + 1 < first.width() && y + 1 < first.height() &&
                QColor(first.pixel(x, y)) == Qt::white && QColor(first.pixel(x + 1, y + 1)) == Qt::black)
                ++whiteWithShadow;
        }
    EXPECT_GT(changedInside, 0);
    EXPECT_EQ(changedOutside, 0);
    EXPECT_GT(whiteWithShadow, 0);
}
