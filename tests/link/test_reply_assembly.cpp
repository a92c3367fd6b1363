// The one reassembly of search replies (commands 32/33) and batch-read
// regions (103): fragments placed inside the buffer and the announced total
// only, status replies whole at once, and the receivers' variants.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

#include "link/dvr_packet.h"

using Bytes = std::vector<std::uint8_t>;
using Assembly = dvr::ReplyAssembly;

namespace {

// Stores v little-endian, so 300 (0x12C) becomes 2C 01 00 00. The four bytes must already exist in
// p, because operator[] neither grows the vector nor checks the index.
void put32(Bytes& p, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// A command-32 reply packet: total payload, this fragment's offset and bytes.
Bytes SearchPacket(std::uint32_t total, std::uint32_t offset, const Bytes& piece, int status = 0,
                   int claimedExtra = 0) {
    // The head is 28 bytes and the piece follows it directly. ReadSearchFragment is expected to
    // return byte 8 as requester, the word at 12 as part and byte 16 as kind.
    Bytes p(28, 0);
    p[5] = 0xA1;
    p[6] = 32;
    p[7] = std::uint8_t(status);
    p[8] = 5;
    put32(p, 12, 2);
    p[16] = 18;
    put32(p, 20, total);
    put32(p, 24, offset);
    p.insert(p.end(), piece.begin(), piece.end());
    // claimedExtra raises the announced packet total without adding bytes: a 10-byte piece gives
    // 38, and with 4096 extra the head claims 4134 while 38 are delivered.
    const std::size_t t = p.size() + std::size_t(claimedExtra);
    p[9] = std::uint8_t(t), p[10] = std::uint8_t(t >> 8), p[11] = std::uint8_t(t >> 16);
    return p;
}

Bytes DataPacket(std::uint32_t total, std::uint32_t offset, const Bytes& piece, int status = 0) {
    // This head is 36 bytes and carries the offset before the total, the reverse of the order in
    // SearchPacket.
    Bytes p(36, 0);
    p[5] = 0xA1;
    p[6] = 103;
    p[7] = std::uint8_t(status);
    put32(p, 12, 205);
    put32(p, 28, offset);
    put32(p, 32, total);
    p.insert(p.end(), piece.begin(), piece.end());
    p[9] = std::uint8_t(p.size()), p[10] = std::uint8_t(p.size() >> 8), p[11] = std::uint8_t(p.size() >> 16);
    return p;
}

// The values wrap after 255, so a 300-byte pattern runs 1 to 255, then 0, then 1 to 44. Its three
// blocks of 100 still differ from one another, so a misplaced fragment shows up.
Bytes Pattern(std::size_t n, std::uint8_t from = 1) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), from);
    return b;
}

Bytes Slice(const Bytes& b, std::size_t at, std::size_t n) { return Bytes(b.begin() + long(at), b.begin() + long(at + n)); }

// The command byte picks the reader. An unreadable packet also comes back as kDropped, so that
// result alone does not tell a bad head from a fragment that Add refused.
Assembly::Result Add(Assembly& a, const Bytes& packet) {
    dvr::ReplyFragment f;
    const bool ok = packet.size() > 6 && packet[6] == 103 ? dvr::ReadDataFragment(packet.data(), packet.size(), &f)
                                                          : dvr::ReadSearchFragment(packet.data(), packet.size(), &f);
    return ok ? a.Add(f) : Assembly::kDropped;
}

} // namespace

