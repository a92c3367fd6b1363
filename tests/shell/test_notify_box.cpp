// The notify box over the real main window: shown from a worker thread
// without a warning (warnings are fatal there), centred over the main
// window; a time-out of 0 ends it at the next tick; two requests in a row
// beep once and the second one's texts and time-out hold; the window it
// disabled comes back by every way of hiding; a null request is refused;
// and a picture of it with two lines.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <QThread>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "controls/skin_button.h"
#include "platform/clock.h"
#include "shell/vx_message_box.h"
#include "tests/shell/main_skin_support.h"

namespace {

// Every warning is fatal while installed, as with QT_FATAL_WARNINGS=1, but
// for the offscreen platform's notices of what it cannot do (window masks):
// the main window's shape gives one at every start, so the variable itself
// would end every run there.
class FatalWarnings {
public:
    FatalWarnings() { previous_ = qInstallMessageHandler(&FatalWarnings::handle); }
    ~FatalWarnings() { qInstallMessageHandler(previous_); }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type == QtDebugMsg || type == QtInfoMsg || text.startsWith(QLatin1String("This plugin does not support")))
            return;
        std::fprintf(stderr, "fatal warning: %s\n", qPrintable(text));
        std::abort();
    }
    QtMessageHandler previous_ = nullptr;
};

// Notes any event a window gets on another thread than the UI thread's
// (Qt itself checks little of that for widgets).
class OffThreadEvents : public QObject {
public:
    explicit OffThreadEvents(std::initializer_list<QWidget*> watched) {
        for (QWidget* w : watched)
            w->installEventFilter(this);
    }
    int count() const { return count_.load(); }

protected:
    bool eventFilter(QObject*, QEvent*) override {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            ++count_;
        return false;
    }

private:
    std::atomic<int> count_{0};
};

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

MessageBoxParam Notice(const char* one, const char* two) {
    MessageBoxParam p;
    p.text1 = one;
    p.text2 = two;
    return p;
}

bool ShownOnScreen(VXMessageBox* box) {
    return maintest::WaitFor([&] { return box->isVisible(); }, 5000);
}
bool GoneFromScreen(VXMessageBox* box, int timeoutMs = 5000) {
    return maintest::WaitFor([&] { return !box->isVisible() && !box->IsShown(); }, timeoutMs);
}

} // namespace

TEST(NotifyBox, ShownFromAWorkerCentredOverTheMainWindow) {
    FatalWarnings fatal;
    maintest::LinkProgramFiles();
    vxtest::DialogRecorder dialogs;
    maintest::AnswerLogin(dialogs, true);
    QPoint boxCentre, mainCentre;
    bool shown = false, gone = false, okShown = true;
    int frameBefore = -1;
    bool animated = false;
    int offThreadEvents = -1;
    ASSERT_TRUE(skinmain::RunMainWindow([&](CMainDlg& m) {
        VXMessageBox* box = VXMessageBox::Instance();
        ASSERT_EQ(box->parentWidget(), &m);
        EXPECT_EQ(box->Show(nullptr), 0);
        EXPECT_FALSE(box->IsShown());
        OffThreadEvents offThread{box, box->OkButton()};
        int result = 0;
        std::thread worker([&] {
            MessageBoxParam p = Notice("Disk is full !!", "Check disk free space.");
            result = box->Show(&p);
        });
        worker.join();
        EXPECT_EQ(result, 1);
        shown = ShownOnScreen(box);
        okShown = box->OkButton()->isVisible();
        boxCentre = box->frameGeometry().center();
        mainCentre = m.frameGeometry().center();
        frameBefore = VXMessageBox::AnimationFrame();
        animated = maintest::WaitFor([&] { return VXMessageBox::AnimationFrame() != frameBefore; }, 5000);
        std::thread hider([&] { box->Hide(); });
        hider.join();
        gone = GoneFromScreen(box);
        offThreadEvents = offThread.count();
    }));
    EXPECT_EQ(offThreadEvents, 0);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(okShown);
    EXPECT_LE(std::abs(boxCentre.x() - mainCentre.x()), 1);
    EXPECT_LE(std::abs(boxCentre.y() - mainCentre.y()), 1);
    EXPECT_TRUE(animated);
    EXPECT_TRUE(gone);
    EXPECT_EQ(dialogs.beeps(), 0);
}

