#pragma once
// The motion-detection zone of one channel: 18 rows of 22 cells marked on
// the camera's picture. A channel's 50 stored bytes hold cell k = 22 r + c
// as bit k mod 8 of byte k div 8, least significant first; bits 4 to 7 of
// the last byte belong to no cell.
#include <QDialog>
#include <QImage>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>

#include "setuptool/settings_records.h"

class QPushButton;

namespace falbrek {

struct SetupState;

// Row 0..17, column 0..21; 1 for a marked cell.
using ZoneCells = std::array<std::array<std::uint8_t, kMotionZoneColumns>, kMotionZoneRows>;

// The cell editor: a grid over a background picture. A press toggles the
// cell under it, and dragging gives the cells passed over the same state.
// With NTSC 15 rows are in use; rows 15 to 17 are neither shown nor
// changed and keep what SetZone gave them.
class ZoneEditor : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 352;
    static constexpr int kHeight = 240;

    explicit ZoneEditor(QWidget* parent = nullptr);

    // The JPEG behind the cells; a file that cannot be read leaves a plain
    // background.
    void SetBackgroundPicture(const QString& path);
    // 0 NTSC, any other value PAL.
    void VideoStandard(std::int16_t standard);
    ZoneCells GetZone() const;
    void SetZone(const ZoneCells& cells);

    int RowsInUse() const { return rows_; }
    // The last path given to SetBackgroundPicture ("" while none was), and
    // whether a picture was read from it.
    const QString& PicturePath() const { return path_; }
    bool HasPicture() const { return !picture_.isNull(); }
    // Where cell (row, column) is drawn; empty for a row not in use.
    QRect CellRect(int row, int column) const;

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

private:
    bool cellAt(const QPoint& p, int& row, int& column) const;

    ZoneCells cells_{};
    int rows_ = kMotionZoneRows;
    QString path_;
    QImage picture_;
    bool painting_ = false;
    std::uint8_t paintValue_ = 0;
};

// The stored zone of channel (0..n) as cells; no cell marked for a channel
// outside the zones. The stored bytes are not changed.
ZoneCells ConvertArraytoCtrlFormat(const SetupState& s, int channel);
// The cells packed into the 50 bytes; bits 4 to 7 of the last byte are 0.
MotionZoneBits PackZoneCells(const ZoneCells& cells);

// "<program folder>/tmp/MotionDetectImage_CH<nn>.jpg", nn the channel's list
// index in two digits; "" outside 0..15.
QString ZonePicturePath(int channel);

// The zone dialog of the event page's motion channel.
class MotionDetectionZoneForm : public QDialog {
    Q_OBJECT
public:
    // channel: the motion list's index when the dialog opens (-1: none).
    MotionDetectionZoneForm(SetupState& s, int channel, QWidget* parent = nullptr);

    void FormLoad();
    void ShowZone(int channel);
    void ConvertCtrlFormattoArray(int channel);
    void cmdDetectionSave_Click();
    void cmdDetectionCancel_Click();

    ZoneEditor* editor() const { return editor_; }
    int channel() const { return channel_; }

private:
    SetupState& s_;
    int channel_;
    ZoneEditor* editor_ = nullptr;
};

} // namespace falbrek
