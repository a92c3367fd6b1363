#pragma once
// The weekly recording plan of one record entry: 24 hours by 7 days of
// record modes 0..5, painted on a grid and stored only when OK is pressed.
#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>

#include "setuptool/settings_records.h"

class QComboBox;
class QLabel;
class QMenu;
class QPushButton;
class QTableWidget;

namespace falbrek {

struct SetupState;

using ScheduleBytes = Bytes<kScheduleBytes>;

class ScheduleSetup : public QDialog {
    Q_OBJECT
public:
    static constexpr int kModes = 6;
    // The cell and legend colours of modes 0..5 (red, green, blue).
    static const std::array<QColor, kModes>& ModeColours();
    // The colour of a stored value no mode has.
    static QColor UnknownColour();
    static const std::array<const char*, kModes>& ModeTexts();

    // entry answers, when asked, the schedule of the entry the record page
    // shows (nullptr when it shows none).
    ScheduleSetup(SetupState& s, std::function<ScheduleBytes*()> entry, QWidget* parent = nullptr);

    void FormLoad();

    // Right-click menu item i: paints the selected rectangle.
    void Menu_RecMode_Click(int mode);
    // Opens the in-cell list on the current cell.
    void OpenCellList();
    void cmd_OK_Click();
    void cmd_Cancel_Click();

    // The mode the grid holds for day 0..6, hour 0..23.
    std::uint8_t CellMode(int day, int hour) const;
    QTableWidget* grid() const { return grid_; }
    QComboBox* cellList() const { return list_; }
    QMenu* menu() const { return menu_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Paints grid cell (row 0..23, column 0..6) with a mode 0..5 and keeps the
    // mode; the grid's colours are only its picture, so a stored value no
    // mode has survives until its cell is painted.
    void SetCellMode(int row, int column, int mode);
    void paintShown(int row, int column, std::uint8_t value);
    void closeCellList(int row, int column);

    SetupState& s_;
    std::function<ScheduleBytes*()> entry_;
    // The bytes as stored when the dialog loaded, and what the grid holds.
    ScheduleBytes stored_{};
    ScheduleBytes cells_{};
    QTableWidget* grid_ = nullptr;
    QComboBox* list_ = nullptr;
    QMenu* menu_ = nullptr;
    std::array<QLabel*, kModes> legend_{};
    int anchorRow_ = 0;
    int anchorColumn_ = 0;
    int editRow_ = 0;
    int editColumn_ = 0;
    bool listOpen_ = false;
};

} // namespace falbrek
