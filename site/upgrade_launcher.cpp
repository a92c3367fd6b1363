/*
 * Shows a small information dialog and, from its second button, starts one of two outside upgrade
 * programs. Control runs from OnUpgrade to Launch, which asks for the recorder family, then for a
 * firmware file where one is needed, and hands over to Start. Start turns the Windows-style name
 * into a program path, runs it and logs a failure. The install folder is joined to file names as
 * plain text, so it must end with a separator.
 */
#include "site/upgrade_launcher.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QtGlobal>

#include "controls/shell_utils.h"
#include "platform/dialogs.h"
#include "platform/fonts.h"
#include "platform/msgbox.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "site/dvr_list.h"
#include "site/tree_item_dlgs.h"

using sitedlg::Dlu;

namespace upgrade {
namespace {

// The chosen firmware file (native path), empty when cancelled.
std::string AskFirmwareFile(QWidget* parent) { return vx::dialogs::askOpenFile(parent, kFirmwareFilter, true); }

// A name that maps to no program gives an empty path and is treated like a failed start, without
// trying to run it. The start error text is read only when a start was really tried.
int Start(const std::string& installDir, const char* tool, const std::vector<std::string>& args) {
    const std::string windowsName = installDir + tool;
    const std::string exe = vx::ProgramPathFor(windowsName);
    const int pid = exe.empty() ? -1 : vx::StartProgram(exe, args);
    if (pid < 0) {
        qWarning("Upgrade: could not start %s: %s", windowsName.c_str(),
                 exe.empty() ? "no such program" : vx::LastStartError().c_str());
        return -1;
    }
    return pid;
}

} // namespace

// The order is fixed, one vector element per argument: "/tmp/a b.zip" with name "a b.zip" gives
// "-", "-", "/tmp/a b.zip", "a b.zip", "1".
std::vector<std::string> UpgradeArguments(const std::string& path, const std::string& name) {
    return {"-", "-", path, name, "1"};
}

int Launch(const std::string& installDir, QWidget* parent) {
    CDVRSelect select(parent);
    if (select.DoModal() != vx::IDOK)
        return 0;
    // This family's tool takes no arguments, so no file is asked for.
    if (select.m_family == 1)
        return Start(installDir, "Tollan.exe", {});
    const std::string path = AskFirmwareFile(parent);
    const std::string name = vx::GetFileNameFromPath(path);
    // A cancelled file dialog gives an empty path and ends here with 0, not as an error.
    if (path.empty() || name.empty())
        return 0;
    return Start(installDir, "Upgrade.exe", UpgradeArguments(path, name));
}

} // namespace upgrade

CDVRLogo::CDVRLogo(std::string installDir, QWidget* parent) : QDialog(parent), m_installDir(std::move(installDir)) {
    setObjectName(QStringLiteral("221"));
    setWindowTitle(QStringLiteral("Velk_Pro Information"));
    setFont(vx::fonts::fromPoints(QStringLiteral("MS Shell Dlg"), 8));
    setFixedSize(Dlu(0, 0, 220, 62).size());
    auto* icon = new QLabel(this);
    icon->setGeometry(Dlu(10, 10, 21, 20));
    // A picture that is missing leaves the place empty.
    icon->setPixmap(QPixmap(QString::fromStdString(vx::paths::resolve(m_installDir + "Orvanta.ico"))));
    auto* name = new QLabel(QStringLiteral("Orvanta Live Client Version 1.0"), this);
    name->setGeometry(Dlu(40, 10, 170, 8));
    auto* second = new QLabel(QStringLiteral("Velk_Pro"), this);
    second->setGeometry(Dlu(40, 22, 170, 8));
    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("1"));
    m_ok->setGeometry(Dlu(163, 41, 50, 14));
    m_ok->setDefault(true);
    m_upgrade = new QPushButton(QStringLiteral("S/W Upgrade"), this);
    m_upgrade->setObjectName(QString::number(kUpgradeButton));
    m_upgrade->setGeometry(Dlu(104, 41, 54, 14));
    connect(m_ok, &QPushButton::clicked, this, [this] { done(vx::IDOK); });
    // Does not call done, so the dialog stays open behind the upgrade steps.
    connect(m_upgrade, &QPushButton::clicked, this, [this] { OnUpgrade(); });
}

int CDVRLogo::DoModal() {
    sitedlg::CenterOverMainWindow(*this);
    return sitedlg::RunModal(*this);
}

void CDVRLogo::OnUpgrade() { upgrade::Launch(m_installDir, this); }

// Qt sends Esc and the window's close button here; closing with this code keeps DoModal's results
// within the vx::ID values.
void CDVRLogo::reject() { done(vx::IDCANCEL); }