// Time-out 0 ends the showing at the first tick after it. Two requests in
// a row with the beep flag beep once; the box keeps the second one's texts
// and time-out, counted from the second request.
TEST(NotifyBox, TimeOutsAndASecondRequestWhileShown) {
    maintest::LinkProgramFiles();
    vxtest::DialogRecorder dialogs;
    maintest::AnswerLogin(dialogs, true);
    bool zeroShown = false, zeroGone = false;
    long long zeroMs = -1;
    int beeps = -1;
    std::string text1, text2;
    int timeout = 0;
    bool keptPastFirstDeadline = false, checkedInTime = false, secondGone = false;
    ASSERT_TRUE(skinmain::RunMainWindow([&](CMainDlg&) {
        VXMessageBox* box = VXMessageBox::Instance();
        MessageBoxParam zero = Notice("zero", "");
        zero.timeoutMs = 0;
        const auto t0 = Clock::now();
        box->Show(&zero);
        zeroShown = ShownOnScreen(box) || !box->IsShown();
        zeroGone = GoneFromScreen(box);
        zeroMs = MsSince(t0);

        dialogs.clear();
        MessageBoxParam first = Notice("first", "one");
        first.beep = 1;
        first.timeoutMs = 2000;
        MessageBoxParam second = Notice("second", "two");
        second.beep = 1;
        second.timeoutMs = 2000;
        const auto t1 = Clock::now();
        box->Show(&first);
        ShownOnScreen(box);
        // The second request comes 1.5 s later: its 2 s count from then.
        maintest::WaitFor([] { return false; }, 1500);
        const auto t2 = Clock::now();
        box->Show(&second);
        beeps = dialogs.beeps();
        const MessageBoxParam now = box->Request();
        text1 = now.text1;
        text2 = now.text2;
        timeout = now.timeoutMs;
        // Past the first request's end, well before the second's.
        maintest::WaitFor([] { return false; }, 1000);
        keptPastFirstDeadline = box->isVisible() && box->IsShown();
        checkedInTime = MsSince(t2) < 1900;
        secondGone = GoneFromScreen(box, 10000);
        std::printf("second request: shown for %lld ms after it, %lld ms after the first\n", MsSince(t2),
                    MsSince(t1));
    }));
    std::printf("time-out 0: gone after %lld ms\n", zeroMs);
    EXPECT_TRUE(zeroShown);
    EXPECT_TRUE(zeroGone);
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(text1, "second");
    EXPECT_EQ(text2, "two");
    EXPECT_EQ(timeout, 2000);
    if (checkedInTime)
        EXPECT_TRUE(keptPastFirstDeadline);
    else
        std::printf("the machine was too slow to check the restarted time-out\n");
    EXPECT_TRUE(secondGone);
}

// The default time-out of 20 s, on the test clock that runs a hundred
// times faster: the box ends only once 20,000 of its milliseconds passed.
TEST(NotifyBox, DefaultTimeOutOnTheTestClock) {
    maintest::LinkProgramFiles();
    setenv("VX_TIME_SCALE", "0.01", 1);
    vx::reloadTimeScaleForTests();
    vxtest::DialogRecorder dialogs;
    maintest::AnswerLogin(dialogs, true);
    std::uint64_t shownFor = 0;
    bool gone = false;
    ASSERT_TRUE(skinmain::RunMainWindow([&](CMainDlg&) {
        VXMessageBox* box = VXMessageBox::Instance();
        MessageBoxParam p = Notice("default", "time-out");
        const std::uint64_t start = vx::MonotonicMs();
        box->Show(&p);
        gone = GoneFromScreen(box, 30000);
        shownFor = vx::MonotonicMs() - start;
    }));
    EXPECT_TRUE(gone);
    EXPECT_GE(shownFor, 20000u);
    std::printf("default time-out: gone after %llu ms of the test clock\n",
                static_cast<unsigned long long>(shownFor));
}

