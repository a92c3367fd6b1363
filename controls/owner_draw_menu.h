#pragma once
// Owner-drawn popup menus: the context menus of the site tree, the video wall
// and the playback windows. Every item of a popup is drawn by us: a column of
// small icons at the left, check marks, embossed icons for disabled items and
// right-aligned accelerator texts, in a flat look on every display that is
// not palette based.
//
// A menu handle is a QMenu. Popups are shown with our own style; the menu
// loaded from a table stays an ordinary menu whose popups are owner-drawn.
// Menus are tables in code (MenuEntry lists) registered per program in place
// of the menu resources of the target.
#include <QList>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <memory>
#include <string>
#include <vector>

class QPainter;
class QPalette;

namespace vx {

// Menu item flags, with the values of the Windows menu API.
inline constexpr unsigned MF_STRING = 0x0000;
inline constexpr unsigned MF_BYCOMMAND = 0x0000;
inline constexpr unsigned MF_ENABLED = 0x0000;
inline constexpr unsigned MF_UNCHECKED = 0x0000;
inline constexpr unsigned MF_GRAYED = 0x0001;
inline constexpr unsigned MF_DISABLED = 0x0002;
inline constexpr unsigned MF_CHECKED = 0x0008;
inline constexpr unsigned MF_POPUP = 0x0010;
inline constexpr unsigned MF_END = 0x0080;
inline constexpr unsigned MF_OWNERDRAW = 0x0100;
inline constexpr unsigned MF_USECHECKBITMAPS = 0x0200; // the item carries its own checked mark: a dot
inline constexpr unsigned MF_BYPOSITION = 0x0400;
inline constexpr unsigned MF_SEPARATOR = 0x0800;

// Owner-draw item states handed to OwnerDrawMenu::DrawItem.
inline constexpr unsigned ODS_SELECTED = 0x0001;
inline constexpr unsigned ODS_GRAYED = 0x0002;
inline constexpr unsigned ODS_DISABLED = 0x0004;
inline constexpr unsigned ODS_CHECKED = 0x0008;

// One entry of a menu table, laid out as a menu resource: a popup entry
// (MF_POPUP, no command) is followed by its own entries; MF_END marks the
// last entry of each level, the top level included. Command 0 is a separator.
struct MenuEntry {
    unsigned flags;
    unsigned id;
    const char* text; // UTF-8; "&&" is a literal ampersand, "\t" starts the accelerator
};
using MenuTable = std::vector<MenuEntry>;

// The menu resources of a program (module names as for bitmap resources,
// so that the client's and the player's menu 150 never meet). A later
// registration of the same number or name replaces the earlier one.
void RegisterMenuResource(const std::string& module, int id, MenuTable table);
void RegisterMenuResource(const std::string& module, const QString& name, MenuTable table);
// The table of the running program (vx::bitmapResourceModule()), or null.
const MenuTable* FindMenuResource(int id);
const MenuTable* FindMenuResource(const QString& name);

// An off-screen surface over one rectangle of a painter: drawing goes into a
// buffer that is copied to the target when the object ends. A printing
// target is drawn on directly.
class MemoryDC {
public:
    MemoryDC(QPainter* target, const QRect& rect);
    ~MemoryDC();
    MemoryDC(const MemoryDC&) = delete;
    MemoryDC& operator=(const MemoryDC&) = delete;

    // The painter to draw with, in the target's coordinates.
    QPainter* painter() { return m_paint ? m_paint.get() : m_target; }
    bool offScreen() const { return m_paint != nullptr; }

private:
    QPainter* m_target;
    QRect m_rect;
    QImage m_buffer;
    std::unique_ptr<QPainter> m_paint;
};

} // namespace vx

class OwnerDrawMenu {
public:
    // One record per menu item; it is the item's data while the item is
    // owner-drawn.
    struct ItemRecord {
        QString text;
        int imageIndex = -1;   // within the record's own picture: -1 none, 0 set
        int iconMarker = -1;   // -1 no icon, 0 the item has an icon
        unsigned flags = 0;    // MF_ bits
        unsigned command = 0;  // command of a plain item
        QMenu* subMenu = nullptr; // popup of a popup item
        int syncMark = 0;      // matched mark of RebuildItemRecords
        QPixmap image;         // the record's own icon, icon-sized
    };

    // What DrawItem paints: the item's rectangle on the popup, its state
    // (ODS_ bits), record and the colours of the popup.
    struct DrawItemInfo {
        QPainter* painter = nullptr;
        QRect rcItem;
        unsigned itemState = 0;
        ItemRecord* record = nullptr;
        const QPalette* palette = nullptr;
        bool hasSubMenu = false;
    };
    struct MeasureItemInfo {
        const ItemRecord* record = nullptr;
        int itemWidth = 0;
        int itemHeight = 0;
    };

