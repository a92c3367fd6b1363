/*
 * Edits a week's schedule as a grid of hour rows and day columns. FormLoad must run before the
 * dialog is shown: it fetches the bytes through entry_ into stored_, copies them to cells_ and
 * paints them. Changes come from the right-click menu, which paints the selected rectangle, or
 * from a list laid over one cell; both end in SetCellMode, which changes cells_ and the colour
 * together. The event filter turns keys, right clicks and focus changes into these actions. OK
 * asks entry_ again and writes cells_ there, while Cancel writes nothing.
 */
#include "setuptool/schedule_setup.h"

#include <QComboBox>
#include <QCursor>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

#include "setuptool/form_controls.h"
#include "setuptool/form_language.h"
#include "setuptool/setup_state.h"
#include "setuptool/window_frame.h"

namespace falbrek {

namespace {

constexpr int kDays = 7;
constexpr int kHours = 24;
// In twips, 1440 to the inch, so a day column is slightly wider than an inch; Twips converts it
// for the layout.
constexpr int kDayColumnTwips = 1490;
constexpr std::array<const char*, kDays> kDayNames{"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};

// The bytes run day by day, 24 hours each, while the grid has the hours as rows. Tuesday 05~06 is
// row 5, column 2 and so byte 24 * 2 + 5 = 53; the last cell is byte 167.
std::size_t byteOf(int row, int column) { return static_cast<std::size_t>(kHours * column + row); }

} // namespace

// The position in the table is the mode number stored in the schedule, so the order must match
// ModeTexts.
const std::array<QColor, ScheduleSetup::kModes>& ScheduleSetup::ModeColours() {
    static const std::array<QColor, kModes> colours{QColor(64, 64, 64),  QColor(255, 0, 0),   QColor(0, 192, 0),
                                                    QColor(255, 255, 0), QColor(255, 0, 255), QColor(0, 0, 255)};
    return colours;
}

// Lighter than every mode colour and unlike any of them.
QColor ScheduleSetup::UnknownColour() { return QColor(176, 176, 176); }

// Menu, cell list and legend are all built from this table in this order, and their index is
// stored as the mode. Reordering the texts would give stored schedules another meaning.
const std::array<const char*, ScheduleSetup::kModes>& ScheduleSetup::ModeTexts() {
    static const std::array<const char*, kModes> texts{"Manual", "Continuous",      "Motion",
                                                       "Sensor", "Motion + Sensor", "Cont. + Event"};
    return texts;
}

ScheduleSetup::ScheduleSetup(SetupState& s, std::function<ScheduleBytes*()> entry, QWidget* parent)
    : QDialog(parent), s_(s), entry_(std::move(entry)) {
    // Only builds and connects the widgets. The schedule is not read here, and the grid has no
    // rows until FormLoad.
    setObjectName(QStringLiteral("ScheduleSetup"));
    setWindowTitle(QStringLiteral("Schedule"));
    SetTag(this, 258);
    SetFixedToolWindow(this);
    setFont(DesignFont());
    setModal(true);

    grid_ = new QTableWidget(this);
    grid_->setObjectName(QStringLiteral("Grid_Schedule"));
    SetTag(grid_, kGridTag);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // One rectangle at a time, which is what the menu paints. Headers cannot be clicked, so they
    // select no whole row or column.
    grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    grid_->horizontalHeader()->setSectionsClickable(false);
    grid_->verticalHeader()->setSectionsClickable(false);
    // Keys arrive at the table itself, but mouse presses arrive at its viewport, so both need the
    // filter.
    grid_->installEventFilter(this);
    grid_->viewport()->installEventFilter(this);
    // The painted colours show through the selection.
    QPalette pal = grid_->palette();
    pal.setColor(QPalette::Highlight, QColor(255, 255, 255, 90));
    grid_->setPalette(pal);

    // A child of the viewport, so that the rectangle of a cell can be used directly as the list's
    // position.
    list_ = new QComboBox(grid_->viewport());
    list_->setObjectName(QStringLiteral("Combo_Schedule"));
    list_->setVisible(false);
    list_->installEventFilter(this);

    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("Menu_Schedule"));
    for (int i = 0; i < kModes; ++i) {
        QAction* a = menu_->addAction(QString::fromLatin1(ModeTexts()[static_cast<std::size_t>(i)]));
        a->setObjectName(ArrayName("Menu_RecMode", i));
        connect(a, &QAction::triggered, this, [this, i] { Menu_RecMode_Click(i); });
    }