// The window a request disables is enabled again however the box ends.
TEST(NotifyBox, TheDisabledWindowComesBackByEveryWayOfHiding) {
    maintest::LinkProgramFiles();
    vxtest::DialogRecorder dialogs;
    maintest::AnswerLogin(dialogs, true);
    enum Way { kOk, kTimeOut, kHide };
    const struct {
        Way way;
        const char* name;
    } ways[] = {{kOk, "OK button"}, {kTimeOut, "time-out"}, {kHide, "Hide"}};
    struct Seen {
        bool disabled = false, okShown = false, boxEnabled = false, gone = false, enabledAgain = false;
    };
    std::vector<Seen> seen;
    ASSERT_TRUE(skinmain::RunMainWindow([&](CMainDlg& m) {
        VXMessageBox* box = VXMessageBox::Instance();
        for (const auto& w : ways) {
            Seen s;
            MessageBoxParam p = Notice(w.name, "disables the main window");
            p.disable = &m;
            p.showOk = w.way == kOk;
            p.timeoutMs = w.way == kTimeOut ? 300 : 20000;
            box->Show(&p);
            ShownOnScreen(box);
            s.disabled = !m.isEnabled();
            s.okShown = box->OkButton()->isVisible();
            s.boxEnabled = box->isEnabled() && box->OkButton()->isEnabled();
            if (w.way == kOk)
                QTest::mouseClick(box->OkButton(), Qt::LeftButton);
            else if (w.way == kHide)
                box->Hide();
            s.gone = GoneFromScreen(box);
            s.enabledAgain = m.isEnabled();
            seen.push_back(s);
        }
    }));
    ASSERT_EQ(seen.size(), std::size(ways));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(ways[i].name);
        EXPECT_TRUE(seen[i].disabled);
        EXPECT_EQ(seen[i].okShown, ways[i].way == kOk);
        EXPECT_TRUE(seen[i].boxEnabled);
        EXPECT_TRUE(seen[i].gone);
        EXPECT_TRUE(seen[i].enabledAgain);
    }
}

// The box with the generated art and two lines, for a person to look at:
// its background, the white lines with their black shadow, the OK button.
TEST(NotifyBox, PictureWithTwoLines) {
    maintest::LinkProgramFiles();
    vxtest::DialogRecorder dialogs;
    maintest::AnswerLogin(dialogs, true);
    QImage shot;
    int height = 0;
    ASSERT_TRUE(skinmain::RunMainWindow([&](CMainDlg& m) {
        VXMessageBox* box = VXMessageBox::Instance();
        MessageBoxParam p = Notice("Disk is full !!", "Check disk free space.");
        p.showOk = 1;
        p.animation = 0;
        box->Show(&p);
        ShownOnScreen(box);
        vx::PumpMessages();
        shot = box->grab().toImage();
        height = VXMessageBox::TextHeight(m.GetTitleFace());
        box->Hide();
        GoneFromScreen(box);
    }));
    ASSERT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(QString::fromStdString(vxtest::outputPath("notify-box.png"))));
    EXPECT_EQ(height, 17);
    EXPECT_EQ(VXMessageBox::TextHeight(QStringLiteral("MS UI Gothic")), 15);
    // White text with black beside it in both lines' rows.
    auto row = [&](int y0, int y1) {
        bool white = false, black = false;
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                white |= c == QColor(Qt::white);
                black |= c == QColor(Qt::black);
            }
        return white && black;
    };
    const int h = shot.height();
    EXPECT_TRUE(row(h / 2 - 12, h / 2 + 1));
    EXPECT_TRUE(row(h / 2 + 18, h / 2 + 31));
}
