#pragma once
// The one hook through which every message box, beep, common dialog and
// prompt of the suite goes. Tests install a responder that records each
// request and answers it, so no window ever blocks a test. With no hook
// installed, the real dialog is shown (or the sound played).
#include <QString>

class QDialog;
class QWidget;
#include <functional>
#include <string>
#include <vector>

namespace vx::dialogs {

// Request kinds; dialogs added later name theirs the same way.
inline constexpr const char* kMessageBox = "messagebox";
inline constexpr const char* kBeep = "beep";
inline constexpr const char* kPrompt = "prompt";
inline constexpr const char* kDialog = "dialog";

struct Request {
    std::string kind;
    QString caption;
    QString text;
    unsigned flags = 0;            // MB_ flags of a message box, the beep type
    std::vector<QString> values;   // prompt fields: initial values in, answers out
};

// Returns the dialog's result (IDOK, IDCANCEL, ... for boxes and prompts).
// Runs on the thread that asked, possibly several at once: keep it
// thread-safe and never block in it.
using Hook = std::function<int(Request&)>;

// An empty hook removes the current one.
void setHook(Hook hook);
bool hasHook();

// For dialog code: hands req to the hook. False when no hook is installed
// (then the caller shows its real dialog); *result gets the hook's answer.
bool ask(Request& req, int* result);

// Runs dlg modally. With a hook installed, dlg is shown without a modal loop
// and the hook is asked with kind "dialog", the dialog's object name (its
// control id) as text and its caption; the hook works the window as the
// operator would and returns. What dlg ended with counts: IDOK when it
// closed accepted, IDCANCEL otherwise.
int runModal(QDialog& dlg);

// The file-open dialog (kind "fileopen", the filter in text), through the
// hook when one is set: the chosen file's native path, empty when cancelled.
// mfcFilter is a Windows filter ("Text|*.a;*.b|Other|*.c|").
std::string askOpenFile(QWidget* parent, const char* mfcFilter, bool readOnly = false);
// The file-save dialog (kind "filesave", the filter in text, the default
// extension in caption), through the hook when one is set; it asks before
// replacing a file. The chosen file's native path, empty when cancelled.
std::string askSaveFile(QWidget* parent, const char* mfcFilter, const char* defaultExtension);
// That filter as Qt's name filter ("Text (*.a *.b);;Other (*.c)").
QString qtNameFilter(const char* mfcFilter);

} // namespace vx::dialogs
