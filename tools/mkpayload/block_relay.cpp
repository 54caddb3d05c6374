/*
 * Hands full bzip2 blocks between their producers and helper threads, so that either side can
 * encode them. Each producer keeps one parked slot, guarded with the producer list by the relay's
 * mutex; a helper takes a slot's block under the lock and encodes it outside, counting it in
 * `encodingElsewhere`. `changed` wakes helpers when a block is parked and leaving producers when
 * an encode finishes.
 */
#include "tools/mkpayload/block_relay.h"

#include <algorithm>
#include <utility>

namespace mkpayload {

namespace {

void encodeBlock(ParkedBlock& parked) {
    parked.destination->sorted =
        writeBzip2Block(parked.bytes, parked.crc, parked.destination->bits);
}

}  // namespace

void joinRelay(BlockRelay& relay, RelayProducer& producer) {
    const std::lock_guard lock(relay.mutex);
    relay.producers.push_back(&producer);
    producer.joined = true;
}

void parkBlock(BlockRelay& relay, RelayProducer& producer, std::vector<std::uint8_t>& block,
               std::uint32_t crc, EncodedBlock& destination) {
    ParkedBlock previous;
    {
        const std::lock_guard lock(relay.mutex);
        // If a helper already took the parked block, its slot holds a null destination, so
        // `previous` comes out empty and nothing is encoded here.
        std::swap(previous, producer.parked);
        producer.parked = {std::move(block), crc, &destination};
    }
    relay.changed.notify_all();
    block.clear();
    if (previous.destination != nullptr) {
        encodeBlock(previous);
        // Also hands the old buffer's capacity back to the caller's `block`.
        std::swap(block, previous.bytes);  // its buffer serves the next block
        block.clear();
    }
}

void leaveRelay(BlockRelay& relay, RelayProducer& producer, bool encodeParked) {
    if (!producer.joined) {
        return;
    }
    ParkedBlock last;
    std::unique_lock lock(relay.mutex);
    std::swap(last, producer.parked);
    if (last.destination != nullptr && encodeParked) {
        // Encodes without the lock, so that helpers can take other streams' blocks meanwhile.
        lock.unlock();
        encodeBlock(last);
        lock.lock();
    }
    // Until helpers finish, they still write into this producer's destinations, so it cannot leave
    // earlier.
    relay.changed.wait(lock, [&] { return producer.encodingElsewhere == 0; });
    relay.producers.erase(std::find(relay.producers.begin(), relay.producers.end(), &producer));
    producer.joined = false;
    relay.changed.notify_all();  // a helper may be waiting for the last producer
}

void helpWithBlocks(BlockRelay& relay) {
    std::unique_lock lock(relay.mutex);
    for (;;) {
        const auto waiting =
            std::find_if(relay.producers.begin(), relay.producers.end(),
                         [](const RelayProducer* p) { return p->parked.destination != nullptr; });
        if (waiting != relay.producers.end()) {
            RelayProducer& producer = **waiting;
            ParkedBlock taken;
            // Leaves a null destination behind, so the producer will not encode this block too.
            std::swap(taken, producer.parked);
            ++producer.encodingElsewhere;
            lock.unlock();
            encodeBlock(taken);
            lock.lock();
            --producer.encodingElsewhere;
            relay.changed.notify_all();
            continue;
        }
        if (relay.producers.empty()) {
            return;
        }
        relay.changed.wait(lock);
    }
}

}  // namespace mkpayload
