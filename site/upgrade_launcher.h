#pragma once
// The logo dialog (221) and its "S/W Upgrade" launcher. The upgrade tools
// are outside programs of the install folder: "Upgrade" takes a firmware
// file for a recorder of the native family, "Tollan" updates the web-CGI
// family. Each is started from its path with its arguments one by one, never
// through a shell, so a file path with blanks or quotes arrives whole.
#include <QDialog>
#include <string>
#include <vector>

class QPushButton;

namespace upgrade {

// The file dialog's filter, as the resource has it.
inline constexpr const char* kFirmwareFilter =
    "UPGRADE FILE|dvr_upgrade_*.zip;dvr_upgrade_*.tgz;dvr_upgrade_*.tar.gz|";

// The five arguments "Upgrade" is given for a firmware file.
std::vector<std::string> UpgradeArguments(const std::string& path, const std::string& name);

// Runs the family choice, then the tool (family 1) or the file dialog and
// "Upgrade" (family 0). installDir ends with a separator. Returns the
// started child's pid, 0 when nothing was to be started, -1 when a start
// failed (logged).
int Launch(const std::string& installDir, QWidget* parent);

} // namespace upgrade

class CDVRLogo : public QDialog {
public:
    static constexpr int kUpgradeButton = 1036;

    // installDir: the folder of the upgrade tools, ending with a separator.
    CDVRLogo(std::string installDir, QWidget* parent = nullptr);

    int DoModal();
    void OnUpgrade();

protected:
    void reject() override;

private:
    std::string m_installDir;
    QPushButton* m_ok;
    QPushButton* m_upgrade;
};
