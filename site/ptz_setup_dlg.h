#pragma once
// The preset tour of one camera (dialog 223): first preset, last preset and
// the seconds between moves. The caller sets the three values, runs the
// dialog and reads them back after IDOK; Cancel leaves them as they were.
#include <QDialog>

class QComboBox;
class QPushButton;

class CPTZSetup : public QDialog {
public:
    static constexpr int kPresetCount = 255;
    static constexpr int kIntervals[] = {5, 10, 15, 20, 30, 60};

    explicit CPTZSetup(QWidget* parent = nullptr);

    // Lists filled, the values selected.
    void OnInitDialog();
    void OnOK();
    int DoModal();

    QComboBox* StartBox() const { return m_startBox; }
    QComboBox* EndBox() const { return m_endBox; }
    QComboBox* IntervalBox() const { return m_intervalBox; }

    int m_start = 1;
    int m_end = 1;
    int m_interval = 5;

protected:
    void reject() override;

private:
    QComboBox* m_startBox;
    QComboBox* m_endBox;
    QComboBox* m_intervalBox;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
