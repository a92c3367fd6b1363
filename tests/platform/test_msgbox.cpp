/*
 * Tests message boxes in two ways: answered by a recorder that shows nothing, and as real Qt boxes
 * pressed by a timer. In the first test the recorder keeps each request and answers from a script,
 * with the default button when nothing is scripted. The second clears the hook, calls from a
 * worker thread and keeps this thread pumping events, because the box appears here and the worker
 * waits for its answer.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/clock.h"
#include "platform/msgbox.h"
#include "tests/support/msgbox_recorder.h"

TEST(MsgBox, RecorderSeesBoxesFromAnyThreadAndAnswersByScript) {
    vxtest::DialogRecorder boxes;
    int fromWorker = 0;
    // This thread is blocked in join while the worker asks, so the recorder has to answer without
    // the event loop of this thread turning.
    std::thread([&] {
        fromWorker = vx::MessageBox(nullptr, "Failure to init middleware", "Error", vx::MB_OK | vx::MB_ICONERROR);
    }).join();
    EXPECT_EQ(fromWorker, vx::IDOK);
    EXPECT_TRUE(boxes.shown("Failure to init middleware", "Error"));
    // The caption is compared with regard to case.
    EXPECT_FALSE(boxes.shown("Failure to init middleware", "error"));

    // The scripted answer serves one box. The next one falls back to its default button, the
    // second under MB_DEFBUTTON2 and otherwise the first.
    boxes.answerNext(vx::IDYES);
    EXPECT_EQ(vx::MessageBox(nullptr, "EXIT_QUESTION", "EXIT_PROGRAM", vx::MB_YESNO), vx::IDYES);
    // Unscripted: the default button.
    EXPECT_EQ(vx::MessageBox(nullptr, "q", "c", vx::MB_YESNO | vx::MB_DEFBUTTON2), vx::IDNO);
    EXPECT_EQ(vx::MessageBox(nullptr, "q", "c", vx::MB_OKCANCEL), vx::IDOK);

    EXPECT_TRUE(vx::MessageBeep(vx::MB_ICONHAND));
    EXPECT_TRUE(vx::MessageBeep());
    EXPECT_EQ(boxes.beeps(), 2);
    // One box from the worker and three from this thread; the two beeps are counted apart.
    ASSERT_EQ(boxes.boxes().size(), 4u);
    EXPECT_EQ(boxes.boxes()[1].flags, vx::MB_YESNO);

    // Prompts: cancelled unless a responder fills them in.
    vx::dialogs::Request login{vx::dialogs::kPrompt, "LOGIN", "ID / password", 0, {"admin", ""}};
    int result = 0;
    // ask returns true even for a cancelled prompt, and the choice itself comes back through
    // result.
    ASSERT_TRUE(vx::dialogs::ask(login, &result));
    EXPECT_EQ(result, vx::IDCANCEL);
    // The responder gets the request by reference, so what it fills in reaches both the caller's
    // login and the recorded request.
    boxes.onPrompt([](vx::dialogs::Request& r) {
        r.values[1] = "1234";
        return vx::IDOK;
    });
    ASSERT_TRUE(vx::dialogs::ask(login, &result));
    EXPECT_EQ(result, vx::IDOK);
    EXPECT_EQ(login.values[1], "1234");
    EXPECT_EQ(boxes.requests().back().values[1], "1234");
}

TEST(MsgBox, RealBoxIsShownOnTheUiThreadWithTheWindowsButtons) {
    // The test main guards against unexpected boxes; this test wants the real one.
    vx::dialogs::setHook({});
    // press acts as the user on the visible box. A case without an icon flag expects NoIcon.
    struct Case {
        unsigned flags;
        std::function<void(QMessageBox*)> press;
        int want;
        QMessageBox::Icon icon;
    } cases[] = {
        {vx::MB_YESNOCANCEL | vx::MB_ICONQUESTION, [](QMessageBox* b) { b->button(QMessageBox::No)->click(); },
         vx::IDNO, QMessageBox::Question},
        {vx::MB_OKCANCEL, [](QMessageBox* b) { b->reject(); }, vx::IDCANCEL, QMessageBox::NoIcon},
        {vx::MB_ABORTRETRYIGNORE | vx::MB_ICONEXCLAMATION,
         [](QMessageBox* b) { b->button(QMessageBox::Retry)->click(); }, vx::IDRETRY, QMessageBox::Warning},
        {vx::MB_OK | vx::MB_ICONINFORMATION, [](QMessageBox* b) { b->button(QMessageBox::Ok)->click(); }, vx::IDOK,
         QMessageBox::Information},
    };
    QThread* ui = QThread::currentThread();
    for (const Case& c : cases) {
        bool shownOnUi = false;
        QString caption, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        // The box turns up at some moment after the worker starts, so a repeating timer looks for
        // it. The timer fires on this thread while events are pumped.
        QTimer presser;
        presser.setInterval(5);
        QObject::connect(&presser, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(w);
                if (box && box->isVisible()) {
                    // Everything to be compared is copied before the press, since pressing ends
                    // the box.
                    shownOnUi = box->thread() == ui;
                    caption = box->windowTitle();
                    text = box->text();
                    icon = box->icon();
                    c.press(box);
                    return;
                }
            }
        });
        presser.start();
        // -1 means no answer yet and is none of the wanted results. It is atomic because the
        // worker writes it while this thread polls.
        std::atomic<int> got{-1};
        std::thread worker([&] { got = vx::MessageBox(nullptr, "Disk is full !!", "NOTIFY", c.flags); });
        // Pumping has to come before join: the box needs this thread's event loop, so joining
        // first would leave both threads waiting for each other.
        bool answered = vx::PumpUntil([&] { return got != -1; }, 10000);
        worker.join();
        // Checked only after join, because a failed ASSERT returns at once, and destroying a
        // thread that is still joinable ends the program.
        ASSERT_TRUE(answered);
        EXPECT_EQ(got, c.want);
        EXPECT_TRUE(shownOnUi);
        EXPECT_EQ(caption, "NOTIFY");
        EXPECT_EQ(text, "Disk is full !!");
        EXPECT_EQ(icon, c.icon);
    }
}
