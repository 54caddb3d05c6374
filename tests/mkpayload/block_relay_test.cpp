// The block relay, through which a thread that has done its own work
// encodes blocks of the streams another thread is still making: every
// stream must come out byte for byte as when one thread encodes it alone,
// however the blocks were shared, and no thread may be left waiting.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "tests/mkpayload/generated_inputs.h"
#include "tests/mkpayload/library_decode.h"
#include "tests/mkpayload/own_encoder.h"
#include "tests/support/test_files.h"
#include "tools/mkpayload/block_relay.h"
#include "tools/mkpayload/bzip2_encoder.h"
#include "tools/mkpayload/paired_work.h"

namespace {

// Pieces of 64 kB, as the maker feeds its streams.
constexpr std::size_t kPiece = 1 << 16;

struct RelayCase {
    const char* name;
    Bytes input;
};

std::vector<RelayCase> relayCases() {
    return {
        {"one_block", seededBytes(300000, 90)},
        {"three_blocks", seededBytes(2000000, 91)},
        {"runs_over_two_blocks", zerosWithChanges(20000000, 13, 92)},
    };
}

// With the relay and no helper, the producer encodes each block itself
// once the next is full, and the last when it leaves; with a helper waiting
// from the start, the helper takes what it can. Either way the stream is
// the one encoded without a relay, and libbzip2 reads it back.
TEST(BlockRelay, StreamsComeOutAsWithoutIt) {
    for (const RelayCase& c : relayCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> alone = encodedInPieces(c.input, kPiece);
        EXPECT_EQ(decodedByLibbzip2(alone), c.input);

        mkpayload::BlockRelay withoutHelper;
        EXPECT_EQ(encodedInPieces(c.input, kPiece, &withoutHelper), alone);

        mkpayload::BlockRelay relay;
        std::thread helper;
        EXPECT_EQ(encodedInPieces(
                      c.input, kPiece, &relay,
                      [&] { helper = std::thread([&] { mkpayload::helpWithBlocks(relay); }); }),
                  alone);
        helper.join();  // returns once the stream has left the relay
    }
}

// A parked block that a helper takes is encoded by the helper, into the
// destination the producer gave, and the producer's leaving waits for it.
TEST(BlockRelay, AHelperEncodesTheParkedBlockWhereTheProducerWantsIt) {
    const Bytes block = seededBytes(200000, 93);
    mkpayload::BitWriter expected;
    ASSERT_TRUE(mkpayload::writeBzip2Block(block, 0x12345678u, expected));

    mkpayload::BlockRelay relay;
    mkpayload::RelayProducer producer;
    mkpayload::joinRelay(relay, producer);
    mkpayload::EncodedBlock destination;
    std::vector<std::uint8_t> bytes = block;
    mkpayload::parkBlock(relay, producer, bytes, 0x12345678u, destination);
    EXPECT_TRUE(bytes.empty());
    std::thread helper([&] { mkpayload::helpWithBlocks(relay); });
    // Until the helper has taken the block; ten seconds at most.
    bool taken = false;
    for (int wait = 0; wait < 10000 && !taken; ++wait) {
        {
            const std::lock_guard lock(relay.mutex);
            taken = producer.parked.destination == nullptr;
        }
        if (!taken) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    EXPECT_TRUE(taken);
    mkpayload::leaveRelay(relay, producer, true);
    helper.join();
    EXPECT_TRUE(destination.sorted);
    EXPECT_EQ(destination.bits.bytes, expected.bytes);
    EXPECT_EQ(destination.bits.count, expected.count);
}

// With no helper, a producer that parks a block while the one before still
// waits encodes that one itself, into its destination, and hands the next
// block back empty each time: the encoder fills it from the start.
TEST(BlockRelay, AProducerEncodesTheBlockParkedBeforeAndStartsTheNextEmpty) {
    const Bytes blocks[] = {seededBytes(100000, 97), seededBytes(120000, 98),
                            seededBytes(90000, 99)};
    mkpayload::BlockRelay relay;
    mkpayload::RelayProducer producer;
    mkpayload::joinRelay(relay, producer);
    mkpayload::EncodedBlock destinations[3];
    for (std::size_t i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> bytes = blocks[i];
        mkpayload::parkBlock(relay, producer, bytes, static_cast<std::uint32_t>(i),
                             destinations[i]);
        EXPECT_TRUE(bytes.empty()) << "block " << i;
    }
    mkpayload::leaveRelay(relay, producer, true);
    for (std::size_t i = 0; i < 3; ++i) {
        mkpayload::BitWriter expected;
        ASSERT_TRUE(mkpayload::writeBzip2Block(blocks[i], static_cast<std::uint32_t>(i), expected));
        EXPECT_TRUE(destinations[i].sorted);
        EXPECT_EQ(destinations[i].bits.bytes, expected.bytes) << "block " << i;
        EXPECT_EQ(destinations[i].bits.count, expected.count) << "block " << i;
    }
}

// Two streams made at once on two threads, as the maker makes its data and
// extra streams, each thread helping with the other's once its own is done.
TEST(BlockRelay, TwoStreamsAndTheirHelperComeOutAsAlone) {
    const Bytes first = zerosWithChanges(30000000, 13, 94);
    const Bytes second = seededBytes(1000000, 95);
    mkpayload::BlockRelay relay;
    std::vector<std::uint8_t> firstStream;
    std::vector<std::uint8_t> secondStream;
    auto makeFirst = [&] { firstStream = encodedInPieces(first, kPiece, &relay); };
    auto makeSecond = [&] { secondStream = encodedInPieces(second, kPiece, &relay); };
    auto help = [&] { mkpayload::helpWithBlocks(relay); };
    mkpayload::runBothThenRest(makeFirst, makeSecond, help);
    EXPECT_EQ(firstStream, encodedInPieces(first, kPiece));
    EXPECT_EQ(secondStream, encodedInPieces(second, kPiece));
    EXPECT_TRUE(relay.producers.empty());
}

// A stream given up half way (its encoder destroyed unfinished) leaves the
// relay all the same, so that a waiting helper returns.
TEST(BlockRelay, AnAbandonedStreamReleasesTheHelper) {
    mkpayload::BlockRelay relay;
    std::thread helper;
    {
        mkpayload::Bzip2Encoder encoder;
        mkpayload::startBzip2(encoder, &relay);
        helper = std::thread([&] { mkpayload::helpWithBlocks(relay); });
        const Bytes input = seededBytes(2000000, 96);
        mkpayload::appendToBzip2(encoder, input);
    }
    helper.join();
    EXPECT_TRUE(relay.producers.empty());
}

}  // namespace
