#include "tools/mkpayload/bzip2_block.h"

#include <divsufsort.h>

#include <algorithm>
#include <array>
#include <bit>

#include "tools/mkpayload/common_prefix.h"

namespace mkpayload {

namespace {

constexpr int kRunA = 0;
constexpr int kRunB = 1;
constexpr int kMaxAlphabet = 258;  // RUNA, RUNB, 255 move-to-front ranks, end of block
constexpr int kGroupSize = 50;     // symbols coded with one table
constexpr int kMaxCodeLength = 17;
// Rounds of choosing tables for the groups and rebuilding the tables, at
// most: they stop where no group changes its table, since the tables would
// come out the same. Eight instead of libbzip2's four made every reference
// payload smaller, by up to 0.1 %.
constexpr int kTableRounds = 8;
constexpr int kCostFieldBits = 10;  // six tables' group costs in one word
constexpr std::uint64_t kCostFieldMask = (1u << kCostFieldBits) - 1;
static_assert(kGroupSize * kMaxCodeLength <= kCostFieldMask);

}  // namespace

std::size_t leastRotation(std::span<const std::uint8_t> bytes) {
    // The Lyndon factorisation walk (Duval's): the least rotation starts
    // where the last factor that begins in the first copy starts, over the
    // bytes written twice (read modulo n).
    const std::size_t n = bytes.size();
    auto at = [&](std::size_t i) { return bytes[i < n ? i : i - n]; };
    std::size_t i = 0;
    std::size_t least = 0;
    while (i < n) {
        least = i;
        std::size_t j = i + 1;
        std::size_t k = i;
        while (j < 2 * n && at(k) <= at(j)) {
            k = at(k) < at(j) ? i : k + 1;
            ++j;
        }
        while (i <= k) {
            i += j - k;
        }
    }
    return least;
}

namespace {

// The block's rotations in sorted order, as the position each starts at;
// empty when libdivsufsort fails, which it does only for want of memory.
// Written from its least rotation, the block's suffixes sort as its
// rotations do: where one suffix is a prefix of another, the rotations go
// on with the least rotation itself and with a later one, which compare
// the same way (or the rotations are equal, and either order will do).
std::vector<std::int32_t> sortedRotations(std::span<const std::uint8_t> block) {
    const std::size_t n = block.size();
    const std::size_t shift = leastRotation(block);
    std::vector<std::uint8_t> least(n);
    std::copy(block.begin() + static_cast<std::ptrdiff_t>(shift), block.end(), least.begin());
    std::copy(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(shift),
              least.begin() + static_cast<std::ptrdiff_t>(n - shift));
    std::vector<std::int32_t> order(n);
    if (divsufsort(least.data(), order.data(), static_cast<std::int32_t>(n)) != 0) {
        return {};
    }
    for (std::int32_t& start : order) {
        const std::size_t original = static_cast<std::size_t>(start) + shift;
        start = static_cast<std::int32_t>(original < n ? original : original - n);
    }
    return order;
}

struct Symbols {
    std::vector<std::uint16_t> values;
    std::array<std::int32_t, kMaxAlphabet> frequencies{};
    int alphabetSize = 0;
};

void emit(Symbols& symbols, int value) {
    symbols.values.push_back(static_cast<std::uint16_t>(value));
    ++symbols.frequencies[static_cast<std::size_t>(value)];
}

// A run of `count` zero ranks as bijective base-2 digits, RUNA = 1, RUNB = 2.
void emitZeroRun(Symbols& symbols, std::int32_t count) {
    for (std::int32_t rest = count - 1;; rest = (rest - 2) / 2) {
        emit(symbols, (rest & 1) != 0 ? kRunB : kRunA);
        if (rest < 2) {
            break;
        }
    }
}

// The move-to-front list, eight entries to a word (entry i in bits
// 8*(i%8) of word i/8), so that finding an entry and moving the ones before
// it up a place take a step per eight entries, not one per entry: on mixed
// bytes the ranks run to dozens.
struct FrontList {
    std::array<std::uint64_t, 32> words{};
};

// Moves `entry` to the front and returns the rank it had; the entry must be
// in the list.
inline int moveToFront(FrontList& list, std::uint8_t entry) {
    const std::uint64_t pattern = 0x0101010101010101ULL * entry;
    std::uint64_t carried = entry;  // goes into entry 0
    for (int k = 0;; ++k) {
        const std::uint64_t word = list.words[static_cast<std::size_t>(k)];
        const std::uint64_t found = zeroByteFlags(word ^ pattern);
        const std::uint64_t shifted = word << 8 | carried;
        if (found == 0) {
            list.words[static_cast<std::size_t>(k)] = shifted;
            carried = word >> 56;
            continue;
        }
        const int place = std::countr_zero(found) / 8;
        // Entries up to `place` move up; the ones after it stay.
        const std::uint64_t moved = place == 7 ? ~0ULL : (std::uint64_t{1} << (8 * place + 8)) - 1;
        list.words[static_cast<std::size_t>(k)] = (shifted & moved) | (word & ~moved);
        return 8 * k + place;
    }
}

// Move-to-front ranks of the last column, over the bytes the block uses,
// with runs of rank 0 written as RUNA/RUNB digits and an end-of-block.
Symbols rankLastColumn(std::span<const std::uint8_t> block, std::span<const std::int32_t> rotations,
                       const std::array<bool, 256>& used) {
    std::array<std::uint8_t, 256> seqOf{};
    FrontList front;
    int inUse = 0;
    for (int byte = 0; byte < 256; ++byte) {
        if (used[static_cast<std::size_t>(byte)]) {
            seqOf[static_cast<std::size_t>(byte)] = static_cast<std::uint8_t>(inUse);
            front.words[static_cast<std::size_t>(inUse / 8)] |=
                std::uint64_t{static_cast<std::uint8_t>(inUse)} << (8 * (inUse % 8));
            ++inUse;
        }
    }
    // Entries past the ones in use hold 0, as one in use does: a search
    // stops at the first match, which is that one.
    Symbols symbols;
    symbols.alphabetSize = inUse + 2;
    symbols.values.reserve(block.size() / 4 + 16);
    const std::size_t n = block.size();
    // The last column first, in a pass of its own: its reads of the block
    // are scattered, and apart from the ranking below, whose every step
    // waits on the one before, they overlap one another.
    std::vector<std::uint8_t> lastColumn(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto start = static_cast<std::size_t>(rotations[i]);
        lastColumn[i] = seqOf[block[start == 0 ? n - 1 : start - 1]];
    }
    std::int32_t zeros = 0;
    for (const std::uint8_t seq : lastColumn) {
        if ((front.words[0] & 0xff) == seq) {
            ++zeros;
            continue;
        }
        if (zeros != 0) {
            emitZeroRun(symbols, zeros);
            zeros = 0;
        }
        emit(symbols, moveToFront(front, seq) + 1);
    }
    if (zeros != 0) {
        emitZeroRun(symbols, zeros);
    }
    emit(symbols, inUse + 1);
    return symbols;
}

using CodeLengths = std::array<std::uint8_t, kMaxAlphabet>;

// Huffman code lengths for the first `size` weights, none longer than
// kMaxCodeLength: where the tree grows too deep, the weights are flattened
// (halved, kept above zero) and the tree built again. Each build merges the
// two lightest nodes, a leaf before a parent of the same weight and older
// parents first; leaves sorted once and parents in the order they are
// made are two queues already in that order, so the lightest of their heads
// is the lightest node (a heap would pick the same nodes, slower).
CodeLengths huffmanLengths(std::span<const std::int32_t> weights, int size) {
    const auto count = static_cast<std::size_t>(size);
    std::vector<std::int64_t> weight(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        weight[i] = std::max<std::int64_t>(weights[i], 1);
    }
    std::vector<std::int32_t> leaves(count);
    std::vector<std::int32_t> parent(2 * count);
    std::vector<std::uint8_t> depth(2 * count);
    CodeLengths lengths{};
    for (;;) {
        for (std::size_t i = 0; i < count; ++i) {
            leaves[i] = static_cast<std::int32_t>(i);
        }
        std::stable_sort(leaves.begin(), leaves.end(), [&](std::int32_t a, std::int32_t b) {
            return weight[static_cast<std::size_t>(a)] < weight[static_cast<std::size_t>(b)];
        });
        std::size_t nextLeaf = 0;
        std::size_t nextParent = count;  // parents are nodes count, count + 1, ...
        std::size_t made = count;
        auto lightest = [&] {
            const bool takeLeaf =
                nextLeaf < count &&
                (nextParent == made ||
                 weight[static_cast<std::size_t>(leaves[nextLeaf])] <= weight[nextParent]);
            return takeLeaf ? static_cast<std::size_t>(leaves[nextLeaf++]) : nextParent++;
        };
        while (made < 2 * count - 1) {
            const std::size_t a = lightest();
            const std::size_t b = lightest();
            weight[made] = weight[a] + weight[b];
            parent[a] = static_cast<std::int32_t>(made);
            parent[b] = static_cast<std::int32_t>(made);
            ++made;
        }
        // A parent is made after its children: depths from the root down.
        int deepest = 0;
        depth[made - 1] = 0;
        for (std::size_t node = made - 1; node-- > 0;) {
            depth[node] = static_cast<std::uint8_t>(
                std::min<int>(depth[static_cast<std::size_t>(parent[node])] + 1, 255));
        }
        for (std::size_t i = 0; i < count; ++i) {
            lengths[i] = std::max<std::uint8_t>(depth[i], 1);
            deepest = std::max<int>(deepest, depth[i]);
        }
        if (deepest <= kMaxCodeLength) {
            return lengths;
        }
        for (std::size_t i = 0; i < count; ++i) {
            weight[i] = weight[i] / 2 + 1;
        }
    }
}

// Selectors go out move-to-front coded, in unary: a table costs one bit
// more than its place in the list, and moves to the front.
using SelectorList = std::array<std::uint8_t, kMostTables>;
constexpr SelectorList kFirstSelectorList = {0, 1, 2, 3, 4, 5};

int takeSelector(SelectorList& front, std::uint8_t selector) {
    std::size_t rank = 0;
    // Always found; the bound keeps the search inside the list for the
    // compiler's sake.
    while (rank + 1 < front.size() && front[rank] != selector) {
        ++rank;
    }
    for (std::size_t i = rank; i > 0; --i) {
        front[i] = front[i - 1];
    }
    front[0] = selector;
    return static_cast<int>(rank);
}

struct Tables {
    int count = 0;
    std::vector<CodeLengths> lengths;
    std::vector<std::uint8_t> selectors;  // a table per group of symbols
};

void writeTables(const Tables& tables, int size, BitWriter& out);

// The starting point of `count` tables: the alphabet's frequencies split
// into `count` ranges of about equal weight, each range the cheap symbols
// (length 0, the rest 15) of one table.
std::vector<CodeLengths> startingTables(const Symbols& symbols, int count) {
    const int size = symbols.alphabetSize;
    std::vector<CodeLengths> lengths(static_cast<std::size_t>(count), CodeLengths{});
    std::int64_t remaining = static_cast<std::int64_t>(symbols.values.size());
    int first = 0;
    for (int table = count; table > 0; --table) {
        const std::int64_t target = remaining / table;
        std::int64_t taken = 0;
        int last = first - 1;
        while (taken < target && last < size - 1) {
            ++last;
            taken += symbols.frequencies[static_cast<std::size_t>(last)];
        }
        // Every other range between the first and the last hands its last
        // symbol on to the next: starting points from which the rounds
        // reach tables as good as libbzip2's (without this, streams of mixed
        // bytes came out up to 0.13 % larger).
        if (last > first && table != count && table != 1 && (count - table) % 2 == 1) {
            taken -= symbols.frequencies[static_cast<std::size_t>(last)];
            --last;
        }
        CodeLengths& range = lengths[static_cast<std::size_t>(table - 1)];
        for (int i = 0; i < size; ++i) {
            range[static_cast<std::size_t>(i)] = i >= first && i <= last ? 0 : 15;
        }
        first = last + 1;
        remaining -= taken;
    }
    return lengths;
}

using SymbolCounts = std::vector<std::array<std::int32_t, kMaxAlphabet>>;

// One round: each group of 50 symbols takes the table that codes it and its
// selector shortest, and its symbols are counted for that table. Returns
// true when any group changed table.
bool assignGroups(const Symbols& symbols, Tables& tables, SymbolCounts& counts) {
    // Every table's length of a symbol in one word, so that a group is
    // priced under all tables at once: a group's cost (at most 50 * 17)
    // fits its field.
    std::array<std::uint64_t, kMaxAlphabet> packed{};
    for (int table = 0; table < tables.count; ++table) {
        for (int i = 0; i < symbols.alphabetSize; ++i) {
            packed[static_cast<std::size_t>(i)] |=
                std::uint64_t{
                    tables.lengths[static_cast<std::size_t>(table)][static_cast<std::size_t>(i)]}
                << (kCostFieldBits * table);
        }
    }
    bool changed = false;
    // A group's price includes its selector's bits, as the list of
    // selectors stands after the groups before it.
    SelectorList front = kFirstSelectorList;
    for (std::size_t group = 0; group < tables.selectors.size(); ++group) {
        const std::size_t from = group * kGroupSize;
        const std::size_t to = std::min(from + kGroupSize, symbols.values.size());
        std::uint64_t costs = 0;
        for (std::size_t i = from; i < to; ++i) {
            costs += packed[symbols.values[i]];
        }
        std::uint8_t best = 0;
        std::uint64_t bestCost = UINT64_MAX;
        for (int rank = 0; rank < tables.count; ++rank) {
            const std::uint8_t table = front[static_cast<std::size_t>(rank)];
            const std::uint64_t cost =
                (costs >> (kCostFieldBits * table) & kCostFieldMask) + rank + 1;
            if (cost < bestCost || (cost == bestCost && table < best)) {
                best = table;
                bestCost = cost;
            }
        }
        takeSelector(front, best);
        changed = changed || tables.selectors[group] != best;
        tables.selectors[group] = best;
        for (std::size_t i = from; i < to; ++i) {
            ++counts[static_cast<std::size_t>(best)][symbols.values[i]];
        }
    }
    return changed;
}

// `count` code tables and a table for every 50 symbols: from the starting
// tables, the groups take their cheapest table and each table is rebuilt
// from the groups that took it, round by round until the groups settle
// (kTableRounds at most).
Tables tablesOfCount(const Symbols& symbols, int count) {
    Tables tables;
    tables.count = count;
    tables.lengths = startingTables(symbols, count);
    tables.selectors.assign((symbols.values.size() + kGroupSize - 1) / kGroupSize, 0);
    for (int round = 0; round < kTableRounds; ++round) {
        SymbolCounts counts(static_cast<std::size_t>(count),
                            std::array<std::int32_t, kMaxAlphabet>{});
        if (!assignGroups(symbols, tables, counts) && round > 0) {
            break;
        }
        for (int table = 0; table < count; ++table) {
            tables.lengths[static_cast<std::size_t>(table)] =
                huffmanLengths(counts[static_cast<std::size_t>(table)], symbols.alphabetSize);
        }
    }
    return tables;
}

// The bits the tables, the selectors and the symbols take in the block.
std::size_t codedBits(const Tables& tables, const Symbols& symbols) {
    BitWriter header;
    writeTables(tables, symbols.alphabetSize, header);
    std::size_t bits = header.bytes.size() * 8 + static_cast<std::size_t>(header.count);
    for (std::size_t i = 0; i < symbols.values.size(); ++i) {
        bits += tables.lengths[tables.selectors[i / kGroupSize]][symbols.values[i]];
    }
    return bits;
}

// Below this many symbols every count of tables is tried and the one that
// codes the block in the fewest bits kept. A table costs a few hundred
// bits of code lengths, which small blocks feel: the best count of the
// reference pairs' blocks under 70,000 symbols ran from 2 to 6, where
// libbzip2's rule, by the symbol count alone, takes 6 from 2,400 symbols
// (the demo payloads came out 5 % smaller). Above it six won on every
// block measured, and trying the others would take about 5 ms more on
// ipag -> ipagp's data block of 150,000 symbols.
constexpr std::size_t kTriedCountsBelow = 100000;

Tables chooseTables(const Symbols& symbols, int tableCount) {
    if (tableCount != 0) {
        return tablesOfCount(symbols, tableCount);
    }
    if (symbols.values.size() >= kTriedCountsBelow) {
        return tablesOfCount(symbols, kMostTables);
    }
    Tables best = tablesOfCount(symbols, kFewestTables);
    std::size_t bestBits = codedBits(best, symbols);
    for (int count = kFewestTables + 1; count <= kMostTables; ++count) {
        Tables tables = tablesOfCount(symbols, count);
        if (const std::size_t bits = codedBits(tables, symbols); bits < bestBits) {
            best = std::move(tables);
            bestBits = bits;
        }
    }
    return best;
}

// Canonical codes: shorter codes first, equal lengths in symbol order.
std::array<std::uint32_t, kMaxAlphabet> canonicalCodes(const CodeLengths& lengths, int size) {
    std::array<std::uint32_t, kMaxAlphabet> codes{};
    std::uint32_t next = 0;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
        for (int i = 0; i < size; ++i) {
            if (lengths[static_cast<std::size_t>(i)] == length) {
                codes[static_cast<std::size_t>(i)] = next++;
            }
        }
        next <<= 1;
    }
    return codes;
}

// Which of the 16 ranges of 16 byte values occur, then which values within
// each range that does.
void writeSymbolMap(const std::array<bool, 256>& used, BitWriter& out) {
    std::array<std::uint32_t, 16> rangeBits{};
    std::uint32_t ranges = 0;
    for (int range = 0; range < 16; ++range) {
        for (int j = 0; j < 16; ++j) {
            if (used[static_cast<std::size_t>(range * 16 + j)]) {
                rangeBits[static_cast<std::size_t>(range)] |= 0x8000u >> j;
            }
        }
        if (rangeBits[static_cast<std::size_t>(range)] != 0) {
            ranges |= 0x8000u >> range;
        }
    }
    writeBits(out, 16, ranges);
    for (const std::uint32_t bits : rangeBits) {
        if (bits != 0) {
            writeBits(out, 16, bits);
        }
    }
}

void writeTables(const Tables& tables, int size, BitWriter& out) {
    writeBits(out, 3, static_cast<std::uint32_t>(tables.count));
    writeBits(out, 15, static_cast<std::uint32_t>(tables.selectors.size()));
    SelectorList front = kFirstSelectorList;
    for (const std::uint8_t selector : tables.selectors) {
        const int rank = takeSelector(front, selector);
        for (int i = 0; i < rank; ++i) {
            writeBits(out, 1, 1);
        }
        writeBits(out, 1, 0);
    }
    // Each length as a step from the one before: 10 up, 11 down, 0 done.
    for (const CodeLengths& lengths : tables.lengths) {
        int current = lengths[0];
        writeBits(out, 5, static_cast<std::uint32_t>(current));
        for (int i = 0; i < size; ++i) {
            const int length = lengths[static_cast<std::size_t>(i)];
            for (; current < length; ++current) {
                writeBits(out, 2, 2);
            }
            for (; current > length; --current) {
                writeBits(out, 2, 3);
            }
            writeBits(out, 1, 0);
        }
    }
}

}  // namespace

