#pragma once
// The configuration container (template 246): the one window of the library
// that a host embeds, 700 x 408, with the ten area buttons. What it holds
// (the record, the mirrors, the host's blocks and lists) lives in a
// ContainerState the library owns, so a host that destroys the window's
// parent leaves nothing dangling: the exports then answer as with no
// container.
#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

#include "config/choice_lists.h"
#include "config/config_data.h"
#include "config/dorvik_api.h"

class SkinButton;

struct ContainerState {
    std::array<std::string, kConfigChannels> ImagePath;   // native paths
    std::array<std::int32_t, kConfigChannels> AudioOnOff{};
    std::int32_t ResIndex = 0;
    std::array<std::int32_t, kConfigChannels> Res{}, TimeFPS{}, TimeQual{}, EventFPS{}, EventQual{};
    std::int32_t OverwriteOnOff = 0;
    ConfigData config;
    std::int32_t model = 0;
    std::int32_t cpuFlag = 0;
    std::string baseFolder;    // ends with its separator
    std::string workingCopy;   // base folder + "TEMP.ini"
    std::array<std::uint8_t, DORVIK_AUX_BLOCK_KEPT> aux{};
    std::array<std::uint8_t, DORVIK_DISK_BLOCK_SIZE> disk{};
    std::array<ChoiceTexts, kChoiceListCount> lists;
    // False until a load made the working copy; SaveConfig refuses until
    // then, so that no stale or partial file reaches a recorder.
    bool loaded = false;
};

class CConfig_STDlg : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 246;
    static constexpr int kSystem = 1547;
    static constexpr int kCamera = 1548;
    static constexpr int kRecord = 1549;
    static constexpr int kNetwork = 1550;
    static constexpr int kInfo = 1551;
    static constexpr int kBackup = 1552;
    static constexpr int kPlayback = 1553;
    static constexpr int kDisplay = 1554;
    static constexpr int kSystemLog = 1555;
    static constexpr int kEvent = 1560;
    static constexpr int kAreaButtons = 10;

    CConfig_STDlg(QWidget* parent, ContainerState& state);
    ~CConfig_STDlg() override;

    ContainerState& State() { return m_state; }
    const std::string& WorkingCopy() const { return m_state.workingCopy; }

    // Reads the common sections of path, makes the working copy from it
    // (unless it is the working copy) and shows the area buttons. False when
    // the working copy could not be made.
    bool LoadConfigFile(const std::string& path);
    void LoadSysInfo(const std::string& path);
    // The working copy's own path: maxChan and the quality table go into it;
    // another path: replaced by an exact copy of it. False when nothing was
    // written (no working copy loaded, or the write failed).
    bool SaveConfigFile(const std::string& path);
    void ShowAreaButtons(int hide);
    // Both directions: the recorder's 16-bit order under the CPU flag.
    int ToDvrOrder16(int v) const;

    // The host-facing bodies of LoadSystemLog, OnCloseConfigDlg and
    // ReleaseConfigDlg.
    void ShowSystemLog();
    void CloseOpenPage();
    void CloseConfig();
    // The camera area registers itself while it is open.
    void SetOpenPage(QDialog* page) { m_openPage = page; }
    QDialog* OpenPage() const { return m_openPage; }

    // What the container holds, readable through the meta-object, so that a
    // host sees it without further exports.
    Q_INVOKABLE QStringList choiceList(int kind) const;
    Q_INVOKABLE QByteArray diskBlock() const;
    Q_INVOKABLE QByteArray auxBlock() const;
    Q_INVOKABLE int cpuFlag() const { return m_state.cpuFlag; }
    Q_INVOKABLE int dvrOrder16(int v) const { return ToDvrOrder16(v); }
    Q_INVOKABLE int model() const { return m_state.model; }
    Q_INVOKABLE int maxChan() const { return m_state.config.maxChan; }
    Q_INVOKABLE int cameraType(int n) const;
    Q_INVOKABLE QString systemText(int i) const;
    Q_INVOKABLE QString imagePath(int n) const;
    Q_INVOKABLE QString baseFolder() const { return QString::fromStdString(m_state.baseFolder); }

    void OnBnClickedSystem();
    void OnBnClickedCamera();
    void OnBnClickedRecord();
    void OnBnClickedEvent();
    void OnBnClickedNetwork();
    void OnBnClickedInfo();
    void OnBnClickedPlayback();
    void OnBnClickedDisplay();
    void OnBnClickedSystemLog();

protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void OnInitDialog();
    bool RefreshWorkingCopy(const std::string& path);

    ContainerState& m_state;
    std::array<SkinButton*, kAreaButtons> m_buttons{};
    std::array<QImage, 2 * kAreaButtons> m_pictures;   // the buttons point into these
    QPointer<QDialog> m_openPage;
};

// The one container: with a null parent the existing one (or null); with a
// parent, the existing one, else a new one made under parent for baseFolder
// (null when baseFolder is null).
CConfig_STDlg* GetConfigDlg(QWidget* parent, const char* baseFolder);
