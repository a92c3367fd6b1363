// libFuzzer target: the search replies a recorder sends, on arbitrary bytes.
// Byte 0 picks the reply (day list, record map, event map, index head and
// records of format 1 or 2), bytes 1-2 the channel mask; the rest is the
// reply's body. Nothing may be read outside the body, and the tables keep
// their bounds whatever it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "record/search_view_model.h"
#include "record/store_index.h"

using namespace searchview;

namespace {

void checkTable(const Timeline& table) {
    for (const TimelineRow& row : table)
        for (int v : row)
            if (v < 0 || v > 2)
                std::abort();
}

void dayList(const std::uint8_t* p, std::size_t n) {
    std::vector<std::string> days;
    ParseDayList(p, n, days);
    ParseDayList(p, n, days);   // a second part appends
    if (days.size() > std::size_t(kDayListSize))
        std::abort();
    for (const std::string& d : days)
        if (d.size() != 8)
            std::abort();
    if (LatestDay(days).size() != 8)
        std::abort();
}

void indexReply(int format, const std::uint8_t* p, std::size_t n) {
    using namespace vx::store;
    IndexHead head;
    if (ParseHead(format, p, n, head)) {
        IndexSpan span;
        if (format == 1)
            (void)Format1Span(head.first, std::int64_t(n), span);
        else
            (void)Format2Span(head.first, std::int64_t(n), span);
        (void)PlayerMinutes(head);
    }
    const std::uint32_t headBytes = HeadBytes(format);
    const std::uint32_t size = RecordBytes(format);
    if (n <= headBytes)
        return;
    const std::uint8_t* records = p + headBytes;
    const std::size_t rest = n - headBytes;
    for (std::size_t at = 0; at + size <= rest && at < 256 * size; at += size) {
        (void)RecordPresent(format, records + at);
        if (format == 1) {
            (void)ParseRecord1(records + at);
        } else {
            const Record2 r = ParseRecord2(records + at);
            (void)r.FileNumber();
            (void)r.LinkOffset();
        }
    }
    (void)LastPresentRecord(format, headBytes, records, rest);
    (void)FirstPresentInMinute(format, records, rest);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > 1 << 17)
        return 0;
    const int kind = data[0] % 5;
    const std::uint16_t mask = std::uint16_t(data[1] | data[2] << 8);
    // The body in a buffer of its own size, so that any read past it is seen.
    const std::vector<std::uint8_t> body(data + 3, data + size);
    const std::uint8_t* p = body.data();
    const std::size_t n = body.size();

    switch (kind) {
    case 0:
        dayList(p, n);
        break;
    case 1: {
        static Timeline table;
        std::array<int, kChannels> has{};
        table = {};
        FillRecordMap(p, n, mask, table, has);
        checkTable(table);
        for (const TimelineRow& row : table)
            (void)TimelineColumns(row, int(mask % 1441));
        break;
    }
    case 2: {
        static Timeline table;
        table = {};
        const EventLayout layout = EventLayoutOf(p, n);
        if (layout.maskCount < 0 || layout.maskCount > 4)
            std::abort();
        FillEventMap(p, n, mask, table);
        checkTable(table);
        break;
    }
    default:
        indexReply(kind == 3 ? 1 : 2, p, n);
        break;
    }
    return 0;
}