TEST(ReplyAssembly, FragmentHeadsAreReadFromThePacketsOwnTotal) {
    dvr::ReplyFragment f;
    const Bytes piece = Pattern(10);
    // The packet is a temporary that ends with this statement, so the checks below use plain
    // number fields. The length 38 is the 28-byte head plus 10 bytes of piece.
    ASSERT_TRUE(dvr::ReadSearchFragment(SearchPacket(30, 20, piece).data(), 38, &f));
    EXPECT_EQ(f.part, 2u);
    EXPECT_EQ(f.kind, 18);
    EXPECT_EQ(f.requester, 5);
    EXPECT_EQ(f.total, 30u);
    EXPECT_EQ(f.offset, 20u);
    EXPECT_EQ(f.length, 10u);
    ASSERT_TRUE(dvr::ReadDataFragment(DataPacket(1000, 500, piece).data(), 46, &f));
    EXPECT_EQ(f.requestId, 205u);
    EXPECT_EQ(f.total, 1000u);
    EXPECT_EQ(f.offset, 500u);
    EXPECT_EQ(f.length, 10u);

    // Shorter than the head, or a packet total below the head or beyond the
    // bytes delivered: unreadable.
    Bytes p = SearchPacket(30, 20, piece);
    // 27 is one byte short of the head, whereas 37 covers the head but not the packet's own total.
    EXPECT_FALSE(dvr::ReadSearchFragment(p.data(), 27, &f));
    EXPECT_FALSE(dvr::ReadSearchFragment(p.data(), 37, &f));   // claims 38
    // Lowers the announced total from 38 to 27, below the head, while all 38 bytes are still
    // delivered.
    p[9] = 27;
    EXPECT_FALSE(dvr::ReadSearchFragment(p.data(), p.size(), &f));
    const Bytes claims = SearchPacket(30, 20, piece, 0, 4096);
    EXPECT_FALSE(dvr::ReadSearchFragment(claims.data(), claims.size(), &f));
    const Bytes d = DataPacket(10, 0, piece);
    EXPECT_FALSE(dvr::ReadDataFragment(d.data(), 35, &f));
}

