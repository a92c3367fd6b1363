/*
 * Checks the administrator password kept in Account.ini and the dialogs that ask for it, change it
 * or ask for a recorder's login. The scripted cases queue answers in a Script, which the
 * DialogRecorder calls in place of opening a window, and then compare the recorded requests and
 * boxes with what reached the file. Two cases clear the dialog hook and let a WindowDriver work
 * the real Qt windows, with a Watchdog to end one that stays open. The file and the registry
 * setting can outlive a case, so the fixture removes both before the next.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>

#include <sys/stat.h>

#include "controls/language_text.h"
#include "platform/clock.h"
#include "platform/ini.h"
#include "platform/registry.h"
#include "site/account.h"
#include "site/login_dlg.h"
#include "site/password_dlg.h"
#include "site/prompt_window.h"
#include "tests/site/python_run.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/support/sandbox.h"

namespace {

using Request = vx::dialogs::Request;

std::string accountFile() { return vxtest::sandbox().programDir + "/Account.ini"; }

std::string stored() { return account::ReadStoredAdminPassword(accountFile()); }

// Answers the prompts of one kind from a list: (button, values).
struct Answer {
    std::string kind;
    int button;
    std::vector<QString> values;
};

class Script {
public:
    // The handler holds this, so the Script has to live as long as dialogs run through the
    // recorder.
    explicit Script(vxtest::DialogRecorder& r) {
        r.onPrompt([this](Request& req) {
            // Copied before the values are filled in, so asked shows what the dialog proposed and
            // not what was answered.
            asked.push_back(req);
            // A prompt that is out of turn, or comes after the last answer, is cancelled and
            // leaves the queue as it was. This ends a dialog that would otherwise keep asking, and
            // a leftover answer shows that the expected order was not kept.
            if (answers.empty() || answers.front().kind != req.kind)
                return vx::IDCANCEL;
            Answer a = answers.front();
            answers.pop_front();
            req.values = a.values;
            return a.button;
        });
    }
    std::deque<Answer> answers;
    std::vector<Request> asked;
};

Answer admin(const char* pw) { return {prompt::kAdminPassword, vx::IDOK, {QString::fromLatin1(pw)}}; }
Answer change(const char* oldPw, const char* newPw) {
    return {prompt::kPasswordChange, vx::IDOK, {QString::fromLatin1(oldPw), QString::fromLatin1(newPw)}};
}

// Every case starts without an account file and without the setting.
class Account : public ::testing::Test {
protected:
    void SetUp() override {
        std::remove(accountFile().c_str());
        vx::HKEY key = nullptr;
        if (vx::RegOpenKeyEx(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", 0, vx::KEY_ALL_ACCESS, &key) ==
            vx::ERROR_SUCCESS) {
            vx::RegDeleteValue(key, "InitialPassword");
            vx::RegCloseKey(key);
        }
    }
};

} // namespace

TEST_F(Account, FirstPromptStoresTheInitialPasswordHashed) {
    vxtest::DialogRecorder boxes;
    Script script(boxes);
    script.answers = {admin("840362")};
    CPasswordDlg dlg(accountFile());
    EXPECT_EQ(dlg.DoModal(), vx::IDOK);

    ASSERT_EQ(script.asked.size(), 1u);
    EXPECT_EQ(script.asked[0].caption, "Enter Password");
    EXPECT_EQ(script.asked[0].flags & 1u, 1u);   // the field is masked
    EXPECT_TRUE(boxes.boxes().empty());

    // configparser sees [ADMIN] Password, never the password itself.
    std::string dump = sitetest::configparserDump(accountFile());
    // rfind from position 0 tests for a prefix: the section has to come first, and $6$ is the mark
    // of crypt's SHA-512 hashes.
    EXPECT_EQ(dump.rfind("[ADMIN]\nADMIN\tPassword\t$6$", 0), 0u) << dump;
    EXPECT_EQ(dump.find("840362"), std::string::npos);
    EXPECT_TRUE(account::VerifyAdminPassword("840362", stored()));

    // Goes into the same file. The newline at the start of the search text shows that other
    // content still stands before [LANGUAGE].
    ASSERT_TRUE(account::WriteLanguageIndex(accountFile(), 1));
    dump = sitetest::configparserDump(accountFile());
    EXPECT_NE(dump.find("\n[LANGUAGE]\nLANGUAGE\tIndex\t1\n"), std::string::npos) << dump;
}

// The file holds the password's hash: the owner's alone, whether it is new
// or an older installation left it readable by all.
TEST_F(Account, TheFileIsPrivateToItsOwner) {
    const auto mode = [] {
        struct stat st {};
        EXPECT_EQ(::stat(accountFile().c_str(), &st), 0);
        // Drops the file type bits and keeps the permission and special bits, so 0600 must match
        // exactly.
        return st.st_mode & 07777;
    };
    ASSERT_TRUE(account::WriteAdminPassword(accountFile(), "pw"));
    EXPECT_EQ(mode(), 0600u);
    ::chmod(accountFile().c_str(), 0644);
    EXPECT_TRUE(account::VerifyAdminPassword("pw", stored()));
    EXPECT_EQ(mode(), 0600u) << "narrowed when read";
    ::chmod(accountFile().c_str(), 0644);
    ASSERT_TRUE(account::WriteLanguageIndex(accountFile(), 2));
    EXPECT_EQ(mode(), 0600u);
}

TEST_F(Account, WrongPasswordIsRefusedAndMayBeRetried) {
    vxtest::DialogRecorder boxes;
    Script script(boxes);
    // The wrong entry brings a box and the same DoModal asks again, which makes two prompts and
    // one box.
    script.answers = {admin("840363"), admin("840362")};
    EXPECT_EQ(CPasswordDlg(accountFile()).DoModal(), vx::IDOK);
    EXPECT_EQ(script.asked.size(), 2u);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.shown("Invaild password", "Notify"));

    // Case counts; Cancel ends the prompt.
    ASSERT_TRUE(account::WriteAdminPassword(accountFile(), "Secret"));
    boxes.clear();
    // Both spellings are refused with a box each; the third prompt finds the queue empty and is
    // cancelled, hence two boxes and IDCANCEL.
    script.answers = {admin("secret"), admin("SECRET")};
    EXPECT_EQ(CPasswordDlg(accountFile()).DoModal(), vx::IDCANCEL);
    EXPECT_EQ(boxes.boxes().size(), 2u);
}

TEST_F(Account, StoredNullOrClearValuesAreReplaced) {
    // The text null counts as no stored password, so the initial one opens and its hash takes the
    // place of the text.
    vx::WritePrivateProfileString("ADMIN", "Password", "null", accountFile().c_str());
    vx::WritePrivateProfileString("LANGUAGE", "Index", "2", accountFile().c_str());
    {
        vxtest::DialogRecorder boxes;
        Script script(boxes);
        script.answers = {admin("840362")};
        EXPECT_EQ(CPasswordDlg(accountFile()).DoModal(), vx::IDOK);
    }
    EXPECT_TRUE(account::IsPasswordHash(stored()));
    EXPECT_EQ(account::ReadLanguageIndex(accountFile()), 2);   // the rest of the file stays

    // A clear password of an older installation still opens, once hashed.
    vx::WritePrivateProfileString("ADMIN", "Password", "abc123", accountFile().c_str());
    {
        vxtest::DialogRecorder boxes;
        Script script(boxes);
        script.answers = {admin("abc123")};
        EXPECT_EQ(CPasswordDlg(accountFile()).DoModal(), vx::IDOK);
    }
    EXPECT_TRUE(account::IsPasswordHash(stored()));
    EXPECT_TRUE(account::VerifyAdminPassword("abc123", stored()));
    EXPECT_FALSE(account::VerifyAdminPassword("abc12", stored()));
}

TEST_F(Account, InitialPasswordIsASettingOfTheInstallation) {
    EXPECT_EQ(account::InitialAdminPassword(), "840362");
    // The setting replaces the built-in initial password and does not add a second one: 840362 is
    // now refused and 7777 opens.
    ASSERT_TRUE(vx::RegSetString(vx::HKEY_LOCAL_MACHINE, "Software\\VELK_PRO", "InitialPassword", "7777"));
    vxtest::DialogRecorder boxes;
    Script script(boxes);
    script.answers = {admin("840362"), admin("7777")};
    EXPECT_EQ(CPasswordDlg(accountFile()).DoModal(), vx::IDOK);
    EXPECT_TRUE(boxes.shown("Invaild password", "Notify"));
}

TEST_F(Account, ChangeToTheEmptyPassword) {
    vxtest::DialogRecorder boxes;
    Script script(boxes);
    // The order is part of the test, since an answer is used up only by a prompt of its kind: the
    // change button leads to the change prompt, a wrong old password repeats it, and after the
    // change the password prompt returns and takes the empty password.
    script.answers = {
        {prompt::kAdminPassword, CPasswordDlg::kChangeButton, {QString()}},
        change("wrong", ""),
        change("840362", ""),
        admin(""),
    };
    EXPECT_EQ(CPasswordDlg(accountFile()).DoModal(), vx::IDOK);
    EXPECT_TRUE(script.answers.empty());
    EXPECT_TRUE(boxes.shown("Invaild password", "Notify"));   // the wrong old one
    ASSERT_GE(script.asked.size(), 2u);
    EXPECT_EQ(script.asked[1].caption, "Change Password");
    // Bit i of the flags masks field i, so 3 covers the old and the new password.
    EXPECT_EQ(script.asked[1].flags & 3u, 3u);   // both fields masked
    EXPECT_TRUE(account::VerifyAdminPassword("", stored()));
    EXPECT_FALSE(account::VerifyAdminPassword("840362", stored()));
}

TEST_F(Account, ChangeWithoutAStoredPasswordNeedsTheInitialOne) {
    vxtest::DialogRecorder boxes;
    Script script(boxes);
    // Having no stored password is not the same as having an empty one: the empty old password
    // earns the one box, then 840362 is accepted.
    script.answers = {change("", "x"), change("840362", "x")};
    EXPECT_EQ(CPasswordChange(accountFile()).DoModal(), vx::IDOK);
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(account::VerifyAdminPassword("x", stored()));
}

namespace {

// Drives the real windows: each step waits for the next modal window and
// acts on it. Bounded by the caller's wait.
class WindowDriver {
public:
    using Step = std::function<void(QWidget*)>;
    explicit WindowDriver(std::deque<Step> steps) : m_steps(std::move(steps)) {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(5);
    }
    ~WindowDriver() { m_timer.stop(); }
    bool done() const { return m_steps.empty(); }

private:
    void tick() {
        QWidget* w = QApplication::activeModalWidget();
        // A window gets one step, however often the timer finds it. Prompt, box, prompt still
        // makes three steps, because the box has become m_last by the time the prompt is active
        // again.
        if (!w || w == m_last || m_steps.empty())
            return;
        m_last = w;
        Step s = std::move(m_steps.front());
        m_steps.pop_front();
        // A step may open a window of its own (a box): run it apart from
        // this timer, which Qt does not fire again while its slot runs.
        QTimer::singleShot(0, [s = std::move(s), w] { s(w); });
    }
    QTimer m_timer;
    std::deque<Step> m_steps;
    QWidget* m_last = nullptr;
};

// Should a window never close, the test fails instead of hanging: every
// dialog is cancelled after a while.
class Watchdog {
public:
    Watchdog() {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [] {
            ADD_FAILURE() << "a window stayed open";
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible())
                    d->reject();
        });
        // Shorter than the 20,000 ms the cases pump for, so dialogs are rejected while the case
        // still waits and DoModal can return.
        m_timer.start(15000);
    }

private:
    QTimer m_timer;
};

template <class T>
T* child(QWidget* w, const char* name) {
    // Finds a control by its object name, here the control number as text; null when no child of
    // type T bears it.
    return w->findChild<T*>(QString::fromLatin1(name));
}

} // namespace

TEST_F(Account, RealPasswordWindowMasksAndRefusesAWrongEntry) {
    vx::dialogs::setHook({});   // real windows, driven below
    bool masked = false;
    QString boxText;
    WindowDriver driver({
        [&](QWidget* w) {
            auto* edit = child<QLineEdit>(w, "1018");
            // A failed ASSERT leaves just this lambda; the prompt then stays open until the
            // Watchdog rejects it.
            ASSERT_NE(edit, nullptr);
            masked = edit->echoMode() == QLineEdit::Password;
            EXPECT_EQ(w->windowTitle(), "Enter Password");
            EXPECT_NE(child<QPushButton>(w, "1036"), nullptr);
            edit->setText("nope");
            child<QPushButton>(w, "1")->click();
        },
        [&](QWidget* w) {   // the box over the prompt
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            boxText = box->windowTitle() + "/" + box->text();
            box->accept();
        },
        [&](QWidget* w) {   // back to the prompt: it stayed open
            child<QLineEdit>(w, "1018")->setText("840362");
            child<QPushButton>(w, "1")->click();
        },
    });
    Watchdog watchdog;
    std::atomic<int> result{0};
    // DoModal blocks, so it is started from the event loop that PumpUntil runs. A result of 0
    // means it has not returned yet.
    QTimer::singleShot(0, [&] { result = CPasswordDlg(accountFile()).DoModal(); });
    ASSERT_TRUE(vx::PumpUntil([&] { return result != 0; }, 20000));
    EXPECT_TRUE(driver.done());
    EXPECT_EQ(result, vx::IDOK);
    EXPECT_TRUE(masked);
    EXPECT_EQ(boxText, "Notify/Invaild password");
}

TEST_F(Account, LoginPromptRefusesAnEmptyId) {
    vxtest::writeFile(vxtest::sandbox().programDir + "/Script.txt",
                      "[Orvanta]\r\nID=User ID\r\nPASSWORD=Password\r\nENTER_ID=Please enter the ID.\r\n"
                      "NOTIFY=Notice\r\nOK=OK\r\nCANCEL=Cancel\r\n");
    vx::LanguageText text;
    text.SetPath(vxtest::sandbox().programDir + "/Script.txt");
    vxtest::DialogRecorder boxes;
    Script script(boxes);
    // The first answer has an empty ID and brings the box; the second is taken. Its byte e4 must
    // come back as the same single byte, so the password travels as Latin-1.
    script.answers = {{prompt::kRecorderLogin, vx::IDOK, {"", "pw"}},
                      {prompt::kRecorderLogin, vx::IDOK, {"admin", QString::fromLatin1("p\xe4ss")}}};
    CLoginDlg dlg(&text);
    dlg.m_caption = "Login - 10.0.0.7";
    dlg.m_id = "";
    dlg.m_password = "";
    EXPECT_EQ(dlg.DoModal(), vx::IDOK);
    EXPECT_EQ(dlg.m_id, "admin");
    EXPECT_EQ(dlg.m_password, "p\xe4ss");
    EXPECT_TRUE(boxes.shown("Please enter the ID.", "Notice"));
    ASSERT_EQ(script.asked.size(), 2u);
    EXPECT_EQ(script.asked[0].caption, "Login - 10.0.0.7");
    // The labels are the table's ID and PASSWORD entries, each followed by a space and a colon.
    EXPECT_EQ(script.asked[0].text, "User ID :\nPassword :");
    EXPECT_EQ(script.asked[0].flags, 2u);   // only the password is masked

    // Cancel leaves the caller's values alone.
    CLoginDlg again(&text);
    again.m_id = "keep";
    EXPECT_EQ(again.DoModal(), vx::IDCANCEL);
    EXPECT_EQ(again.m_id, "keep");
}

namespace {
// Atomic because Qt calls the message handler on whichever thread raised the message.
std::atomic<int> g_qtWarnings{0};
// Qt's complaints about objects used from the wrong thread.
void countWarnings(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    // Warnings or worse that mention threads are counted; the rest are dropped, since the former
    // handler is not called.
    if (type != QtDebugMsg && type != QtInfoMsg && msg.contains(QLatin1String("thread"), Qt::CaseInsensitive)) {
        ++g_qtWarnings;
        fprintf(stderr, "Qt: %s\n", msg.toLocal8Bit().constData());
    }
}
} // namespace

TEST_F(Account, LoginPromptFromAWorkerOpensOnTheUiThread) {
    vx::dialogs::setHook({});
    auto old = qInstallMessageHandler(countWarnings);
    QThread* ui = QThread::currentThread();
    bool builtOnUi = false;
    WindowDriver driver({[&](QWidget* w) {
        builtOnUi = w->thread() == ui;
        auto* id = child<QLineEdit>(w, "1017");
        auto* pw = child<QLineEdit>(w, "1018");
        ASSERT_TRUE(id && pw);
        EXPECT_EQ(pw->echoMode(), QLineEdit::Password);
        EXPECT_EQ(child<QLabel>(w, "1118")->text(), "ID :");
        EXPECT_EQ(child<QLabel>(w, "1119")->text(), "PASSWORD :");
        auto* check = child<QCheckBox>(w, "1160");
        EXPECT_TRUE(check && check->isHidden());
        EXPECT_EQ(id->text(), "stored");
        pw->setText("secret");
        child<QPushButton>(w, "1")->click();
    }});
    Watchdog watchdog;
    std::atomic<bool> finished{false};
    int result = 0;
    std::string gotId, gotPw;
    std::thread worker([&] {
        CLoginDlg dlg;   // no table: the keys are the texts
        dlg.m_caption = "Login - 192.0.2.5";
        dlg.m_id = "stored";
        result = dlg.DoModal();
        gotId = dlg.m_id;
        gotPw = dlg.m_password;
        // Set last, so the results are written before the waiting thread sees it.
        finished = true;
    });
    // This is the UI thread: it has to pump events, or the worker's dialog could not open on it.
    bool ok = vx::PumpUntil([&] { return finished.load(); }, 20000);
    // Joining and restoring the handler come before the ASSERT, which may return from the case:
    // destroying a joinable thread would end the program, and the handler would stay installed.
    worker.join();
    qInstallMessageHandler(old);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(builtOnUi);
    EXPECT_EQ(result, vx::IDOK);
    EXPECT_EQ(gotId, "stored");
    EXPECT_EQ(gotPw, "secret");
    EXPECT_EQ(g_qtWarnings.load(), 0);
}
