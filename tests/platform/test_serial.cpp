// The serial port's settings strings and its COM names.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/serial.h"

namespace {

TEST(SerialPort, SettingsStringsAsTheControlTakesThem) {
    struct Case {
        const char* settings;
        bool taken;
        const char* kept;
    };
    const Case cases[] = {
        {"115200,n,8,1", true, "115200,n,8,1"}, {"9600,E,7,2", true, "9600,e,7,2"},
        {" 2400 ,o, 8 ,1", true, "2400,o,8,1"}, {"115200,x,8,1", false, nullptr},
        {"115200,n,9,1", false, nullptr},       {"115200,n,8,3", false, nullptr},
        {"123,n,8,1", false, nullptr},          {"115200,n,8", false, nullptr},
        {"115200,n,8,1,1", false, nullptr},     {"", false, nullptr},
        {"-9600,n,8,1", false, nullptr},        {"115200,n,8,1.5", false, nullptr},
    };
    for (const Case& c : cases) {
        vx::serial::SerialPort port;
        std::string error;
        EXPECT_EQ(port.SetSettings(c.settings, &error), c.taken) << c.settings;
        EXPECT_EQ(port.Settings(), c.taken ? c.kept : "115200,n,8,1") << c.settings;
        EXPECT_EQ(error.empty(), c.taken) << c.settings;
    }
}

TEST(SerialPort, ComNamesAndAMissingDevice) {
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
    EXPECT_FALSE(port.Write("X"));
    EXPECT_EQ(port.BytesWaiting(), 0);
    EXPECT_EQ(port.ReadAll(), "");
    setenv("VX_COM2", "/dev/null", 1);
    EXPECT_FALSE(port.Open(&error)) << "no terminal";
}

} // namespace