void flushBits(BitWriter& writer) {
    if (writer.count > 0) {
        writeBits(writer, 8 - writer.count, 0);
    }
}

void appendBits(BitWriter& to, const BitWriter& from) {
    if (to.count == 0) {
        to.bytes.insert(to.bytes.end(), from.bytes.begin(), from.bytes.end());
    } else {
        // Four bytes a step: shifting them into place is the whole cost.
        std::size_t at = 0;
        for (; at + 4 <= from.bytes.size(); at += 4) {
            writeBits(to, 32,
                      std::uint32_t{from.bytes[at]} << 24 |
                          std::uint32_t{from.bytes[at + 1]} << 16 |
                          std::uint32_t{from.bytes[at + 2]} << 8 | from.bytes[at + 3]);
        }
        for (; at < from.bytes.size(); ++at) {
            writeBits(to, 8, from.bytes[at]);
        }
    }
    if (from.count > 0) {
        writeBits(to, from.count, static_cast<std::uint32_t>(from.pending));
    }
}

bool writeBzip2Block(std::span<const std::uint8_t> block, std::uint32_t crc, BitWriter& out,
                     int tableCount) {
    std::array<bool, 256> used{};
    for (const std::uint8_t byte : block) {
        used[byte] = true;
    }
    const std::vector<std::int32_t> rotations = sortedRotations(block);
    if (rotations.empty()) {
        return false;
    }
    const auto origin = static_cast<std::uint32_t>(
        std::find(rotations.begin(), rotations.end(), 0) - rotations.begin());
    const Symbols symbols = rankLastColumn(block, rotations, used);
    const Tables tables = chooseTables(symbols, tableCount);

    writeBits(out, 24, 0x314159);
    writeBits(out, 24, 0x265359);
    writeBits(out, 32, crc);
    writeBits(out, 1, 0);  // not randomised
    writeBits(out, 24, origin);
    writeSymbolMap(used, out);
    writeTables(tables, symbols.alphabetSize, out);
    std::vector<std::array<std::uint32_t, kMaxAlphabet>> codes;
    for (const CodeLengths& lengths : tables.lengths) {
        codes.push_back(canonicalCodes(lengths, symbols.alphabetSize));
    }
    for (std::size_t i = 0; i < symbols.values.size(); ++i) {
        const std::size_t table = tables.selectors[i / kGroupSize];
        const std::uint16_t value = symbols.values[i];
        writeBits(out, tables.lengths[table][value], codes[table][value]);
    }
    return true;
}

}  // namespace mkpayload
