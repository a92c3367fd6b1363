#pragma once
// What the client knows of one recorder (dialog 153): its name, connection
// settings and the counts it reported at login, read-only. The password is
// never shown. Nothing is stored.
#include <QDialog>
#include <string>

class CSiteTree;
class QLineEdit;
class QPushButton;
class VXItemDVR;

class CDVRInfoDlg : public QDialog {
public:
    // tree: the recorder list's tree; its selected recorder is shown.
    explicit CDVRInfoDlg(CSiteTree& tree, QWidget* parent = nullptr);

    // Texts, centring, the values of the selected recorder. False when no
    // recorder is selected (the boxes keep their empty start values).
    bool OnInitDialog();
    int DoModal();

    // The value box of a control id (1013, 1016, ...), or null.
    QLineEdit* Box(int id) const;

    VXItemDVR* m_item = nullptr;
    std::string m_name;
    std::string m_address;
    int m_port = 0;
    std::string m_userId;
    int m_cameraCount = 0;
    int m_alarmInCount = 0;
    int m_alarmOutCount = 0;
    int m_audioInCount = 0;
    int m_audioOutCount = 0;

protected:
    void reject() override;

private:
    void showFields();

    CSiteTree& m_tree;
    QPushButton* m_close;
};
