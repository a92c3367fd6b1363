/*
 * Draws popup menus from item records and keeps those records in step with a QMenu's actions. A
 * menu is built from a table of entries or by appending; each action carries its flags, command
 * and record address as dynamic properties. When a registered popup is about to show, its records
 * are rebuilt from its actions. A shared proxy style then sizes and paints each item by finding
 * the popup's OwnerDrawMenu in a process-wide registry and handing it the record. Painting takes a
 * flat or a classic look, depending on palette, device and draw mode.
 */
#include "controls/owner_draw_menu.h"

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPaintDevice>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QSet>
#include <QStyleOptionMenuItem>
#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "controls/bitmap_resource.h"
#include "platform/text.h"

namespace vx {
namespace {

// Menu tables keyed by module and by number or name. std::map keeps its nodes in place, so a
// pointer handed out by FindMenuResource stays valid while more tables are registered.
struct MenuResources {
    std::map<std::pair<std::string, int>, MenuTable> byId;
    std::map<std::pair<std::string, QString>, MenuTable> byName;
};

// A function-local static is built on first use, so tables can be registered during static
// initialisation of another unit, whatever order those run in.
MenuResources& resources() {
    static MenuResources r;
    return r;
}

} // namespace

// Registering the same module and id again replaces the contents of the stored table, and pointers
// found earlier then see the new entries.
void RegisterMenuResource(const std::string& module, int id, MenuTable table) {
    resources().byId[{module, id}] = std::move(table);
}

void RegisterMenuResource(const std::string& module, const QString& name, MenuTable table) {
    resources().byName[{module, name}] = std::move(table);
}

// The module half of the key is read at the time of the call, so the same id can give a different
// table after the current module changes. Null means that module has no such table.
const MenuTable* FindMenuResource(int id) {
    auto& m = resources().byId;
    auto it = m.find({bitmapResourceModule(), id});
    return it == m.end() ? nullptr : &it->second;
}

const MenuTable* FindMenuResource(const QString& name) {
    auto& m = resources().byName;
    auto it = m.find({bitmapResourceModule(), name});
    return it == m.end() ? nullptr : &it->second;
}

// Sets up an off-screen buffer of the rectangle's size. Without a target device, on a printer or
// for an empty rectangle no buffer is made, and the destructor then copies nothing.
MemoryDC::MemoryDC(QPainter* target, const QRect& rect) : m_target(target), m_rect(rect) {
    QPaintDevice* dev = target ? target->device() : nullptr;
    if (!dev || dev->devType() == QInternal::Printer || rect.isEmpty())
        return;
    m_buffer = QImage(rect.size(), QImage::Format_ARGB32_Premultiplied);
    m_buffer.fill(Qt::transparent);
    m_paint = std::make_unique<QPainter>(&m_buffer);
    m_paint->setFont(target->font());
    // Shifts the origin so that callers keep using target coordinates: for a rectangle at (40,
    // 60), drawing at (40, 60) lands on buffer pixel (0, 0).
    m_paint->translate(-rect.topLeft());
}

// Copies the buffer to the target, so the target painter must still be active when this object
// goes out of scope.
MemoryDC::~MemoryDC() {
    if (!m_paint)
        return;
    // The buffer's painter has to finish before the image is drawn elsewhere and before the image
    // is destroyed.
    m_paint->end();
    m_paint.reset();
    m_target->drawImage(m_rect.topLeft(), m_buffer);
}

} // namespace vx

using namespace vx;

namespace {

// Names of the dynamic properties on each QAction. They tie an action to its flags, its command
// and the address of its record, so the style can work from the action alone.
const char* const kFlags = "vxMenuFlags";
const char* const kCommand = "vxMenuCommand";
const char* const kRecord = "vxMenuRecord";

// The bits that describe an item's current state, as opposed to its kind. RebuildItemRecords
// carries these over from the action.
constexpr unsigned kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_USECHECKBITMAPS;
// Bounds the recursion through nested popups, both when loading a table and when searching a menu.
constexpr int kMaxMenuDepth = 32;
// NT family, major version above 3: the new shell.
constexpr int kShellGeneration = 3;
// True for generation 3, so the column and the classic background take the button colour, and
// icons in the classic look get raised or sunken edges.
constexpr bool kNewShell = kShellGeneration == 1 || kShellGeneration == 3;

// Shared by all menus of the process. The pointers are not owned here: DestroyMenu takes a menu
// out of both containers before deleting it, so a lookup does not return a menu destroyed that
// way.
struct Registry {
    QHash<const QMenu*, OwnerDrawMenu*> objects; // every handle of ours
    QSet<const QMenu*> popups;                   // popups created by any menu
    // A mode of 1 selects the flat look. By default, schemes whose button and menu colours differ
    // are drawn flat and the others classic.
    int modeThemed = 1;
    int modeUnthemed = 0;
};

Registry& reg() {
    static Registry r;
    return r;
}

// Builds a rectangle from edges where right and bottom are exclusive: ltrb(2, 3, 12, 8) is 10 wide
// and 5 high. QRect::right() would give 11 here, which is why the drawing code computes the right
// edge as left plus width.
QRect ltrb(int l, int t, int r, int b) { return QRect(l, t, r - l, b - t); }

void fill(QPainter* p, const QRect& r, const QColor& c) {
    if (!r.isEmpty())
        p->fillRect(r, c);
}

// A one-pixel frame inside the rectangle.
void frame(QPainter* p, const QRect& r, const QColor& c) {
    if (r.isEmpty())
        return;
    p->fillRect(QRect(r.left(), r.top(), r.width(), 1), c);
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), c);
    p->fillRect(QRect(r.left(), r.top(), 1, r.height()), c);
    p->fillRect(QRect(r.right(), r.top(), 1, r.height()), c);
}

// The bottom and right strokes are drawn last and so own the top-right and bottom-left corner
// pixels. Swapping the two colours turns a raised edge into a sunken one.
void edge3d(QPainter* p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
    if (r.isEmpty())
        return;
    p->fillRect(QRect(r.left(), r.top(), r.width(), 1), topLeft);
    p->fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    p->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
    p->fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
}

// Moves each channel the fraction f of its way to 255, truncating: with f = 0.35 a channel of 100
// becomes 100 + 54 = 154, and 255 stays 255. Alpha is not carried over.
QColor lighten(const QColor& c, double f) {
    auto ch = [f](int v) { return v + static_cast<int>(f * (255 - v)); };
    return QColor(ch(c.red()), ch(c.green()), ch(c.blue()));
}

