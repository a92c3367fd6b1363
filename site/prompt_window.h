#pragma once
// The small modal prompts of the site tree and the accounts: a caption, a
// column of labelled edit boxes (password boxes masked) and a row of
// buttons. Every prompt goes through the dialog hook first (platform/
// dialogs.h), so tests answer it by script:
//
//   kind      the prompt's kind (below); caption as shown; text the labels,
//             one per line; values the edit boxes' texts (answers go back in
//             the same places); flags bit i set when values[i] is a password.
//   result    the id of the button pressed (IDOK, IDCANCEL, ...).
//
// A button that checks what was entered may keep the prompt open (a wrong
// password): the hook is then asked again, as the operator would retry.
#include <QDialog>
#include <QString>

#include <functional>
#include <vector>

class QLineEdit;

namespace prompt {

inline constexpr const char* kAdminPassword = "admin_password";
inline constexpr const char* kPasswordChange = "password_change";
inline constexpr const char* kRecorderLogin = "recorder_login";

struct Field {
    QString labelText;
    QString labelName;    // object name of the label ("" = none)
    QString editName;     // object name of the edit box (its control id)
    QString value;
    bool masked = false;
};

struct Button {
    int id;               // the result, also the object name
    QString text;
};

struct Form {
    const char* kind = "";
    QString caption;
    std::vector<Field> fields;
    std::vector<Button> buttons;
    QString hiddenCheckName;   // a check box kept hidden ("" = none)
};

// Called for every button but Cancel (IDCANCEL closes at once) with the
// edit boxes' texts; owner is the window to own message boxes (null when the
// hook answered). True closes the prompt with that button's id.
using Handler = std::function<bool(int id, const std::vector<QString>& values, QWidget* owner)>;

// Runs the prompt modally on the UI thread (from another thread it waits
// there; only from threads the UI thread never waits for). Returns the id
// of the closing button, IDCANCEL when cancelled or when the application
// went away.
int Run(const Form& form, const Handler& handler, QWidget* parent = nullptr);

// The window itself, built on the UI thread by Run when no hook answers.
class Window : public QDialog {
    Q_OBJECT
public:
    Window(const Form& form, Handler handler, QWidget* parent = nullptr);
    std::vector<QString> values() const;
    // Presses a button as a click would.
    void press(int id);

private:
    Handler m_handler;
    std::vector<QLineEdit*> m_edits;
};

} // namespace prompt
