/*
 * Puts a question either to an installed hook or to the operator. The modal runner and the two
 * file choosers each describe themselves in a Request and offer it through ask; without a hook
 * they run the Qt dialog instead. The hook is shared state behind one mutex, held by shared
 * pointer so that it can be replaced while a call to it is still running.
 */
#include "platform/dialogs.h"

#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QStringList>

#include "platform/msgbox.h"

#include <memory>
#include <mutex>

namespace vx::dialogs {
namespace {
std::mutex g_mu;
std::shared_ptr<Hook> g_hook;
} // namespace

void setHook(Hook hook) {
    std::lock_guard<std::mutex> lk(g_mu);
    // An empty Hook is stored as null, so setting one removes the hook.
    g_hook = hook ? std::make_shared<Hook>(std::move(hook)) : nullptr;
}

bool hasHook() {
    std::lock_guard<std::mutex> lk(g_mu);
    return g_hook != nullptr;
}

bool ask(Request& req, int* result) {
    std::shared_ptr<Hook> h;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        // The copy keeps this hook alive until the call ends, even if setHook replaces it
        // meanwhile.
        h = g_hook;
    }
    if (!h)
        return false;
    int r = (*h)(req);   // outside the lock: the hook may ask again
    if (result)
        *result = r;
    return true;
}

int runModal(QDialog& dlg) {
    // Clears the result of an earlier run, which the hook path would otherwise read as this one's.
    dlg.setResult(0);
    if (hasHook()) {
        Request req;
        req.kind = kDialog;
        req.caption = dlg.windowTitle();
        req.text = dlg.objectName();
        dlg.show();
        int answer = vx::IDCANCEL;
        const bool asked = ask(req, &answer);
        // The dialog's own result decides, not the number the hook returned; anything but IDOK
        // counts as cancel.
        const bool ok = dlg.result() == vx::IDOK;
        dlg.hide();
        if (asked)
            return ok ? vx::IDOK : vx::IDCANCEL;
        // The hook went away meanwhile: the operator answers.
    }
    return dlg.exec() == vx::IDOK ? vx::IDOK : vx::IDCANCEL;
}

QString qtNameFilter(const char* mfcFilter) {
    // Label and pattern alternate: "Video|*.avi;*.mp4|All|*.*||" becomes "Video (*.avi *.mp4);;All
    // (*.*)". The empty parts at the end are skipped.
    const QStringList parts = QString::fromLatin1(mfcFilter).split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty())
            filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' ')) +
                           QLatin1Char(')');
    return filters.join(QStringLiteral(";;"));
}

std::string askOpenFile(QWidget* parent, const char* mfcFilter, bool readOnly) {
    Request req;
    req.kind = "fileopen";
    req.text = QString::fromLatin1(mfcFilter);
    req.values = {QString()};
    int answer = vx::IDCANCEL;
    // Once a hook has answered, no dialog opens: cancel or an emptied value list gives an empty
    // path.
    if (ask(req, &answer))
        return answer == vx::IDOK && !req.values.empty() ? QFile::encodeName(req.values[0]).toStdString() : std::string();
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setOption(QFileDialog::ReadOnly, readOnly);
    dialog.setNameFilter(qtNameFilter(mfcFilter));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

std::string askSaveFile(QWidget* parent, const char* mfcFilter, const char* defaultExtension) {
    Request req;
    req.kind = "filesave";
    req.text = QString::fromLatin1(mfcFilter);
    req.caption = QString::fromLatin1(defaultExtension ? defaultExtension : "");
    req.values = {QString()};
    int answer = vx::IDCANCEL;
    if (ask(req, &answer))
        return answer == vx::IDOK && !req.values.empty() ? QFile::encodeName(req.values[0]).toStdString() : std::string();
    QFileDialog dialog(parent);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter(qtNameFilter(mfcFilter));
    // Qt adds this suffix when the name typed has none.
    if (defaultExtension)
        dialog.setDefaultSuffix(QString::fromLatin1(defaultExtension));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

} // namespace vx::dialogs