// The system colours of a palette.
struct SysColors {
    // Taken from the Active group, so a popup looks the same in an inactive window; the gray text
    // alone comes from the Disabled group.
    QColor menu, btnFace, highlight, highlightText, menuText, grayText, btnHighlight, btnShadow, light3d;
    explicit SysColors(const QPalette& pal)
        : menu(pal.color(QPalette::Active, QPalette::Window)),
          btnFace(pal.color(QPalette::Active, QPalette::Button)),
          highlight(pal.color(QPalette::Active, QPalette::Highlight)),
          highlightText(pal.color(QPalette::Active, QPalette::HighlightedText)),
          menuText(pal.color(QPalette::Active, QPalette::WindowText)),
          grayText(pal.color(QPalette::Disabled, QPalette::WindowText)),
          btnHighlight(pal.color(QPalette::Active, QPalette::Light)),
          btnShadow(pal.color(QPalette::Active, QPalette::Dark)),
          light3d(pal.color(QPalette::Active, QPalette::Midlight)) {}
    QColor column() const { return kNewShell ? btnFace : menu; }
    // A scheme counts as themed when the icon column's colour differs from the menu colour. This
    // is decided by the palette alone, not by the running style.
    bool themed() const { return column() != menu; }
};

// Depths of 1 to 8 bits count as palette devices, which flatLook sends to the classic look
// whatever the draw mode.
bool paletteDevice(const QPaintDevice* dev) { return dev && dev->depth() > 0 && dev->depth() <= 8; }

// The flat look unless the device has a palette or the mode of the colour
// scheme says otherwise.
bool flatLook(const SysColors& sc, const QPaintDevice* dev) {
    if (paletteDevice(dev))
        return false;
    return OwnerDrawMenu::DrawMode(sc.themed()) == 1;
}

// The background the popup's own areas (frame gap, empty space) show.
QColor menuBackground(const SysColors& sc, bool flat) {
    if (flat)
        return sc.themed() ? sc.menu : QColor(Qt::white);
    return kNewShell ? sc.btnFace : sc.menu;
}

// Seven vertical strokes of three pixels.
void drawTick(QPainter* p, int x, int y, const QColor& c) {
    // Top of each stroke, from left to right: the tick falls from 2 to 4, then climbs to 0. With
    // strokes three high it fills a box of 7 by 7 pixels.
    static const int start[7] = {2, 3, 4, 3, 2, 1, 0};
    for (int k = 0; k < 7; ++k)
        p->fillRect(QRect(x + k, y + start[k], 1, 3), c);
}

void drawDot(QPainter* p, int x, int y, const QColor& c) {
    p->save();
    // At six pixels across, smoothing would blur the dot's rim into the box behind it.
    p->setRenderHint(QPainter::Antialiasing, false);
    p->setPen(Qt::NoPen);
    p->setBrush(c);
    p->drawEllipse(QRect(x, y, 6, 6));
    p->restore();
}

// Four strokes of 7, 5, 3 and 1 pixels, each one row lower at the top, form a triangle pointing
// right. It starts 10 pixels from the item's right edge and is centred on its height.
void drawSubMenuArrow(QPainter* p, const QRect& r, const QColor& c) {
    const int x = r.left() + r.width() - 10;
    const int cy = r.top() + r.height() / 2;
    for (int k = 0; k < 4; ++k)
        p->fillRect(QRect(x + k, cy - 3 + k, 1, 7 - 2 * k), c);
}

// The icon as a disabled picture: its shape, taken from a copy on the menu
// colour, in the highlight colour one pixel right and down and in the shadow
// colour in place, on the column colour.
void drawEmbossed(QPainter* p, const QPoint& at, const QPixmap& icon, int iw, int ih, const SysColors& sc,
                  const QColor& back) {
    QImage src(iw, ih, QImage::Format_RGB32);
    src.fill(sc.menu);
    {
        QPainter q(&src);
        q.drawPixmap(0, 0, icon);
    }
    // The alpha byte is forced to opaque on both sides of the comparison below, so that only the
    // colour decides. Icon pixels that have exactly the menu colour therefore count as background.
    const QRgb bg = sc.menu.rgb() | 0xFF000000u;
    auto shape = [&](const QColor& c) {
        QImage m(iw, ih, QImage::Format_ARGB32);
        m.fill(Qt::transparent);
        for (int y = 0; y < ih; ++y)
            for (int x = 0; x < iw; ++x)
                if ((src.pixel(x, y) | 0xFF000000u) != bg)
                    m.setPixel(x, y, c.rgb() | 0xFF000000u);
        return m;
    };
    p->fillRect(QRect(at, QSize(iw, ih)), back);
    // The highlight copy goes down first, so the shadow copy covers it and leaves just a light rim
    // at the lower right.
    p->drawImage(at + QPoint(1, 1), shape(sc.btnHighlight));
    p->drawImage(at, shape(sc.btnShadow));
}

// The popup widget: remembers which item the style is asked about.
class OwnerDrawPopup : public QMenu {
public:
    OwnerDrawPopup();
    const QAction* styledAction() const { return m_styled; }

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override {
        QMenu::initStyleOption(option, action);
        // The style option has no link to its action, so the popup notes it here. The style's size
        // and draw calls for a menu item read it back and rely on it being the item whose option
        // was filled last.
        m_styled = action;
    }

private:
    mutable const QAction* m_styled = nullptr;
};

class OwnerDrawStyle : public QProxyStyle {
public:
    // QWidget::setStyle does not take ownership, so the application object is made the owner of
    // the one style that the popups share.
    OwnerDrawStyle() { setParent(qApp); }

    static OwnerDrawStyle* instance() {
        // The QPointer turns null when the application deletes the style, so a later call makes a
        // new one instead of returning a dangling pointer.
        static QPointer<OwnerDrawStyle> s;
        if (!s)
            s = new OwnerDrawStyle;
        return s;
    }

    int pixelMetric(PixelMetric m, const QStyleOption* opt, const QWidget* w) const override {
        // The narrow margins apply to our popups alone; other widgets, and a null widget, fail the
        // cast and get the base style's values.
        if (dynamic_cast<const OwnerDrawPopup*>(w)) {
            switch (m) {
            case PM_MenuPanelWidth: return 1;
            case PM_MenuHMargin: return 1;
            case PM_MenuVMargin: return 2;
            case PM_MenuDesktopFrameWidth: return 0;
            default: break;
            }
        }
        return QProxyStyle::pixelMetric(m, opt, w);
    }

