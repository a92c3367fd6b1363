#pragma once
// The backup dialog as the operator works it in the tests: its day buttons,
// the recorder chosen from the combo's drop-down, a list row ticked with the
// mouse and the space bar, and the dialog opened from the main window.
#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "record/backup_dlg.h"
#include "shell/main_dlg.h"
#include "shell/msg_dlg.h"

namespace backuptest {

inline QPushButton* DayButton(VXBackupDlg& d, int day) {
    for (int k = 0; k < VXBackupDlg::kDayButtons; ++k)
        if (auto* b = static_cast<QPushButton*>(d.Control(VXBackupDlg::DayButtonId(k))); b && b->text() == QString::number(day))
            return b;
    return nullptr;
}

inline QPoint Cell(VXBackupDlg& d, int row, int minute) { return d.CellRect(row, minute % 60).center(); }

inline void ChooseFirstRecorder(VXBackupDlg& d) {
    auto* combo = static_cast<QComboBox*>(d.Control(VXBackupDlg::kRecorderCombo));
    QTest::mouseClick(combo, Qt::LeftButton);
    QTest::keyClick(combo->view(), Qt::Key_Down);
    QTest::keyClick(combo->view(), Qt::Key_Return);
}

inline void Tick(QTableWidget* list, int row) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row, 0)).center());
    QTest::keyClick(list->viewport(), Qt::Key_Space);
}

// The main window's Backup button, then the first recorder of the combo;
// null when the dialog did not come up.
inline VXBackupDlg* OpenForFirstRecorder(CMainDlg& m) {
    QTest::mouseClick(m.Button(1146), Qt::LeftButton);
    VXBackupDlg* d = m.GetBackupDlg();
    if (!d || !QTest::qWaitForWindowExposed(d))
        return nullptr;
    ChooseFirstRecorder(*d);
    return d;
}

} // namespace backuptest
