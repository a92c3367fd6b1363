/*
 * Asks for the administrator password and lets the operator change it from the same prompt.
 * CPasswordDlg compares the entry with m_stored, a copy loaded before the form opens, while
 * CPasswordChange reads and writes the account file itself. The copy therefore has to be loaded
 * again after a successful change. In both classes a false result from OnOK keeps the form open
 * for another try.
 */
#include "site/password_dlg.h"

#include <QString>

#include "platform/msgbox.h"
#include "platform/text.h"
#include "site/account.h"
#include "site/prompt_window.h"

namespace {

void wrongPassword(QWidget* owner) {
    vx::MessageBox(owner, QStringLiteral("Invaild password"), QStringLiteral("Notify"));
}

} // namespace

CPasswordDlg::CPasswordDlg(std::string accountFile, QWidget* parent)
    : m_file(std::move(accountFile)), m_parent(parent) {}

void CPasswordDlg::OnInitDialog() { m_stored = account::LoadAdminPassword(m_file); }

bool CPasswordDlg::OnOK(const std::string& entered, QWidget* owner) {
    // On a mismatch m_password keeps its earlier value; it takes the entry only once that has been
    // verified.
    if (!account::VerifyAdminPassword(entered, m_stored)) {
        wrongPassword(owner ? owner : m_parent);
        return false;
    }
    m_password = entered;
    return true;
}

void CPasswordDlg::OnChange(QWidget* owner) {
    CPasswordChange change(m_file, owner ? owner : m_parent);
    // OnOK checks against m_stored and not the file. Without this reload the prompt would go on
    // accepting the old password and refusing the new one.
    if (change.DoModal() == vx::IDOK)
        m_stored = account::LoadAdminPassword(m_file);
}

int CPasswordDlg::DoModal() {
    OnInitDialog();
    prompt::Form form;
    form.kind = prompt::kAdminPassword;
    form.caption = QStringLiteral("Enter Password");
    form.fields = {{QStringLiteral("Password :"), QString(), QStringLiteral("1018"), QString(), true}};
    form.buttons = {{vx::IDOK, QStringLiteral("OK")},
                    {vx::IDCANCEL, QStringLiteral("Cancel")},
                    {kChangeButton, QStringLiteral("Change")}};
    int r = prompt::Run(
        form,
        [this](int id, const std::vector<QString>& v, QWidget* owner) {
            // Returning false keeps the password prompt open after the change form closes,
            // whatever its outcome: changing the password does not log the operator in, and the
            // new one must still be entered.
            if (id == kChangeButton) {
                OnChange(owner);
                return false;
            }
            return OnOK(vx::text::toCodePage(v.at(0)), owner);
        },
        m_parent);
    return r == vx::IDOK ? vx::IDOK : vx::IDCANCEL;
}

CPasswordChange::CPasswordChange(std::string accountFile, QWidget* parent)
    : m_file(std::move(accountFile)), m_parent(parent) {}

bool CPasswordChange::OnOK(const std::string& oldText, const std::string& newText, QWidget* owner) {
    QWidget* o = owner ? owner : m_parent;
    // Read at the moment of the check, so a second try after a refusal sees what the file holds by
    // then.
    std::string stored = account::ReadStoredAdminPassword(m_file);
    // No password stored yet: the initial one is the one in force.
    if (stored == "null")
        stored = account::InitialAdminPassword();
    // The old password is verified before anything is written, so a refused change leaves the file
    // untouched.
    if (!account::VerifyAdminPassword(oldText, stored)) {
        wrongPassword(o);
        return false;
    }
    // After a failed write the form stays open and DoModal does not report IDOK for this try, so
    // CPasswordDlg::OnChange keeps its present copy.
    if (!account::WriteAdminPassword(m_file, newText)) {
        vx::MessageBox(o, QStringLiteral("Can not save the password."), QStringLiteral("Notify"));
        return false;
    }
    return true;
}

int CPasswordChange::DoModal() {
    prompt::Form form;
    form.kind = prompt::kPasswordChange;
    form.caption = QStringLiteral("Change Password");
    // The callback reads by position: the old password is v.at(0), the new one v.at(1). Swapping
    // the fields would verify the wrong text.
    form.fields = {{QStringLiteral("Old Password :"), QString(), QStringLiteral("OldPassword"), QString(), true},
                   {QStringLiteral("New Password :"), QString(), QStringLiteral("NewPassword"), QString(), true}};
    form.buttons = {{vx::IDOK, QStringLiteral("Ok")}, {vx::IDCANCEL, QStringLiteral("Cancel")}};
    int r = prompt::Run(
        form,
        [this](int, const std::vector<QString>& v, QWidget* owner) {
            return OnOK(vx::text::toCodePage(v.at(0)), vx::text::toCodePage(v.at(1)), owner);
        },
        m_parent);
    return r == vx::IDOK ? vx::IDOK : vx::IDCANCEL;
}