    for (int i = 0; i < kModes; ++i) {
        auto* l = new QLabel(QString::fromLatin1(ModeTexts()[static_cast<std::size_t>(i)]), this);
        l->setObjectName(ArrayName("RecColor", i));
        l->setAlignment(Qt::AlignCenter);
        l->setAutoFillBackground(true);
        QPalette pal = l->palette();
        pal.setColor(QPalette::Window, ModeColours()[static_cast<std::size_t>(i)]);
        // The text colour is changed where the background calls for it, such as white on the dark
        // grey of mode 0 and black on the yellow of mode 3.
        if (i == 0)
            pal.setColor(QPalette::WindowText, Qt::white);
        else if (i == 3)
            pal.setColor(QPalette::WindowText, Qt::black);
        else if (i == 5)
            pal.setColor(QPalette::WindowText, palette().color(QPalette::Button));
        l->setPalette(pal);
        legend_[static_cast<std::size_t>(i)] = l;
    }

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("cmd_OK"));
    SetTag(ok, 233);
    connect(ok, &QPushButton::clicked, this, [this] { cmd_OK_Click(); });
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("cmd_Cancel"));
    SetTag(cancel, 234);
    connect(cancel, &QPushButton::clicked, this, [this] { cmd_Cancel_Click(); });

    // A list still open belongs to the cell being left, so its choice goes to the old cell. The
    // anchors are kept one higher than the cell, which leaves 0 free for no cell: row 4 is kept as
    // 5.
    connect(grid_, &QTableWidget::currentCellChanged, this, [this](int row, int column, int oldRow, int oldColumn) {
        if (listOpen_)
            closeCellList(oldRow, oldColumn);
        anchorRow_ = row + 1;
        anchorColumn_ = column + 1;
    });
    connect(grid_, &QTableWidget::cellDoubleClicked, this, [this](int, int) { OpenCellList(); });
}

void ScheduleSetup::FormLoad() {
    ModIcon::SetFormIcon(this, kIconFile);
    if (s_.LanguageLoaded)
        ModPublicVariable::SetFormLanguage(s_.CurrentLanguage, this);

    // Before the labels, because the table takes header labels only for columns and rows it
    // already has.
    grid_->setColumnCount(kDays);
    grid_->setRowCount(kHours);
    QStringList days;
    for (const char* d : kDayNames)
        days << QString::fromLatin1(d);
    grid_->setHorizontalHeaderLabels(days);
    QStringList hours;
    // Two digits on both sides: 00~01 for the first row, 09~10 for the tenth and 23~24 for the
    // last.
    for (int h = 0; h < kHours; ++h)
        hours << QStringLiteral("%1~%2").arg(h, 2, 10, QLatin1Char('0')).arg(h + 1, 2, 10, QLatin1Char('0'));
    grid_->setVerticalHeaderLabels(hours);
    grid_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    grid_->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    // Fixed sizes, because the window below is measured from them.
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    grid_->verticalHeader()->setDefaultSectionSize(20);
    for (int c = 0; c < kDays; ++c)
        grid_->setColumnWidth(c, Twips(kDayColumnTwips));

    // Cleared first, so that loading again does not double the items.
    list_->clear();
    for (const char* t : ModeTexts())
        list_->addItem(QString::fromLatin1(t));

    // Without an entry stored_ keeps what it had, which on the first load is zero, the manual
    // mode, in every cell.
    if (ScheduleBytes* e = entry_ ? entry_() : nullptr)
        stored_ = *e;
    cells_ = stored_;
    for (int d = 0; d < kDays; ++d)
        for (int h = 0; h < kHours; ++h) {
            // The table owns the item and deletes the one it replaces. The item must be in place
            // before it is painted, and it is painted with the raw byte, since SetCellMode would
            // refuse a value no mode has.
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            grid_->setItem(h, d, item);
            paintShown(h, d, stored_[byteOf(h, d)]);
        }
    {
        // Keeps the handler of currentCellChanged from setting the anchors, which start at 0.
        const QSignalBlocker quiet(grid_);
        grid_->setCurrentCell(0, 0);
    }
    anchorRow_ = 0;
    anchorColumn_ = 0;

    // Layout: the grid, the legend beside it, the buttons below the legend.
    const int gridWidth = grid_->verticalHeader()->sizeHint().width() + kDays * Twips(kDayColumnTwips) + 4;
    // The 20 is the row height set above and has to change with it: with the scroll bars off, rows
    // that do not fit could not be reached.
    const int gridHeight = grid_->horizontalHeader()->sizeHint().height() + kHours * 20 + 4;
    grid_->setGeometry(8, 8, gridWidth, gridHeight);
    const int x = 8 + gridWidth + 12;
    for (int i = 0; i < kModes; ++i)
        legend_[static_cast<std::size_t>(i)]->setGeometry(x, 8 + i * 34, 130, 26);
    // Found by the names given in the constructor. The results are used unchecked, so both places
    // must keep the same names.
    findChild<QPushButton*>(QStringLiteral("cmd_OK"))->setGeometry(x, gridHeight - 62, 130, 28);
    findChild<QPushButton*>(QStringLiteral("cmd_Cancel"))->setGeometry(x, gridHeight - 28, 130, 28);
    setFixedSize(x + 130 + 8, gridHeight + 16);

    ApplyTopmostRule(this, s_.NotifyFlag);
    CentreOnScreen(this);
}

// Changes the colour only; cells_ is left alone, so a byte without a mode can be shown without
// being altered.
void ScheduleSetup::paintShown(int row, int column, std::uint8_t value) {
    if (QTableWidgetItem* item = grid_->item(row, column))
        item->setBackground(value < kModes ? ModeColours()[value] : UnknownColour());
}