    int styleHint(StyleHint h, const QStyleOption* opt, const QWidget* w, QStyleHintReturn* ret) const override {
        // Lets the pointer or keys rest on a disabled item. DrawClassic shows that selection,
        // DrawXP does not.
        if (h == SH_Menu_AllowActiveAndDisabled && dynamic_cast<const OwnerDrawPopup*>(w))
            return 1;
        return QProxyStyle::styleHint(h, opt, w, ret);
    }

    QSize sizeFromContents(ContentsType ct, const QStyleOption* opt, const QSize& sz,
                           const QWidget* w) const override {
        auto* popup = dynamic_cast<const OwnerDrawPopup*>(w);
        if (popup && ct == CT_Menu)
            return sz;
        if (popup && ct == CT_MenuItem) {
            const QAction* a = popup->styledAction();
            OwnerDrawMenu* owner = OwnerDrawMenu::FromHandle(popup);
            OwnerDrawMenu::ItemRecord* rec = a ? OwnerDrawMenu::RecordOf(a) : nullptr;
            // Items without a record or without MF_OWNERDRAW fall through to the base style, as
            // plain items do before RebuildItemRecords has run.
            if (owner && rec && (OwnerDrawMenu::ItemFlags(a) & MF_OWNERDRAW)) {
                OwnerDrawMenu::MeasureItemInfo mi;
                mi.record = rec;
                owner->MeasureItem(mi);
                int width = mi.itemWidth;
                // The menu adds the widest accelerator column by itself.
                const int tab = rec->text.indexOf(u'\t');
                if (tab >= 0)
                    width -= QFontMetrics(popup->font()).horizontalAdvance(rec->text.mid(tab + 1));
                // A separator is measured with width 0 and is reported as 1, so the size is never
                // empty.
                return QSize(std::max(1, width), std::max(1, mi.itemHeight));
            }
        }
        return QProxyStyle::sizeFromContents(ct, opt, sz, w);
    }

    void drawPrimitive(PrimitiveElement pe, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
        if (dynamic_cast<const OwnerDrawPopup*>(w) && (pe == PE_PanelMenu || pe == PE_FrameMenu)) {
            SysColors sc(opt->palette);
            const bool flat = flatLook(sc, p->device());
            // The panel is the filled background and the frame its one-pixel border, matching the
            // panel width of 1 given by pixelMetric.
            if (pe == PE_PanelMenu)
                p->fillRect(opt->rect, menuBackground(sc, flat));
            else if (flat)
                frame(p, opt->rect, sc.btnShadow);
            else
                edge3d(p, opt->rect, sc.btnHighlight, sc.btnShadow);
            return;
        }
        QProxyStyle::drawPrimitive(pe, opt, p, w);
    }

    void drawControl(ControlElement ce, const QStyleOption* opt, QPainter* p, const QWidget* w) const override {
        auto* popup = dynamic_cast<const OwnerDrawPopup*>(w);
        if (popup && ce == CE_MenuEmptyArea) {
            SysColors sc(opt->palette);
            p->fillRect(opt->rect, menuBackground(sc, flatLook(sc, p->device())));
            return;
        }
        if (popup && ce == CE_MenuItem) {
            const QAction* a = popup->styledAction();
            OwnerDrawMenu* owner = OwnerDrawMenu::FromHandle(popup);
            OwnerDrawMenu::ItemRecord* rec = a ? OwnerDrawMenu::RecordOf(a) : nullptr;
            if (owner && rec && (OwnerDrawMenu::ItemFlags(a) & MF_OWNERDRAW)) {
                // State bits come from the action and not from the record, so a check or enable
                // made since the last rebuild is drawn at once.
                const unsigned fl = OwnerDrawMenu::ItemFlags(a);
                OwnerDrawMenu::DrawItemInfo di;
                di.painter = p;
                di.rcItem = opt->rect;
                di.record = rec;
                di.palette = &opt->palette;
                di.hasSubMenu = a->menu() != nullptr;
                if (opt->state & State_Selected)
                    di.itemState |= ODS_SELECTED;
                if (fl & MF_GRAYED)
                    di.itemState |= ODS_GRAYED;
                if ((fl & MF_DISABLED) || !(opt->state & State_Enabled))
                    di.itemState |= ODS_DISABLED;
                if (fl & MF_CHECKED)
                    di.itemState |= ODS_CHECKED;
                // The drawing code changes font and pen on QMenu's own painter, which goes on to
                // paint the next items.
                p->save();
                owner->DrawItem(di);
                p->restore();
                return;
            }
        }
        QProxyStyle::drawControl(ce, opt, p, w);
    }
};

// Defined down here because it needs the complete OwnerDrawStyle, which in turn needs the popup
// class.
OwnerDrawPopup::OwnerDrawPopup() {
    setStyle(OwnerDrawStyle::instance());
    setFont(OwnerDrawMenu::MenuFont());
}

// Keeps the flags and Qt's enabled state together. Changing MF_GRAYED or MF_DISABLED on an action
// by another route would leave an item that looks gray but can be chosen, or the reverse.
void setItemFlags(QAction* a, unsigned flags) {
    a->setProperty(kFlags, flags);
    a->setEnabled(!(flags & (MF_GRAYED | MF_DISABLED)));
}

void repaintMenuOf(QAction* a) {
    for (QObject* o : a->associatedObjects())
        if (auto* m = qobject_cast<QMenu*>(o))
            m->update();
}

} // namespace

OwnerDrawMenu::OwnerDrawMenu() = default;

OwnerDrawMenu::~OwnerDrawMenu() { DestroyMenu(); }

// The font for both measuring and drawing. Widths from MeasureItem and AlignAccelerators hold only
// while the popup and drawItemText use this same font.
QFont OwnerDrawMenu::MenuFont() {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(11);
    return f;
}

int OwnerDrawMenu::MenuBarHeight() { return 19; }

// Sets one mode for both kinds of colour scheme, so the default difference between them is gone
// afterwards.
void OwnerDrawMenu::SetDrawMode(int mode) {
    reg().modeThemed = mode;
    reg().modeUnthemed = mode;
}

int OwnerDrawMenu::DrawMode(bool themed) { return themed ? reg().modeThemed : reg().modeUnthemed; }