TEST(ReplyAssembly, ThreeFragmentsCompleteOnceInAnyOrder) {
    const Bytes whole = Pattern(300);
    struct Case {
        std::string name;
        std::vector<std::size_t> order;   // fragment k covers 100 k .. 100 k + 99
        std::vector<Assembly::Result> results;
    };
    // Each order finishes with the fragment that ends at byte 300. In the second case the repeated
    // fragment stays pending and does not bring completion nearer.
    const Case cases[] = {
        {"in order", {0, 1, 2}, {Assembly::kPending, Assembly::kPending, Assembly::kComplete}},
        {"twice", {0, 0, 1, 2}, {Assembly::kPending, Assembly::kPending, Assembly::kPending, Assembly::kComplete}},
        {"middle first", {1, 0, 2}, {Assembly::kPending, Assembly::kPending, Assembly::kComplete}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Assembly a(1024);
        for (std::size_t i = 0; i < c.order.size(); ++i)
            EXPECT_EQ(Add(a, SearchPacket(300, std::uint32_t(100 * c.order[i]), Slice(whole, 100 * c.order[i], 100))),
                      c.results[i]);
        ASSERT_EQ(a.Length(), 300u);
        EXPECT_EQ(Bytes(a.Data(), a.Data() + 300), whole);
    }

    // Counting the bytes: the last fragment first does not end the reply.
    Assembly counted(1024, {false, true, false, false});
    // This fragment already ends at 300, yet only 100 bytes have arrived. The count then goes to
    // 200 and to 300, where the reply completes.
    EXPECT_EQ(Add(counted, SearchPacket(300, 200, Slice(whole, 200, 100))), Assembly::kPending);
    EXPECT_EQ(Add(counted, SearchPacket(300, 0, Slice(whole, 0, 100))), Assembly::kPending);
    EXPECT_EQ(Add(counted, SearchPacket(300, 100, Slice(whole, 100, 100))), Assembly::kComplete);
    EXPECT_EQ(Bytes(counted.Data(), counted.Data() + 300), whole);
}

TEST(ReplyAssembly, StatusRepliesCompleteAtOnce) {
    Assembly a(1024);
    // Leaves a reply half assembled on purpose, so the status reply that follows has to discard it
    // and report length 0.
    EXPECT_EQ(Add(a, SearchPacket(300, 0, Pattern(100))), Assembly::kPending);
    EXPECT_EQ(Add(a, SearchPacket(0, 0, {}, 13)), Assembly::kStatus);
    EXPECT_EQ(a.Status(), 13);
    EXPECT_EQ(a.Length(), 0u);
    // The next reply starts afresh.
    EXPECT_EQ(Add(a, SearchPacket(4, 0, Pattern(4))), Assembly::kComplete);
    EXPECT_EQ(a.Length(), 4u);
    // An empty reply with status 0 is whole too.
    EXPECT_EQ(Add(a, SearchPacket(0, 0, {})), Assembly::kComplete);
    EXPECT_EQ(a.Length(), 0u);

    // Receivers that keep a status reply's bytes take its end as the length.
    Assembly keeps(1024, {true, true, true, false});
    // The announced total is 0, but the piece ends at 0 + 8, and that end becomes the length.
    EXPECT_EQ(Add(keeps, DataPacket(0, 0, Pattern(8), 1)), Assembly::kStatus);
    EXPECT_EQ(keeps.Length(), 8u);
    EXPECT_EQ(keeps.Data()[7], 8);
}

TEST(ReplyAssembly, WhatDoesNotFitIsDroppedAndNothingGrowsPastTheCap) {
    const Bytes piece = Pattern(100);
    struct Case {
        std::string name;
        Assembly::Options options;
        std::vector<Bytes> packets;
        std::vector<Assembly::Result> results;
        std::size_t length;   // after the last packet
    };
    // The buffer holds 256 bytes. A piece at 200 would end at 300 and is dropped; one at 100 ends
    // at 200 and fits. With a total of 150 that same end is refused under the default options, but
    // accepted when the first option is set, giving length 200. In the counted case the tenth
    // packet would bring the count to 1000, beyond the buffer, so it is dropped instead of
    // completing.
    const Case cases[] = {
        {"past the buffer", {}, {SearchPacket(300, 200, piece), SearchPacket(300, 100, piece)},
         {Assembly::kDropped, Assembly::kPending}, 0},
        {"total of 0xFFFFFFFF", {}, {SearchPacket(0xFFFFFFFF, 0, piece), SearchPacket(0xFFFFFFFF, 100, piece)},
         {Assembly::kPending, Assembly::kPending}, 0},
        {"offset far out", {true, true, true, false}, {SearchPacket(100, 0xFFFFFF00, piece)}, {Assembly::kDropped}, 0},
        {"past the total", {}, {SearchPacket(150, 100, piece)}, {Assembly::kDropped}, 0},
        {"total changes", {}, {SearchPacket(200, 0, piece), SearchPacket(250, 100, piece)},
         {Assembly::kPending, Assembly::kDropped}, 0},
        {"raised total", {true, false, false, false}, {SearchPacket(150, 0, piece), SearchPacket(150, 100, piece)},
         {Assembly::kPending, Assembly::kComplete}, 200},
        {"counted past the buffer", {false, true, false, false},
         {SearchPacket(1000, 0, piece), SearchPacket(1000, 100, piece), SearchPacket(1000, 0, piece),
          SearchPacket(1000, 100, piece), SearchPacket(1000, 0, piece), SearchPacket(1000, 100, piece),
          SearchPacket(1000, 0, piece), SearchPacket(1000, 100, piece), SearchPacket(1000, 0, piece),
          SearchPacket(1000, 100, piece)},
         {Assembly::kPending, Assembly::kPending, Assembly::kPending, Assembly::kPending, Assembly::kPending,
          Assembly::kPending, Assembly::kPending, Assembly::kPending, Assembly::kPending, Assembly::kDropped},
         0},
        {"a total of 1 is empty", {true, false, false, true}, {DataPacket(1, 0, {})}, {Assembly::kComplete}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Assembly a(256, c.options);
        for (std::size_t i = 0; i < c.packets.size(); ++i)
            EXPECT_EQ(Add(a, c.packets[i]), c.results[i]) << i;
        // Length stays 0 while a reply is pending, even after bytes have been stored.
        EXPECT_EQ(a.Length(), c.length);
        // An announced total of 0xFFFFFFFF must not size the allocation.
        EXPECT_LE(a.Allocated(), 256u);
    }
}
