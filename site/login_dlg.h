#pragma once
// The recorder login prompt (dialog 200): a connection asks the operator for
// a recorder's user ID and password when none are stored. Callable from any
// thread: the window opens on the UI thread and the caller waits for it
// (never from a thread the UI thread waits for). Its prompt goes through the
// dialog hook (site/prompt_window.h, kind "recorder_login": values ID and
// password, the password masked).
#include <string>

class QWidget;

namespace vx {
class LanguageText;
}

class CLoginDlg {
public:
    // text: the language table for the labels and messages (null: the keys).
    explicit CLoginDlg(const vx::LanguageText* text = nullptr, QWidget* parent = nullptr);

    // IDOK with the entered ID and password in m_id and m_password, IDCANCEL
    // otherwise. An empty ID is refused with "ENTER_ID" and the prompt stays.
    // Nothing is written anywhere.
    int DoModal();

    // True when the entry is taken (the prompt closes with IDOK).
    bool OnOK(const std::string& id, const std::string& password, QWidget* owner = nullptr);

    // Set before DoModal: caption ("Login - <address>") and initial values.
    std::string m_caption;
    std::string m_id;
    std::string m_password;

private:
    const vx::LanguageText* m_text;
    QWidget* m_parent;
};