// Doubles each ampersand so that it shows as a character and does not mark a mnemonic: "R&D"
// becomes "R&&D".
QString OwnerDrawMenu::LiteralText(const QString& text) {
    QString out = text;
    return out.replace(u'&', QStringLiteral("&&"));
}

bool OwnerDrawMenu::IsOwnedPopup(const QMenu* menu) { return menu && reg().popups.contains(menu); }

// Runs from aboutToShow. Menus that were not attached through AppendOwnerItem are not in the popup
// set and are left alone.
void OwnerDrawMenu::RefreshPopup(QMenu* menu) {
    if (!IsOwnedPopup(menu))
        return;
    if (OwnerDrawMenu* m = FromHandle(menu))
        m->RebuildItemRecords();
}

OwnerDrawMenu* OwnerDrawMenu::FromHandle(const QMenu* menu) { return menu ? reg().objects.value(menu) : nullptr; }

OwnerDrawMenu::ItemRecord* OwnerDrawMenu::RecordOf(const QAction* action) {
    if (!action)
        return nullptr;
    // An action without the property yields 0 and so a null pointer. The address is a plain
    // pointer into the owner's m_records and does not keep the record alive.
    return reinterpret_cast<ItemRecord*>(action->property(kRecord).value<quintptr>());
}

unsigned OwnerDrawMenu::ItemFlags(const QAction* action) {
    return action ? action->property(kFlags).toUInt() : 0;
}

unsigned OwnerDrawMenu::ItemCommand(const QAction* action) {
    return action ? action->property(kCommand).toUInt() : 0;
}

// Fails if this object already has a menu; DestroyMenu must come first.
bool OwnerDrawMenu::CreatePopupMenu() {
    if (m_menu)
        return false;
    auto* popup = new OwnerDrawPopup;
    m_menu = popup;
    m_popup = true;
    reg().objects.insert(m_menu, this);
    // The popup is also the connection's context, so the connection ends with it. The handler
    // captures the popup and finds its object through the registry, not through a stored this.
    QObject::connect(popup, &QMenu::aboutToShow, popup, [popup] { OwnerDrawMenu::RefreshPopup(popup); });
    return true;
}

bool OwnerDrawMenu::CreateMenu() {
    if (m_menu)
        return false;
    m_menu = new QMenu;
    m_popup = false;
    reg().objects.insert(m_menu, this);
    return true;
}

// Releases the menu and the popups it owns, and may be called again without effect. The sub-menu
// objects go first, each deleting its own QMenu, which also takes that popup's action out of this
// menu.
void OwnerDrawMenu::DestroyMenu() {
    if (!m_menu)
        return;
    reg().popups.remove(m_menu);
    for (auto& sub : m_subMenus)
        if (sub->m_menu)
            reg().popups.remove(sub->m_menu);
    m_subMenus.clear();
    m_records.clear();
    reg().objects.remove(m_menu);
    delete m_menu;
    m_menu = nullptr;
}

bool OwnerDrawMenu::LoadMenu(int resourceId) {
    const MenuTable* t = FindMenuResource(resourceId);
    return t && LoadMenuIndirect(*t);
}

bool OwnerDrawMenu::LoadMenu(const QString& resourceName) {
    const MenuTable* t = FindMenuResource(resourceName);
    return t && LoadMenuIndirect(*t);
}

// An existing menu is dropped first, even if the table turns out to be empty; in that case the
// object is left without a menu.
bool OwnerDrawMenu::LoadMenuIndirect(const MenuTable& table) {
    DestroyMenu();
    if (table.empty())
        return false;
    CreateMenu();
    size_t i = 0;
    LoadLevel(table, i, 0);
    // The loaded menu itself is an ordinary menu; only its popups are ours.
    for (QAction* a : m_menu->actions()) {
        setItemFlags(a, ItemFlags(a) & ~MF_OWNERDRAW);
        a->setProperty(kRecord, QVariant());
    }
    return true;
}

// Reads the entries of one level into this menu; true after its MF_END. A
// table that ends before every level is closed counts as closed there.
bool OwnerDrawMenu::LoadLevel(const MenuTable& table, size_t& i, int depth) {
    while (i < table.size()) {
        const MenuEntry& e = table[i++];
        // Noted now but acted on after the entry is added, since the marked entry still belongs to
        // this level and may itself be a popup whose contents follow.
        const bool end = e.flags & MF_END;
        const unsigned flags = e.flags & ~MF_END;
        const QString text = vx::text::toQt(e.text ? e.text : "");
        if (flags & MF_POPUP) {
            auto sub = std::make_unique<OwnerDrawMenu>();
            sub->CreatePopupMenu();
            OwnerDrawMenu* raw = sub.get();
            m_subMenus.push_back(std::move(sub));
            AppendOwnerItem(flags, 0, raw, text);
            if (depth < kMaxMenuDepth)
                raw->LoadLevel(table, i, depth + 1);
            // Has to wait until the popup's entries are loaded, because the padding depends on its
            // widest label.
            raw->AlignAccelerators();
        } else {
            AppendOwnerItem(flags, e.id, nullptr, text);
        }
        if (end)
            return true;
    }
    return true;
}

// Adds an action together with its record. Command 0 makes a separator, so 0 can never be the
// command of a selectable item.
bool OwnerDrawMenu::AppendOwnerItem(unsigned flags, unsigned command, OwnerDrawMenu* popup, const QString& text) {
    if (!m_menu)
        return false;
    auto rec = std::make_unique<ItemRecord>();
    rec->text = text;
    QAction* a = nullptr;
    if (popup) {
        flags |= MF_POPUP;
        a = m_menu->addMenu(popup->m_menu);
        rec->subMenu = popup->m_menu;
        // Marks the popup as one of ours, which is what makes RefreshPopup rebuild its records
        // each time it is about to show.
        reg().popups.insert(popup->m_menu);
    } else if (command == 0 || (flags & MF_SEPARATOR)) {
        flags |= MF_SEPARATOR;
        a = m_menu->addSeparator();
    } else {
        a = new QAction(text, m_menu);
        m_menu->addAction(a);
        a->setProperty(kCommand, command);
        rec->command = command;
    }
    flags |= MF_OWNERDRAW;
    rec->flags = flags;
    ApplyRecord(a, rec.get(), flags);
    // Moving the unique_ptr into the list leaves the record at the same address, so the pointer
    // already stored on the action stays good.
    m_records.push_back(std::move(rec));
    return true;
}

