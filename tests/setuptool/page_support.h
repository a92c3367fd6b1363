#pragma once
// Helpers of the suites that drive one setup page of the real main window:
// the client's command line, picks in a list through its popup, typing into
// a text box, and packed images read back by Python's struct.
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "setuptool/parameter_image.h"
#include "tests/setuptool/tool_windows_support.h"

namespace pagetest {

using namespace toolwin;

inline std::vector<std::string> line(int channels, int model, const char* video = "NTSC") {
    return {"-" + std::to_string(channels), std::string("-") + video, "-0.0.0.0", "-0", "-00000000", "-1033", "-1",
            "-" + std::to_string(model)};
}

// What every page suite starts from: English, the tool's saved values
// cleared, the program files beside the tool.
class PageSuite : public ::testing::Test {
protected:
    void SetUp() override {
        englishLocale();
        clearToolValues();
        linkProgramFiles();
    }
};

void clickPage(MainForm* f, int index);

// The main window made active, so focus moves as for the operator, on
// page `page` (-1: the page it shows).
inline MainForm* activeForm(ToolRun& run, int page = -1) {
    MainForm* f = run.app->mainForm();
    EXPECT_NE(f, nullptr);
    if (!f)
        return nullptr;
    QApplication::setActiveWindow(f);
    EXPECT_TRUE(QTest::qWaitForWindowActive(f));
    if (page >= 0)
        clickPage(f, page);
    return f;
}

// A pick in a list, as the operator's click delivers it.
inline void choose(QComboBox* list, int index) {
    ASSERT_GE(index, 0);
    ASSERT_LT(index, list->count()) << list->objectName().toStdString();
    list->setCurrentIndex(index);
    emit list->activated(index);
    QApplication::processEvents();
}

inline void clickPage(MainForm* f, int index) {
    QTest::mouseClick(child<QPushButton>(f, QStringLiteral("Menu(%1)").arg(index).toLatin1().constData()),
                      Qt::LeftButton);
    QApplication::processEvents();
}

// A click on the list (it takes the focus and opens its popup), then the
// item chosen with the keys in the popup.
inline void pick(QComboBox* list, int index) {
    ASSERT_GE(index, 0);
    ASSERT_LT(index, list->count()) << list->objectName().toStdString();
    QTest::mouseClick(list, Qt::LeftButton);
    QApplication::processEvents();
    QAbstractItemView* view = list->view();
    ASSERT_TRUE(view->isVisible()) << list->objectName().toStdString();
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < index; ++i)
        QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_FALSE(view->isVisible());
}

// A click into the box, everything selected, then the keys typed.
inline void typeInto(QLineEdit* box, const QString& keys) {
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    if (keys.isEmpty())
        QTest::keyClick(box, Qt::Key_Backspace);
    else
        QTest::keyClicks(box, keys);
}

// Runs a Python snippet over the image (bound to "data", struct imported)
// and answers what it prints.
inline std::string python(const ParameterImage& image, const std::string& snippet) {
    const std::string path = vxtest::sandbox().root + "/image.bin";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image.data()), image.size());
    const std::string script = "import struct, sys\ndata = open(sys.argv[1], 'rb').read()\n" + snippet + "\n";
    QProcess py;
    py.start("python3", {"-c", QString::fromStdString(script), QString::fromStdString(path)});
    EXPECT_TRUE(py.waitForFinished(30000));
    EXPECT_EQ(py.exitCode(), 0) << py.readAllStandardError().toStdString();
    return py.readAllStandardOutput().trimmed().toStdString();
}

} // namespace pagetest
