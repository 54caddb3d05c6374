#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "tools/mkpayload/bzip2_block.h"

namespace mkpayload {

// One block of a bzip2 stream, written on whichever thread encoded it.
struct EncodedBlock {
    BitWriter bits;
    bool sorted = true;  // false when its sort ran out of memory
};

// A full block that waits for a thread to encode it.
struct ParkedBlock {
    std::vector<std::uint8_t> bytes;
    std::uint32_t crc = 0;
    EncodedBlock* destination = nullptr;  // null while none waits
};

// A stream producer's place in the relay.
struct RelayProducer {
    ParkedBlock parked;
    int encodingElsewhere = 0;  // its blocks a helper is encoding
    bool joined = false;
};

// Lets a thread that has run out of work of its own encode blocks of the
// streams the other thread is still producing. A producer parks each full
// block and goes on filling the next; when that one is full too and the
// parked block is still there, it encodes the parked one itself. So a
// helper finds the newest full block of each stream waiting, at most one
// per stream, and at most one block per thread is being encoded: as much
// memory as two streams encoded side by side, and a block's bytes more
// per stream.
struct BlockRelay {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<RelayProducer*> producers;  // joined, not yet left
};

// A producer's side. joinRelay before its first block; parkBlock takes
// `block`'s bytes (leaving it empty) and may encode the block parked before
// on the caller's thread; leaveRelay, after the last block, encodes the
// parked block if no helper took it (or drops it, when the stream is
// abandoned) and returns once no helper is still encoding one of its blocks.
// The destinations must stay in place until then.
void joinRelay(BlockRelay& relay, RelayProducer& producer);
void parkBlock(BlockRelay& relay, RelayProducer& producer, std::vector<std::uint8_t>& block,
               std::uint32_t crc, EncodedBlock& destination);
void leaveRelay(BlockRelay& relay, RelayProducer& producer, bool encodeParked);

// A helper's side: encodes parked blocks while any producer is in the
// relay. It does not wait for producers yet to join: where no second
// thread could be started the jobs run one after the other, and it would
// wait for ever; the streams join as their threads start, long before
// another job is done.
void helpWithBlocks(BlockRelay& relay);

}  // namespace mkpayload