// Writes flags, record address and text to the action. The popup and separator bits are taken from
// the action itself, so callers need not pass them; the record's own flags are not touched.
void OwnerDrawMenu::ApplyRecord(QAction* a, ItemRecord* rec, unsigned flags) {
    if (a->menu())
        flags |= MF_POPUP;
    if (a->isSeparator())
        flags |= MF_SEPARATOR;
    setItemFlags(a, flags);
    a->setProperty(kRecord, QVariant::fromValue(reinterpret_cast<quintptr>(rec)));
    if (rec && !a->isSeparator())
        a->setText(rec->text);
    repaintMenuOf(a);
}

// Pads the labels in front of each tab with blanks to a common width. With blanks of 3 pixels and
// labels of 40 and 61, the target is 64: the first gets eight blanks, the second one. Labels
// without a tab count towards the target but are not padded.
void OwnerDrawMenu::AlignAccelerators() {
    if (!m_menu)
        return;
    const QFontMetrics fm(MenuFont());
    const QString blank(QLatin1Char(' '));
    int widest = 0;
    for (auto& r : m_records)
        widest = std::max(widest, fm.horizontalAdvance(r->text.section(u'\t', 0, 0) + blank));
    for (auto& r : m_records) {
        const int tab = r->text.indexOf(u'\t');
        if (tab < 0)
            continue;
        QString left = r->text.left(tab);
        // The limit on n ends the loop even if a blank adds no width in the font.
        for (int n = 0; n < 1024 && fm.horizontalAdvance(left) < widest; ++n)
            left += blank;
        r->text = left + r->text.mid(tab);
    }
    for (QAction* a : m_menu->actions())
        if (ItemRecord* r = RecordOf(a); r && !a->isSeparator())
            a->setText(r->text);
}

OwnerDrawMenu* OwnerDrawMenu::GetSubMenu(int position) const {
    if (!m_menu || position < 0 || position >= m_menu->actions().size())
        return nullptr;
    QMenu* sub = m_menu->actions().at(position)->menu();
    if (!sub)
        return nullptr;
    // Looks among the popups this object owns, so a popup attached with AppendMenu gives null
    // although the action has a menu.
    for (auto& s : m_subMenus)
        if (s->m_menu == sub)
            return s.get();
    return nullptr;
}

