#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "tests/support/test_files.h"
#include "tools/mkpayload/bzip2_encoder.h"

// The maker's bzip2 encoder fed `input` in pieces of `pieceSize`, through
// `relay` when one is given; `afterStart` runs once the stream has started
// (and so joined the relay).
inline std::vector<std::uint8_t> encodedInPieces(const Bytes& input, std::size_t pieceSize,
                                                 mkpayload::BlockRelay* relay = nullptr,
                                                 const std::function<void()>& afterStart = {}) {
    mkpayload::Bzip2Encoder encoder;
    mkpayload::startBzip2(encoder, relay);
    if (afterStart) {
        afterStart();
    }
    for (std::size_t at = 0; at < input.size(); at += pieceSize) {
        mkpayload::appendToBzip2(
            encoder, std::span(input).subspan(at, std::min(pieceSize, input.size() - at)));
    }
    std::vector<std::uint8_t> stream = mkpayload::finishBzip2(encoder);
    EXPECT_FALSE(encoder.failed);
    return stream;
}