// The one place where cells_ changes after loading. Anything out of range is ignored, including
// the -1 of a list without a selection, so such a cell keeps its byte.
void ScheduleSetup::SetCellMode(int row, int column, int mode) {
    if (mode < 0 || mode >= kModes || row < 0 || row >= kHours || column < 0 || column >= kDays)
        return;
    cells_[byteOf(row, column)] = static_cast<std::uint8_t>(mode);
    paintShown(row, column, static_cast<std::uint8_t>(mode));
}

// Takes the day first, while byteOf takes the hour row first. Outside the week it answers 0, which
// is also the number of the manual mode.
std::uint8_t ScheduleSetup::CellMode(int day, int hour) const {
    if (day < 0 || day >= kDays || hour < 0 || hour >= kHours)
        return 0;
    return cells_[byteOf(hour, day)];
}

void ScheduleSetup::Menu_RecMode_Click(int mode) {
    // The corners are taken before painting: painting moves nothing.
    const QList<QTableWidgetSelectionRange> ranges = grid_->selectedRanges();
    // With nothing selected the menu paints the last current cell, or the top left one if none was
    // current since loading: anchor 5 gives row 4, and anchor 0 gives row 0.
    if (ranges.isEmpty()) {
        const int row = anchorRow_ == 0 ? 0 : anchorRow_ - 1;
        const int column = anchorColumn_ == 0 ? 0 : anchorColumn_ - 1;
        SetCellMode(row, column, mode);
        return;
    }
    for (const QTableWidgetSelectionRange& r : ranges)
        for (int row = r.topRow(); row <= r.bottomRow(); ++row)
            for (int column = r.leftColumn(); column <= r.rightColumn(); ++column)
                SetCellMode(row, column, mode);
}

void ScheduleSetup::OpenCellList() {
    QTableWidgetItem* item = grid_->currentItem();
    if (!item)
        return;
    const QRect cell = grid_->visualItemRect(item);
    list_->setGeometry(cell.left(), cell.top(), cell.width(), list_->sizeHint().height());
    // The list takes the focus at once: its edit cell and its choice are set
    // here, not when the focus event arrives.
    editRow_ = grid_->currentRow();
    editColumn_ = grid_->currentColumn();
    // The stored mode, not the one painted since.
    const std::uint8_t stored = stored_[byteOf(editRow_, editColumn_)];
    // A byte no mode has selects nothing. Closing the list then passes -1 to SetCellMode and the
    // byte survives.
    list_->setCurrentIndex(stored < kModes ? stored : -1);
    listOpen_ = true;
    list_->setVisible(true);
    list_->setFocus(Qt::OtherFocusReason);
}

void ScheduleSetup::closeCellList(int row, int column) {
    if (!listOpen_)
        return;
    // Cleared first, because moving the focus below sends the list a FocusOut, which would
    // otherwise close it a second time.
    listOpen_ = false;
    SetCellMode(row, column, list_->currentIndex());
    // Hiding a focused list would pass the focus on and move the grid's cell.
    if (list_->hasFocus())
        grid_->setFocus(Qt::OtherFocusReason);
    list_->setVisible(false);
}

bool ScheduleSetup::eventFilter(QObject* watched, QEvent* e) {
    if (watched == list_) {
        if (e->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(e)->key();
            // Taken out of the event flow, as Enter would otherwise go on to the dialog and could
            // press its default button.
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                closeCellList(grid_->currentRow(), grid_->currentColumn());
                grid_->setFocus(Qt::OtherFocusReason);
                return true;
            }
        } else if (e->type() == QEvent::FocusOut && listOpen_) {
            // The list's own drop-down and a switch to another window also take the focus, but the
            // choice is not finished then, so the list stays open.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
                // Going back to the edited cell must not run the currentCellChanged handler, which
                // would close the list for a different cell and move the anchors.
                const QSignalBlocker quiet(grid_);
                grid_->setCurrentCell(editRow_, editColumn_);
                closeCellList(editRow_, editColumn_);
            }
        }
        return false;
    }
    // Enter on the grid opens the list, but not while it is open, so a key passed on by the list
    // cannot open it again.
    if (watched == grid_ && e->type() == QEvent::KeyPress && !listOpen_) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OpenCellList();
            return true;
        }
    }
    // The press is consumed, so the table never handles it and the selected rectangle is still
    // there for the menu to paint.
    if (watched == grid_->viewport() && e->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        menu_->exec(QCursor::pos());
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

void ScheduleSetup::cmd_OK_Click() {
    // Takes the choice of a list still open into cells_ before they are written.
    if (listOpen_)
        closeCellList(editRow_, editColumn_);
    // Cells nobody painted keep their stored byte, also one no mode has.
    if (ScheduleBytes* e = entry_ ? entry_() : nullptr)
        *e = cells_;
    accept();
}

void ScheduleSetup::cmd_Cancel_Click() { reject(); }

} // namespace falbrek