// Changes each item with this command in the whole menu tree, not just the first. A null text
// keeps the old text, whereas a missing or null image removes the old icon.
bool OwnerDrawMenu::ModifyItem(const QString* text, unsigned command, const QList<QPixmap>* images, int index) {
    if (!m_menu || command == 0)
        return false;
    QPixmap icon;
    if (images && index >= 0 && index < images->size() && !images->at(index).isNull()) {
        icon = images->at(index);
        if (icon.size() != QSize(m_iconWidth, m_iconHeight))
            icon = icon.scaled(m_iconWidth, m_iconHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    bool found = false;
    QSet<const QMenu*> seen;
    std::function<void(QMenu*, int)> walk = [&](QMenu* menu, int depth) {
        // A menu can be reached through more than one action; the set keeps it from being walked
        // twice and, with the depth limit, stops a cycle.
        if (!menu || depth > kMaxMenuDepth || seen.contains(menu))
            return;
        seen.insert(menu);
        for (QAction* a : menu->actions()) {
            if (a->menu()) {
                walk(a->menu(), depth + 1);
                continue;
            }
            if (a->isSeparator() || ItemCommand(a) != command)
                continue;
            OwnerDrawMenu* owner = FromHandle(menu);
            if (!owner)
                owner = this;
            ItemRecord* r = RecordOf(a);
            // Items added with AppendMenu have no record before the popup is first prepared, so
            // one is made here, stored with the object that owns the menu and filled from the
            // action.
            if (!r) {
                auto fresh = std::make_unique<ItemRecord>();
                fresh->text = a->text();
                fresh->command = command;
                fresh->flags = ItemFlags(a);
                r = fresh.get();
                owner->m_records.push_back(std::move(fresh));
            }
            if (text)
                r->text = *text;
            if (!icon.isNull()) {
                r->imageIndex = 0;
                // The drawing code takes a marker of 0 together with a non-null pixmap as "has an
                // icon"; -1 switches it off.
                r->iconMarker = 0;
                r->image = icon;
            } else {
                r->imageIndex = -1;
                r->iconMarker = -1;
                r->image = QPixmap();
            }
            r->flags = (r->flags | MF_OWNERDRAW) & ~MF_BYPOSITION;
            ApplyRecord(a, r, r->flags);
            found = true;
        }
    };
    walk(m_menu, 0);
    return found;
}

bool OwnerDrawMenu::ModifyItem(unsigned command, const QString* text, const QPixmap* picture) {
    if (!picture)
        return ModifyItem(text, command, nullptr, 0);
    const QList<QPixmap> one{*picture};
    return ModifyItem(text, command, &one, 0);
}

bool OwnerDrawMenu::SetItemText(unsigned item, const QString& text, unsigned flags) {
    if (!m_menu)
        return false;
    // A position here indexes the records, not the actions. RebuildItemRecords puts the two in the
    // same order.
    if (flags & MF_BYPOSITION) {
        if (item >= m_records.size())
            return false;
        ItemRecord* r = m_records[item].get();
        r->text = text;
        for (QAction* a : m_menu->actions())
            if (RecordOf(a) == r && !a->isSeparator())
                a->setText(text);
        return true;
    }
    const QList<QAction*> actions = m_menu->actions();
    for (int pos = 0; pos < actions.size(); ++pos) {
        QAction* a = actions[pos];
        if (a->menu()) {
            // Popups are searched in place, depth first, so the first match in display order wins
            // and ends the search.
            OwnerDrawMenu* sub = FromHandle(a->menu());
            if (sub && sub != this && sub->SetItemText(item, text, flags))
                return true;
        } else if (!a->isSeparator() && ItemCommand(a) == item) {
            // The record of the item at this position.
            ItemRecord* r = RecordOf(a);
            if (!r)
                return false;
            for (size_t k = 0; k < m_records.size(); ++k)
                if (m_records[k].get() == r)
                    return SetItemText(static_cast<unsigned>(k), text, MF_BYPOSITION);
            return false;
        }
    }
    return false;
}

// Brings the records in line with the actions, which may have been added, removed or reworded
// since. Existing records are reused because they hold the icon, which the action does not;
// records no action claims are freed when the list is replaced.
void OwnerDrawMenu::RebuildItemRecords() {
    if (!m_menu)
        return;
    for (auto& r : m_records)
        r->syncMark = 0;
    // Hands over the first unclaimed record that fits. Moving it out leaves a null entry behind,
    // hence the null test, and lets two items with the same command claim two records in order.
    auto take = [this](auto pred) -> std::unique_ptr<ItemRecord> {
        for (auto& r : m_records)
            if (r && r->syncMark == 0 && pred(*r))
                return std::move(r);
        return nullptr;
    };
    std::vector<std::unique_ptr<ItemRecord>> fresh;
    for (QAction* a : m_menu->actions()) {
        const unsigned state = ItemFlags(a) & kStateBits;
        std::unique_ptr<ItemRecord> r;
        if (QMenu* sub = a->menu()) {
            r = take([sub](const ItemRecord& x) { return x.subMenu == sub; });
            if (r) {
                if (!a->text().isEmpty())
                    r->text = a->text();
            } else {
                r = std::make_unique<ItemRecord>();
                r->text = a->text();
                r->subMenu = sub;
                r->flags = MF_POPUP | MF_OWNERDRAW | MF_BYPOSITION;
            }
        } else if (a->isSeparator()) {
            r = take([](const ItemRecord& x) { return x.command == 0 && !x.subMenu; });
            if (!r) {
                r = std::make_unique<ItemRecord>();
                r->flags = MF_SEPARATOR | MF_OWNERDRAW | MF_BYPOSITION;
            }
        } else {
            const unsigned cmd = ItemCommand(a);
            r = take([cmd](const ItemRecord& x) {
                return x.command == cmd && !x.subMenu && !(x.flags & MF_SEPARATOR);
            });
            if (r) {
                // CheckMenuItem and EnableMenuItem change the action alone, so the state bits are
                // copied into the record here.
                r->flags = (r->flags & ~kStateBits) | state | MF_OWNERDRAW | MF_BYPOSITION;
                if (!a->text().isEmpty())
                    r->text = a->text();
            } else {
                r = std::make_unique<ItemRecord>();
                r->text = a->text();
                r->command = cmd;
                r->flags = state | MF_OWNERDRAW | MF_BYPOSITION;
            }
        }
        r->syncMark = 1;
        ApplyRecord(a, r.get(), (ItemFlags(a) & kStateBits) | MF_OWNERDRAW);
        fresh.push_back(std::move(r));
    }
    // By now each action points to a record in the new list, so freeing the old leftovers leaves
    // no action with a stale address.
    m_records = std::move(fresh);
}

// Finds an action by position in this menu alone, or by command through nested popups, depth
// first. On success owner receives the menu that directly holds the action, which RemoveMenu needs
// for an item found in a sub-menu.
QAction* OwnerDrawMenu::FindItem(QMenu* menu, unsigned item, unsigned flags, QMenu** owner) {
    if (!menu)
        return nullptr;
    const QList<QAction*> actions = menu->actions();
    if (flags & MF_BYPOSITION) {
        if (item >= static_cast<unsigned>(actions.size()))
            return nullptr;
        if (owner)
            *owner = menu;
        return actions[static_cast<int>(item)];
    }
    std::function<QAction*(QMenu*, int)> find = [&](QMenu* m, int depth) -> QAction* {
        if (depth > kMaxMenuDepth)
            return nullptr;
        for (QAction* a : m->actions()) {
            if (a->menu()) {
                if (QAction* hit = find(a->menu(), depth + 1))
                    return hit;
            } else if (!a->isSeparator() && ItemCommand(a) == item) {
                if (owner)
                    *owner = m;
                return a;
            }
        }
        return nullptr;
    };
    // Command 0 is what separators and items without a command report, so it is refused as a
    // search key.
    return item == 0 ? nullptr : find(menu, 0);
}

int OwnerDrawMenu::GetMenuItemCount() const { return m_menu ? static_cast<int>(m_menu->actions().size()) : -1; }

// Gives ~0 for a bad position or a popup and 0 for a separator, so a caller must test for both
// before using the result as a command.
unsigned OwnerDrawMenu::GetMenuItemID(int position) const {
    if (!m_menu || position < 0 || position >= m_menu->actions().size())
        return ~0u;
    QAction* a = m_menu->actions().at(position);
    if (a->menu())
        return ~0u;
    return a->isSeparator() ? 0 : ItemCommand(a);
}

unsigned OwnerDrawMenu::GetMenuState(unsigned item, unsigned flags) const {
    QAction* a = FindItem(m_menu, item, flags);
    if (!a)
        return ~0u;
    unsigned f = ItemFlags(a) & (kStateBits | MF_OWNERDRAW | MF_POPUP | MF_SEPARATOR);
    if (a->menu())
        f |= MF_POPUP;
    if (a->isSeparator())
        f |= MF_SEPARATOR;
    return f;
}

// The record's text is preferred; items that have none yet, and the top level of a loaded menu,
// fall back to the action's text.
QString OwnerDrawMenu::GetMenuString(unsigned item, unsigned flags) const {
    QAction* a = FindItem(m_menu, item, flags);
    if (!a || a->isSeparator())
        return {};
    ItemRecord* r = RecordOf(a);
    return r ? r->text : a->text();
}

// Returns the previous check bit, or ~0 if the item is not found. The bit is replaced, not added,
// so passing a value without MF_CHECKED clears the mark.
unsigned OwnerDrawMenu::CheckMenuItem(unsigned item, unsigned check) {
    QAction* a = FindItem(m_menu, item, check & MF_BYPOSITION);
    if (!a)
        return ~0u;
    const unsigned f = ItemFlags(a);
    setItemFlags(a, (f & ~MF_CHECKED) | (check & MF_CHECKED));
    repaintMenuOf(a);
    return f & MF_CHECKED;
}

// Both disabling bits are replaced by those passed, so passing neither enables the item. The
// result is the old pair of bits, or ~0 if there is no such item.
unsigned OwnerDrawMenu::EnableMenuItem(unsigned item, unsigned enable) {
    QAction* a = FindItem(m_menu, item, enable & MF_BYPOSITION);
    if (!a)
        return ~0u;
    const unsigned f = ItemFlags(a);
    setItemFlags(a, (f & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED)));
    repaintMenuOf(a);
    return f & (MF_GRAYED | MF_DISABLED);
}

// Refuses MF_POPUP, since popups go through the overload that takes a menu. As in AppendOwnerItem,
// command 0 gives a separator.
bool OwnerDrawMenu::AppendMenu(unsigned flags, unsigned command, const QString& text) {
    if (!m_menu || (flags & MF_POPUP))
        return false;
    QAction* a;
    if (command == 0 || (flags & MF_SEPARATOR)) {
        a = m_menu->addSeparator();
        flags |= MF_SEPARATOR;
    } else {
        a = new QAction(text, m_menu);
        m_menu->addAction(a);
        a->setProperty(kCommand, command);
    }
    // A plain item until the popup is next prepared.
    setItemFlags(a, flags & ~MF_OWNERDRAW);
    return true;
}

// The popup stays the caller's: it is neither added to m_subMenus nor registered, and
// QMenu::addMenu does not take ownership. A menu cannot be appended to itself.
bool OwnerDrawMenu::AppendMenu(unsigned flags, QMenu& popup, const QString& text) {
    if (!m_menu || &popup == m_menu)
        return false;
    QAction* a = m_menu->addMenu(&popup);
    a->setText(text);
    setItemFlags(a, (flags | MF_POPUP) & ~MF_OWNERDRAW);
    return true;
}

bool OwnerDrawMenu::RemoveMenu(unsigned item, unsigned flags) {
    QMenu* owner = nullptr;
    QAction* a = FindItem(m_menu, item, flags, &owner);
    if (!a || !owner)
        return false;
    // The action of a popup lives on after its removal, while its record may be freed at the next
    // rebuild, so the address is cleared first.
    a->setProperty(kRecord, QVariant());
    owner->removeAction(a);
    // A popup's action belongs to the popup's QMenu and must not be deleted here; plain items and
    // separators are deleted if this menu is their parent.
    if (!a->menu() && a->parent() == owner)
        delete a;
    return true;
}

// Blocks until the menu closes and returns the chosen command, or 0 if it was dismissed.
unsigned OwnerDrawMenu::TrackPopupMenu(const QPoint& screenPos) {
    if (!m_menu)
        return 0;
    QAction* a = m_menu->exec(screenPos);
    return a && !a->menu() ? ItemCommand(a) : 0;
}

// Measures the text with the tab taken out, so padding blanks and accelerator both count. With
// 16-pixel icons the width is text + 33 and the height max(19, 20) = 20; a separator is 19 / 2 = 9
// high.
void OwnerDrawMenu::MeasureItem(MeasureItemInfo& mi) {
    const ItemRecord* r = mi.record;
    if (!r)
        return;
    if (r->flags & MF_SEPARATOR) {
        mi.itemWidth = 0;
        mi.itemHeight = MenuBarHeight() / 2;
        return;
    }
    const QFontMetrics fm(MenuFont());
    QString t = r->text;
    t.remove(u'\t');
    mi.itemWidth = fm.horizontalAdvance(t) + 2 * m_iconWidth + 1;
    mi.itemHeight = std::max(MenuBarHeight(), m_iconHeight + 4);
}

void OwnerDrawMenu::DrawItem(DrawItemInfo& di) {
    if (!di.painter || !di.record || !di.palette)
        return;
    SysColors sc(*di.palette);
    // Tests the same palette and device conditions as the popup's frame and background, so that
    // items and surroundings share one look.
    if (flatLook(sc, di.painter->device()))
        DrawXP(di);
    else
        DrawClassic(di);
}

namespace {

void drawItemText(QPainter* p, const QRect& r, int iconWidth, const QString& text, const QColor& c) {
    const int tab = text.indexOf(u'\t');
    // Whether the mnemonic letter is underlined follows the application's style; in either case
    // the ampersand itself is not shown.
    const int mnemonic = QApplication::style()->styleHint(QStyle::SH_UnderlineShortcut) ? Qt::TextShowMnemonic
                                                                                          : Qt::TextHideMnemonic;
    p->setFont(OwnerDrawMenu::MenuFont());
    p->setPen(c);
    p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | mnemonic, tab < 0 ? text : text.left(tab));
    if (tab >= 0)
        p->drawText(r.adjusted(0, 0, -iconWidth, 0), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine | mnemonic,
                    text.mid(tab + 1));
}

} // namespace

