// The serial port's settings strings, its COM names, and its readable
// event on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "platform/serial.h"

namespace {

TEST(SerialPort, SettingsStringsAsTheControlTakesThem) {
    // kept is the normalized string the port reports afterwards, null where the settings are
    // refused.
    struct Case {
        const char* settings;
        bool taken;
        const char* kept;
    };
    // Accepted rows lose their blanks and capitals. Refused rows have one field out of range, or
    // too few or too many fields.
    const Case cases[] = {
        {"115200,n,8,1", true, "115200,n,8,1"}, {"9600,E,7,2", true, "9600,e,7,2"},
        {" 2400 ,o, 8 ,1", true, "2400,o,8,1"}, {"115200,x,8,1", false, nullptr},
        {"115200,n,9,1", false, nullptr},       {"115200,n,8,3", false, nullptr},
        {"123,n,8,1", false, nullptr},          {"115200,n,8", false, nullptr},
        {"115200,n,8,1,1", false, nullptr},     {"", false, nullptr},
        {"-9600,n,8,1", false, nullptr},        {"115200,n,8,1.5", false, nullptr},
    };
    for (const Case& c : cases) {
        // A new port for each row, so a refused string must leave the initial settings in place.
        vx::serial::SerialPort port;
        std::string error;
        EXPECT_EQ(port.SetSettings(c.settings, &error), c.taken) << c.settings;
        EXPECT_EQ(port.Settings(), c.taken ? c.kept : "115200,n,8,1") << c.settings;
        EXPECT_EQ(error.empty(), c.taken) << c.settings;
    }
}

TEST(SerialPort, ComNamesAndAMissingDevice) {
    // Cleared first, so that the built-in mapping answers: COM2 is ttyS1, one less. A set variable
    // then takes precedence.
    unsetenv("VX_COM2");
    EXPECT_EQ(vx::serial::DevicePath(2), "/dev/ttyS1");
    setenv("VX_COM2", "/nonexistent/tty", 1);
    EXPECT_EQ(vx::serial::DevicePath(2), "/nonexistent/tty");
    vx::serial::SerialPort port;
    port.SetCommPort(2);
    std::string error;
    EXPECT_FALSE(port.Open(&error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(port.IsOpen());
    // On a port that failed to open, writing fails and reading finds nothing.
    EXPECT_FALSE(port.Write("X"));
    EXPECT_EQ(port.BytesWaiting(), 0);
    EXPECT_EQ(port.ReadAll(), "");
    // This path exists and can be opened, but is no terminal, so Open must fail for another reason
    // than above.
    setenv("VX_COM2", "/dev/null", 1);
    EXPECT_FALSE(port.Open(&error)) << "no terminal";
}

} // namespace

namespace {

// A pseudo-terminal whose slave is COM3 of the sandbox.
struct Pty {
    int master = -1;
    Pty() {
        // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
        master = posix_openpt(O_RDWR | O_NOCTTY);
        EXPECT_GE(master, 0);
        // The slave cannot be opened until access is granted and the lock released, so both come
        // before its name is published.
        EXPECT_EQ(grantpt(master), 0);
        EXPECT_EQ(unlockpt(master), 0);
        setenv("VX_COM3", ptsname(master), 1);
    }
    ~Pty() { close(master); }
    void send(const char* text) const { EXPECT_EQ(write(master, text, strlen(text)), static_cast<ssize_t>(strlen(text))); }
};

TEST(SerialPort, TheReadableEventNeverRunsInsideItself) {
    // Declared before the port, so it is destroyed after it and the master outlives the port's use
    // of the slave.
    Pty pty;
    vx::serial::SerialPort port;
    port.SetCommPort(3);
    ASSERT_TRUE(port.Open());
    // depth counts the handlers now running; a deepest of 2 would mean one ran inside another.
    int depth = 0, deepest = 0, calls = 0;
    std::string got;
    QObject::connect(&port, &vx::serial::SerialPort::readable, [&] {
        ++calls;
        deepest = std::max(deepest, ++depth);
        got += port.ReadAll();
        // Only the first call sends and waits; otherwise every call would bring on another.
        if (calls == 1) {
            // A box of the handler runs its own loop while more bytes come.
            pty.send("second");
            QEventLoop loop;
            QTimer::singleShot(200, &loop, &QEventLoop::quit);
            loop.exec();
        }
        --depth;
    });
    pty.send("first");
    QElapsedTimer t;
    t.start();
    // The time limit ends the wait if bytes are lost, and the checks below then fail.
    while (got != "firstsecond" && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(got, "firstsecond");
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(calls, 2) << "the bytes that came meanwhile raise it once afterwards";
    // One write of the whole text, flushing and bytes waiting.
    EXPECT_TRUE(port.Write(std::string("\nX1717Y\0", 8)));
    char buf[64];
    QThread::msleep(50);
    // Newline, six characters and NUL make 8. A newline expanded to CR LF would make 9, so this
    // also shows that output passes unchanged.
    EXPECT_EQ(read(pty.master, buf, sizeof buf), 8);
    port.FlushInput();
    EXPECT_EQ(port.BytesWaiting(), 0);
}

} // namespace
