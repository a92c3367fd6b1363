#pragma once
// What every area page of the library shares: a frameless modal page over
// the container's area buttons with SAVE (1) and CLOSE (2), the page
// background and its shadowed title, the skin palette, ON/OFF cells and the
// four channel rows under a scroll bar.
#include <QDialog>
#include <QImage>
#include <QScrollBar>
#include <array>
#include <functional>
#include <string>

#include "config/skin_button.h"

class CConfig_STDlg;

namespace skin {
constexpr vx::COLORREF kBorder = 0x623010;
constexpr vx::COLORREF kFill = 0x9C5931;
constexpr vx::COLORREF kActive = 0xF7691F;
constexpr vx::COLORREF kInner = 0x321C04;
constexpr vx::COLORREF kValueShown = 0x887D70;
constexpr vx::COLORREF kValue = 0xBB8367;
constexpr vx::COLORREF kText = 0xFFFFFF;
} // namespace skin

// Dialog units of MS Shell Dlg 8 to pixels.
QRect DluRect(int x, int y, int w, int h);

// Moves the control by (dx, dy) and grows it by (dw, dh).
void OffsetControl(QWidget* dialog, QWidget* control, int dx, int dy, int dw, int dh);
QPoint GetControlOffset(QWidget* dialog, QWidget* control);
inline void IgnoreCommand() {}

// ON/OFF cells: a click flips "ON" and "OFF" and leaves other texts.
void ToggleOnOff(QAbstractButton* cell);
// 1 shows "ON", 0 "OFF"; other values leave the text.
void ShowOnOff(QAbstractButton* cell, int value);
// "ON" stores 1, "OFF" 0; other texts leave the field.
void StoreOnOff(const QAbstractButton* cell, int& field);

class AreaPage : public QDialog {
public:
    AreaPage(CConfig_STDlg* container, int templateId, const char* title);

    CConfig_STDlg* Container() const { return m_container; }
    CSkinButton* SaveButton() const { return m_save; }
    CSkinButton* CloseButton() const { return m_close; }

    void OnBnClickedOk();
    void OnBnClickedCancel();
    // A close request (Escape, the window's close, OnCloseConfigDlg) is CLOSE.
    void reject() override;

protected:
    // Working copy into the record (and the page's controls).
    virtual void LoadArea() = 0;
    // Controls into the record, the record into the working copy. False when
    // the working copy was not written.
    virtual bool SaveArea() = 0;

    // A picture of res/Dorvik/ by its id; a null picture when it is missing.
    QImage Picture(int id) const;
    // A button of the page's skin, white text shown.
    CSkinButton* MakeCell(int id, const QRect& geometry, vx::COLORREF fill, const QString& text = {});

    void paintEvent(QPaintEvent* e) override;

private:
    CConfig_STDlg* m_container;
    QString m_title;
    CSkinButton* m_save = nullptr;
    CSkinButton* m_close = nullptr;
    std::array<QImage, 4> m_buttonPictures; // SAVE and CLOSE point into these
    QImage m_background;
    bool m_closing = false;
};

// Four channel rows under a vertical scroll bar: row r shows channel
// first + r, its label first + r + 1. Store runs before the rows move (pages
// that edit keep the rows shown), Show after, with the new first channel.
class ChannelRows : public QObject {
public:
    static constexpr int kRows = 4;

    ChannelRows(QScrollBar* bar, std::function<void(int first)> store, std::function<void(int first)> show);

    // Range 0 .. maxChan - 4 (0 .. 0 with fewer channels), position 0, rows
    // from channel 0.
    void Reset(int maxChan);
    // The rows' label cells, kept at first + r + 1 by every move.
    void SetLabels(const std::array<QAbstractButton*, kRows>& labels) { m_labels = labels; }
    int First() const { return m_first; }
    QScrollBar* Bar() const { return m_bar; }
    // Where a line or page step from pos goes before the bar's range limits
    // it; pos itself for every other action.
    static int StepTarget(int action, int pos);

private:
    void onAction(int action);
    void onReleased();
    void moveTo(int first);

    QScrollBar* m_bar;
    std::function<void(int)> m_store, m_show;
    std::array<QAbstractButton*, kRows> m_labels{};
    int m_first = 0;
};