// The flat look: an icon column on the left, a pale body, and a framed bar in a light tint of the
// highlight colour for the selection.
void OwnerDrawMenu::DrawXP(DrawItemInfo& di) {
    const SysColors sc(*di.palette);
    const ItemRecord* rec = di.record;
    const int iw = m_iconWidth, ih = m_iconHeight;
    const bool themed = sc.themed();
    QColor C = sc.column();
    QColor B = sc.menu;
    if (!themed) {
        C = lighten(C, 0.35);
        B = Qt::white;
    }
    const QColor H = sc.highlight;
    // The tint is stronger on themed schemes: a highlight channel of 0 becomes 178 with 0.7 and
    // 216 with 0.85.
    const QColor F = lighten(H, themed ? 0.7 : 0.85);
    const bool grayed = di.itemState & (ODS_GRAYED | ODS_DISABLED);
    // A disabled item never shows the selection in this look.
    const bool selected = (di.itemState & ODS_SELECTED) && !grayed;
    const bool checked = di.itemState & ODS_CHECKED;

    const QRect R = di.rcItem;
    const int L = R.left(), T = R.top(), Rr = R.left() + R.width(), Bt = R.top() + R.height();
    const int h = R.height();

    // A grayed item is painted through a buffer. It reaches the target when mem is destroyed, at
    // the early return for separators as well as at the end.
    std::optional<MemoryDC> mem;
    QPainter* p = di.painter;
    if (grayed) {
        mem.emplace(di.painter, R);
        p = mem->painter();
    }

    // The separator line below begins 4 pixels past this column, at L + iw + 9, which is also
    // where the item text starts. Changing one of these offsets breaks that alignment.
    const QRect column = ltrb(L, T, L + iw + 5, Bt);
    if (rec->flags & MF_SEPARATOR) {
        fill(p, R, B);
        fill(p, column, C);
        frame(p, column, C);
        const int y = T + h / 2;
        fill(p, ltrb(column.left() + column.width() + 4, y, Rr, y + 1), sc.btnShadow);
        fill(p, ltrb(column.left() + column.width() + 4, y + 1, Rr, y + 2), sc.btnHighlight);
        return;
    }

    if (!selected) {
        fill(p, R, B);
        fill(p, column, C);
        frame(p, column, C);
        frame(p, R, B);
    } else {
        fill(p, R, F);
        frame(p, R, H);
    }

    // Centres the icon box of ih + 4 pixels in the row: a row of 30 with 16-pixel icons gives 5.
    // Rows lower than the box clamp to 0, so the icon does not start above the item.
    const int v = std::max(0, (h - ih - 4) / 2);
    const bool hasIcon = rec->iconMarker == 0 && !rec->image.isNull();
    if (hasIcon) {
        const QRect box = ltrb(L + 1, T + v + 1, L + iw + 3, T + v + ih + 3);
        frame(p, box, C);
        if (selected) {
            fill(p, box, F);
            // The selection already fills the box with its tint, so a checked item is marked by an
            // extra frame alone.
            if (kNewShell && checked)
                frame(p, ltrb(L, T, L + iw + 4, Bt), H);
        } else if (checked) {
            const int less = themed ? 1 : 0;
            const QRect cb = ltrb(L + 1, T, L + iw + 4 - less, Bt - less);
            fill(p, cb, lighten(H, 0.85));
            frame(p, cb, H);
        } else {
            fill(p, box, C);
            frame(p, ltrb(L, T + v, L + iw + 4, T + v + ih + 4), C);
        }
        if (!grayed) {
            p->drawPixmap(L + 3, T + v + 2, rec->image);
        } else {
            frame(p, ltrb(L, T + v, L + iw + 4, T + v + ih + 4), C);
            // The emboss takes the column colour as its background, because it repaints the whole
            // icon area before drawing the shape.
            drawEmbossed(p, QPoint(L + 2, T + v + 2), rec->image, iw, ih, sc, C);
        }
    } else if (checked) {
        const QRect cb = ltrb(L + 2, T + v + 2, L + iw + 2, T + v + ih + 2 + (themed ? 1 : 0));
        fill(p, cb, lighten(H, 0.85));
        frame(p, cb, H);
        // MF_USECHECKBITMAPS is read from the record and selects a dot in place of the tick.
        if (rec->flags & MF_USECHECKBITMAPS)
            drawDot(p, cb.left() + 4, cb.top() + 4, sc.menuText);
        else
            drawTick(p, cb.left() + 4, cb.top() + 4, sc.menuText);
    }

    const QColor textColor = grayed ? (themed ? sc.grayText : lighten(sc.grayText, 0.55)) : sc.menuText;
    drawItemText(p, ltrb(L + iw + 9, T + 1, Rr, Bt + 1), iw, rec->text, textColor);
    if (di.hasSubMenu)
        drawSubMenuArrow(p, R, textColor);
}

