/*
 * Shows the recorder login form and keeps what the operator typed. DoModal fills the form from
 * m_caption, m_id and m_password, and its callback hands the two entered texts to OnOK, whose
 * result decides whether the form closes. An accepted entry overwrites the same members, so the
 * caller reads them after IDOK.
 */
#include "site/login_dlg.h"

#include <QString>

#include "controls/language_text.h"
#include "platform/msgbox.h"
#include "platform/text.h"
#include "site/prompt_window.h"

namespace {

QString textOf(const vx::LanguageText* table, const char* key) {
    return table ? table->GetQText(key) : QString::fromLatin1(key);
}

} // namespace

CLoginDlg::CLoginDlg(const vx::LanguageText* text, QWidget* parent) : m_text(text), m_parent(parent) {}

bool CLoginDlg::OnOK(const std::string& id, const std::string& password, QWidget* owner) {
    // Only the ID must be present; an empty password is accepted. A refusal leaves m_id and
    // m_password as they were.
    if (id.empty()) {
        vx::MessageBox(owner ? owner : m_parent, textOf(m_text, "ENTER_ID"), textOf(m_text, "NOTIFY"));
        return false;
    }
    m_id = id;
    m_password = password;
    return true;
}

int CLoginDlg::DoModal() {
    auto t = [this](const char* key) { return textOf(m_text, key); };
    prompt::Form form;
    form.kind = prompt::kRecorderLogin;
    form.caption = vx::text::toQt(m_caption);
    // The order of the fields fixes the indexes in the callback: v.at(0) is the ID, v.at(1) the
    // password.
    form.fields = {{t("ID") + QStringLiteral(" :"), QStringLiteral("1118"), QStringLiteral("1017"), vx::text::fromCodePage(m_id), false},
                   {t("PASSWORD") + QStringLiteral(" :"), QStringLiteral("1119"), QStringLiteral("1018"),
                    vx::text::fromCodePage(m_password), true}};
    form.buttons = {{vx::IDOK, t("OK")}, {vx::IDCANCEL, t("CANCEL")}};
    form.hiddenCheckName = QStringLiteral("1160");
    int r = prompt::Run(
        form,
        [this](int, const std::vector<QString>& v, QWidget* owner) {
            // IDs and passwords are 8-bit texts carried to the recorder as they are.
            return OnOK(vx::text::toCodePage(v.at(0)), vx::text::toCodePage(v.at(1)), owner);
        },
        m_parent);
    return r == vx::IDOK ? vx::IDOK : vx::IDCANCEL;
}
