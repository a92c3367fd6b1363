#pragma once
// The skinned slider: a channel picture and a thumb picture (each with an
// optional active picture) from the program's bitmap resources, dragged with
// the mouse or moved with the arrow keys. Movement is reported with
// sliderMoving (the 10449 notice) while the thumb moves and
// sliderMoveEnded (10450) when a move ends, both carrying the control id and
// the position.
#include <QImage>
#include <QWidget>

#include "platform/colorref.h"

class BitmapSlider : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMsgMoving = 10449;
    static constexpr int kMsgMoveEnded = 10450;
    // Transparent colour meaning "the colour of the given pixel".
    static constexpr vx::COLORREF kPixelColour = 0xFF000000;

    explicit BitmapSlider(QWidget* parent = nullptr, int controlId = 0);
    ~BitmapSlider() override;

    int ControlId() const { return m_id; }

    // Resource ids; 0 for the active id = none. A channel or thumb id of 0
    // unloads that part. False when a picture cannot be loaded: the part is
    // then unloaded.
    bool LoadChannelPictures(int channelId, int activeId = 0, bool transparent = false,
                             vx::COLORREF transparentColour = kPixelColour, int pixelX = 0, int pixelY = 0);
    bool LoadThumbPictures(int thumbId, int activeId = 0, bool transparent = false,
                           vx::COLORREF transparentColour = kPixelColour, int pixelX = 0, int pixelY = 0);
    // The player's form: the same, but on failure the old pictures stay.
    bool SetChannelBitmaps(int channelId, int activeId = 0, bool transparent = false,
                           vx::COLORREF transparentColour = kPixelColour, int pixelX = 0, int pixelY = 0);
    bool SetThumbBitmaps(int thumbId, int activeId = 0, bool transparent = false,
                         vx::COLORREF transparentColour = kPixelColour, int pixelX = 0, int pixelY = 0);

    void SetRangeMin(int value, bool redraw = false);
    void SetRangeMax(int value, bool redraw = false);
    void SetRange(int minimum, int maximum, bool redraw = false);
    int GetRangeMin() const { return m_min; }
    int GetRangeMax() const { return m_max; }
    void SetPos(int position);
    int GetPos() const { return m_pos; }
    void SetMargins(int left, int top, int right, int bottom);
    void ShowFocusRect(bool flag, bool redraw = false);
    void SetVertical(bool vertical);

    int PosToPixel(int position) const;
    int PixelToPos(int pixel) const;

    bool HasResetPos() const { return m_hasReset; }
    int ResetPos() const { return m_resetPos; }
    bool IsDragging() const { return m_dragging; }

    QSize sizeHint() const override { return {m_width, m_height}; }

signals:
    void sliderMoving(int id, int position);
    void sliderMoveEnded(int id, int position);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    struct Pictures {
        QImage picture, mask, active, activeMask;
        bool hasActive = false;
    };
    bool loadPictures(Pictures& out, int id, int activeId, bool transparent, vx::COLORREF colour, int x, int y);
    bool applyChannel(int channelId, int activeId, bool transparent, vx::COLORREF colour, int x, int y,
                      bool keepOldOnFailure);
    bool applyThumb(int thumbId, int activeId, bool transparent, vx::COLORREF colour, int x, int y,
                    bool keepOldOnFailure);
    void unloadChannel();
    void unloadThumb();
    int axis(const QPoint& p) const { return m_vertical ? p.y() : p.x(); }
    int thumbExtent() const { return m_vertical ? m_thumbH : m_thumbW; }
    void moveThumbTo(int pointer);

    int m_id;
    int m_max = 100, m_min = 0, m_pos = 0;
    int m_width = 0, m_height = 0;
    int m_thumbW = 0, m_thumbH = 0;
    int m_marginLeft = 0, m_marginRight = 0, m_marginTop = 0, m_marginBottom = 0;
    int m_grabOffset = 0;
    bool m_vertical = false;
    bool m_channelTransparent = false, m_thumbTransparent = false;
    bool m_thumbLoaded = false, m_channelLoaded = false;
    bool m_dragging = false, m_hasFocus = false;
    bool m_drawFocusRect = true, m_enabled = true;
    bool m_hasReset = false;
    int m_resetPos = 0;
    Pictures m_channel, m_thumb;
};