// The classic look: a solid highlight bar for the selection, three-dimensional edges around icons,
// and etched text for disabled items.
void OwnerDrawMenu::DrawClassic(DrawItemInfo& di) {
    const SysColors sc(*di.palette);
    const ItemRecord* rec = di.record;
    const int iw = m_iconWidth, ih = m_iconHeight;
    const QColor bg = kNewShell ? sc.btnFace : sc.menu;
    const bool grayed = di.itemState & (ODS_GRAYED | ODS_DISABLED);
    // This look lets a disabled item show the selection.
    const bool selected = di.itemState & ODS_SELECTED;
    const bool checked = di.itemState & ODS_CHECKED;

    const QRect R = di.rcItem;
    const int L = R.left(), T = R.top(), Rr = R.left() + R.width(), Bt = R.top() + R.height();
    const int h = R.height();

    std::optional<MemoryDC> mem;
    QPainter* p = di.painter;
    if (grayed) {
        mem.emplace(di.painter, R);
        p = mem->painter();
    }

    if (rec->flags & MF_SEPARATOR) {
        fill(p, R, bg);
        const int y = T + h / 2;
        fill(p, ltrb(L, y, Rr, y + 1), sc.btnShadow);
        fill(p, ltrb(L, y + 1, Rr, y + 2), sc.btnHighlight);
        return;
    }

    const bool hasIcon = rec->iconMarker == 0 && !rec->image.isNull();
    fill(p, R, bg);
    if (selected)
        fill(p, (hasIcon || checked) ? ltrb(L + iw + 5, T, Rr, Bt) : R, sc.highlight);

    const int v = std::max(0, (h - ih - 4) / 2);
    if (hasIcon) {
        const QRect box = ltrb(L, T + v, L + iw + 4, T + v + ih + 4);
        if (checked && !selected)
            fill(p, box, sc.light3d);
        if (kNewShell) {
            // An enabled selected icon looks raised, even when checked; a checked one otherwise
            // looks pressed in.
            if (selected && !grayed)
                edge3d(p, box, sc.btnHighlight, sc.btnShadow);
            else if (checked)
                edge3d(p, box, sc.btnShadow, sc.btnHighlight);
        }
        if (!grayed)
            p->drawPixmap(L + 2, T + v + 2, rec->image);
        else
            drawEmbossed(p, QPoint(L + 2, T + v + 2), rec->image, iw, ih, sc, checked && !selected ? sc.light3d : bg);
    } else if (checked) {
        const QRect cb = ltrb(L + 2, T + v + 2, L + iw + 2, T + v + ih + 2);
        fill(p, cb, (selected || !kNewShell) ? sc.menu : sc.light3d);
        if (kNewShell)
            edge3d(p, cb, sc.btnShadow, sc.btnHighlight);
        if (rec->flags & MF_USECHECKBITMAPS)
            drawDot(p, cb.left() + 4, cb.top() + 4, sc.menuText);
        else
            drawTick(p, cb.left() + 4, cb.top() + 4, sc.menuText);
    }

    const QRect textRect = ltrb(L + iw + 9, T - 1, Rr, Bt - 1);
    QColor textColor = selected ? sc.highlightText : sc.menuText;
    if (grayed) {
        if (selected) {
            // On the highlight bar the etched effect is dropped and the text is drawn once in the
            // background colour.
            textColor = bg;
        } else {
            // The light copy, one pixel right and down, must be drawn before the gray text, which
            // then covers all but its rim.
            drawItemText(p, textRect.translated(1, 1), iw, rec->text, sc.btnHighlight);
            textColor = sc.grayText;
        }
    }
    drawItemText(p, textRect, iw, rec->text, textColor);
    if (di.hasSubMenu)
        drawSubMenuArrow(p, R, textColor);
}
