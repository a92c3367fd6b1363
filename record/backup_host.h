#pragma once
// What the backup dialog and its copy need of the main window: its language
// table, its place on the screen, the date order, the client settings, the
// disk-full notice and the wait box. The main window installs its host;
// without one every key text is the key itself, nothing is centred or
// shown, dates are month first and the settings are read from the program
// folder.
#include <string>

class QWidget;
class ClientSettings;
namespace vx {
class LanguageText;
}

class BackupHost {
public:
    virtual ~BackupHost() = default;
    virtual vx::LanguageText* BackupLanguage() = 0;
    // The window the dialog is centred on (null: none).
    virtual QWidget* BackupParent() = 0;
    virtual int BackupDateType() = 0;
    // Null: none (the caller reads its own from the program folder).
    virtual ClientSettings* BackupSettings() = 0;
    virtual void ShowDiskFull() = 0;
    // A row that ends without copying what it names is told, as a full disk is.
    virtual void ShowCopyFailed() = 0;
    // The wait box: a wait of `steps` steps, one step, every step left.
    virtual void StartBackupWait(int steps, const std::string& text) = 0;
    virtual void StepBackupWait() = 0;
    virtual void EndBackupWait() = 0;
};

// The answers while no window is attached (before the main window installs
// its host, after it leaves, and in programs of one unit without windows).
class DetachedBackupHost : public BackupHost {
public:
    vx::LanguageText* BackupLanguage() override { return nullptr; }
    QWidget* BackupParent() override { return nullptr; }
    int BackupDateType() override { return 0; }
    ClientSettings* BackupSettings() override { return nullptr; }
    void ShowDiskFull() override {}
    void ShowCopyFailed() override {}
    void StartBackupWait(int /*steps*/, const std::string& /*text*/) override {}
    void StepBackupWait() override {}
    void EndBackupWait() override {}
};

// Null restores the default host. The host must outlive its installation.
void SetBackupHost(BackupHost* host);
BackupHost& GetBackupHost();