    OwnerDrawMenu();
    virtual ~OwnerDrawMenu();
    OwnerDrawMenu(const OwnerDrawMenu&) = delete;
    OwnerDrawMenu& operator=(const OwnerDrawMenu&) = delete;

    // Owner drawing.
    virtual void DrawItem(DrawItemInfo& di);
    virtual void MeasureItem(MeasureItemInfo& mi);

    // Builds the menu from a registered table; false when there is none.
    virtual bool LoadMenu(int resourceId);
    virtual bool LoadMenu(const QString& resourceName);
    bool LoadMenuIndirect(const vx::MenuTable& table);
    virtual void DestroyMenu();

    // The popup at a position as the object created for it, or null.
    OwnerDrawMenu* GetSubMenu(int position) const;

    // Sets text (unless null) and icon (image index into images; none when
    // images is null or the index is outside it) of every item with the
    // command in this menu and its sub-menus. False when no item has it.
    bool ModifyItem(const QString* text, unsigned command, const QList<QPixmap>* images, int index);
    // The same with one picture (null: no icon).
    bool ModifyItem(unsigned command, const QString* text, const QPixmap* picture);
    // By position (MF_BYPOSITION) in this menu, or the first item with the
    // command in the menu tree.
    bool SetItemText(unsigned commandOrPosition, const QString& text, unsigned flags);

    // Whether a menu handle is a popup of an owner-drawn menu.
    static bool IsOwnedPopup(const QMenu* menu);
    // A text shown as it is (a language text): its ampersands doubled, so
    // none is taken as a mnemonic.
    static QString LiteralText(const QString& text);
    // Brings the items of a popup added since last time into the
    // owner-drawn form; runs before every popup opens.
    static void RefreshPopup(QMenu* menu);
    // The player's names for the same two.
    static int IsRegistered(const QMenu* menu) { return IsOwnedPopup(menu) ? 1 : 0; }
    static void PrepareForPopup(QMenu* menu) { RefreshPopup(menu); }

    // Process-wide drawing mode (1 = the flat look) for both colour schemes.
    static void SetDrawMode(int mode);
    static int DrawMode(bool themed);

    // The menu font and metrics items are measured and drawn with.
    static QFont MenuFont();
    static int MenuBarHeight(); // SM_CYMENU

    // The plain menu operations on this menu. Items are addressed by command
    // (searched in the sub-menus too) or with MF_BYPOSITION by position.
    QMenu* GetSafeHmenu() const { return m_menu; }
    bool CreatePopupMenu();
    bool CreateMenu();
    int GetMenuItemCount() const;
    unsigned GetMenuItemID(int position) const;        // 0 separator, ~0u popup or none
    unsigned GetMenuState(unsigned item, unsigned flags) const; // ~0u when none
    QString GetMenuString(unsigned item, unsigned flags) const;
    unsigned CheckMenuItem(unsigned item, unsigned check);  // previous state or ~0u
    unsigned EnableMenuItem(unsigned item, unsigned enable); // previous state or ~0u
    bool AppendMenu(unsigned flags, unsigned command, const QString& text);
    bool AppendMenu(unsigned flags, QMenu& popup, const QString& text);
    bool RemoveMenu(unsigned item, unsigned flags);
    // Shows the menu at a screen point until it closes; the chosen command,
    // 0 when none was chosen.
    unsigned TrackPopupMenu(const QPoint& screenPos);

    const std::vector<std::unique_ptr<ItemRecord>>& Records() const { return m_records; }
    int IconWidth() const { return m_iconWidth; }
    int IconHeight() const { return m_iconHeight; }

    // The record an item of a popup is drawn with, or null.
    static ItemRecord* RecordOf(const QAction* action);
    static unsigned ItemFlags(const QAction* action);
    static unsigned ItemCommand(const QAction* action);
    static OwnerDrawMenu* FromHandle(const QMenu* menu);

private:
    bool AppendOwnerItem(unsigned flags, unsigned command, OwnerDrawMenu* popup, const QString& text);
    bool LoadLevel(const vx::MenuTable& table, size_t& i, int depth);
    void AlignAccelerators();
    void RebuildItemRecords();
    ItemRecord* TakeRecordFor(QAction* action);
    void ApplyRecord(QAction* action, ItemRecord* rec, unsigned flags);
    static QAction* FindItem(QMenu* menu, unsigned item, unsigned flags, QMenu** owner = nullptr);
    void DrawXP(DrawItemInfo& di);
    void DrawClassic(DrawItemInfo& di);

    std::vector<std::unique_ptr<ItemRecord>> m_records;
    std::vector<std::unique_ptr<OwnerDrawMenu>> m_subMenus;
    int m_iconWidth = 16;
    int m_iconHeight = 15;
    QMenu* m_menu = nullptr;
    bool m_popup = false;
};
