#pragma once
// Shared helpers of the suites that drive the setup tool's real windows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/registry.h"
#include "setuptool/falbrek_app.h"
#include "setuptool/form_language.h"
#include "setuptool/language.h"
#include "setuptool/main_form.h"
#include "setuptool/mod_registry.h"
#include "setuptool/select_model.h"
#include "setuptool/setup_state.h"
#include "tests/support/msgbox_recorder.h"
#include "tests/support/sandbox.h"

namespace toolwin {

using namespace falbrek;

// The program folder as the build leaves it: the English texts, the icon
// and the status pictures.
inline void linkProgramFiles(bool withIcon = true) {
    vxtest::linkFromBuild("FBLanEnglish.lng");
    vxtest::linkFromBuild("res");
    if (withIcon)
        vxtest::linkFromBuild(kIconFile);
}

// An English user: the locale says nothing else.
inline void englishLocale() {
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", "C", 1);
}

inline std::string regValue(const char* name) {
    return vx::RegGetString(vx::HKEY_LOCAL_MACHINE, kEnvironmentsKey, name, "<none>");
}

// The tool's saved values cleared, and its transport saved as the network:
// a start on the serial line would name the sandbox's missing COM1 in a box.
inline void clearToolValues() {
    vx::RegSetString(vx::HKEY_CURRENT_USER, "Software\\Falbrek_H264\\Communication", "Value", "0");
    vx::HKEY key = nullptr;
    if (vx::RegOpenKeyEx(vx::HKEY_LOCAL_MACHINE, "Software\\Vendaro\\Environments", 0, vx::KEY_ALL_ACCESS, &key) ==
        vx::ERROR_SUCCESS) {
        vx::RegDeleteValue(key, kValueVideoType);
        vx::RegDeleteValue(key, kValueLanguage);
        vx::RegCloseKey(key);
    }
}

// One run of the program: the state, the dialog recorder and the windows.
struct ToolRun {
    SetupState state;
    vxtest::DialogRecorder boxes;
    std::unique_ptr<FalbrekApp> app;

    explicit ToolRun(std::vector<std::string> args) {
        app = std::make_unique<FalbrekApp>(state, std::move(args), [] {});
        app->Start();
        QApplication::processEvents();
    }
    ~ToolRun() {
        // No box of the tool is ever empty.
        for (const auto& b : boxes.boxes())
            EXPECT_FALSE(b.text.isEmpty()) << "an empty message box";
    }
    std::vector<QString> boxTexts() const {
        std::vector<QString> out;
        for (const auto& b : boxes.boxes())
            out.push_back(b.text);
        return out;
    }
};

template <typename T = QWidget>
T* child(QWidget* w, const char* name) {
    T* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

} // namespace toolwin
