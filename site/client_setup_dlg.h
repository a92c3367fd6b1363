#pragma once
// The client setup (dialog 180): where recordings are kept on this PC and
// what happens when that disk fills, the on-screen texts of the tiles, the
// sequencing dwell and the administrator password. OK stores into the one
// ClientSettings, saves ClientSetup.ini and the language index of
// Account.ini, and has the live engine redraw; Cancel stores nothing and
// removes the empty folders the dialog made.
//
// The folder browser ("folder"), the colour dialog ("color": values[0] the
// colour as "#rrggbb") and the message boxes go through the dialog hook.
#include <QDialog>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/colorref.h"

class ClientSettings;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class VXLiveControl;

class CClientSetupDlg : public QDialog {
public:
    static constexpr std::array<int, 8> kDiskUse{60, 65, 70, 75, 80, 85, 90, 95};
    static constexpr std::uint64_t kMinFreeBytes = 2000000000ull;
    static constexpr const char* kSubFolders[8] = {"AVI",   "Config", "Direct", "Event",
                                                    "Image", "Live",   "Log",    "Schedule"};

    // accountFile: the Account.ini of the language index and the password.
    // live may be null (nothing to redraw).
    CClientSetupDlg(ClientSettings& settings, std::string accountFile, VXLiveControl* live,
                    QWidget* parent = nullptr);

    void OnInitDialog();
    int DoModal();

    // The folder button: pick a new backup path (also for tests with a
    // chosen native folder).
    void OnBrowse();
    void PickPath(const std::string& chosen);
    void OnColor();
    void OnPassword();
    void OnOverwrite();
    void OnOK();
    void OnCancel();
    // The disk state of the path shown.
    void ShowDiskState();

    QString BackupPathText() const;
    const std::vector<std::string>& CreatedFolders() const { return m_created; }

protected:
    void reject() override;

private:
    QCheckBox* check(int id) const;

    ClientSettings& m_settings;
    std::string m_accountFile;
    VXLiveControl* m_live;
    vx::COLORREF m_color = 0;
    std::vector<std::string> m_created;   // folders this dialog made, in order

    QLineEdit* m_path;
    QLabel* m_used;
    QLabel* m_total;
    QLabel* m_percent;
    QLabel* m_limit;
    QProgressBar* m_bar;
    QCheckBox* m_overwrite;
    QCheckBox* m_warning;
    QComboBox* m_diskUse;
    QComboBox* m_seq;
    QComboBox* m_language;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
