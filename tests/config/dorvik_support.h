#pragma once
// Shared by the configuration library's suites: the real library in the
// sandbox's program folder, the container it makes, what it holds (read
// through its meta-object), whole configuration files from the simulator's
// generator, and clicks and keys sent as the window system sends them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMetaObject>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/dorvik_api.h"
#include "tests/site/python_run.h"
#include "tests/support/sandbox.h"

namespace dorviktest {

namespace fs = std::filesystem;

// build/bin/libDorvik.so as the sandbox's libDorvik.so (in place of the
// stand-in that the main-window suites put there).
inline void UseRealLibrary() {
    const std::string to = vxtest::sandbox().programDir + "/libDorvik.so";
    std::error_code ec;
    fs::remove(to, ec);
    vxtest::linkFromBuild("libDorvik.so");
}

inline QWidget* Container(QWidget* parent) {
    return parent ? parent->findChild<QWidget*>(QStringLiteral("246")) : nullptr;
}

// A value the container holds, through its invokable readers.
template <class T>
T Held(QWidget* container, const char* reader) {
    T value{};
    const bool ok = QMetaObject::invokeMethod(container, reader, Qt::DirectConnection,
                                              QGenericReturnArgument(QMetaType::fromType<T>().name(), &value));
    EXPECT_TRUE(ok) << reader;
    return value;
}

template <class T>
T Held(QWidget* container, const char* reader, int arg) {
    T value{};
    const bool ok = QMetaObject::invokeMethod(container, reader, Qt::DirectConnection,
                                              QGenericReturnArgument(QMetaType::fromType<T>().name(), &value),
                                              Q_ARG(int, arg));
    EXPECT_TRUE(ok) << reader << "(" << arg << ")";
    return value;
}

// tools/dvrsim/config_file.py with these arguments; the file's path.
inline std::string Generate(const std::string& relPath, const std::vector<std::string>& args) {
    const std::string out = vxtest::sandbox().root + "/" + relPath;
    fs::create_directories(fs::path(out).parent_path());
    std::string cmd = "python3 " + sitetest::quoted(vxtest::sourceDir() + "/tools/dvrsim/config_file.py");
    for (size_t i = 0; i < args.size(); ++i) {
        cmd += " " + sitetest::quoted(args[i]);
        if (i == 0)
            cmd += " " + sitetest::quoted(out);
    }
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    return out;
}

inline std::string Sha256(const std::string& path) {
    FILE* p = popen(("sha256sum " + sitetest::quoted(path)).c_str(), "r");
    if (!p)
        return {};
    char line[200] = {};
    const bool read = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    return read ? std::string(line).substr(0, 64) : std::string();
}

// cmp of two files: true when byte-identical.
inline bool SameBytes(const std::string& a, const std::string& b) {
    return std::system(("cmp -s " + sitetest::quoted(a) + " " + sitetest::quoted(b)).c_str()) == 0;
}

inline unsigned ModeOf(const std::string& path) {
    return unsigned(fs::status(path).permissions()) & 0777u;
}

// configparser's values of a file: "section/key" -> value.
inline std::map<std::string, std::string> IniValues(const std::string& file) {
    return sitetest::configparserValues(file);
}

// A left click in the middle of w, given to its top-level window as the
// window system gives it (modal blocking applies).
inline void Click(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QWidget* top = w->window();
    ASSERT_NE(top->windowHandle(), nullptr) << "not shown";
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, w->rect().center()));
}

// A key pressed and released in the window of w (its focus widget gets it).
inline void Key(QWidget* w, Qt::Key key) {
    QTest::keyClick(w->window()->windowHandle(), key);
}

} // namespace dorviktest
