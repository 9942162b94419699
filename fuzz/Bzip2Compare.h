#pragma once
// Drives the sequential and the parallel bzip2 decoders over the same reply, cut
// into chunks the same way, as the transfer does: streams back to back, each
// ending with BZ_STREAM_END, the first other result ending the reply. What each
// run saw is kept so that the two can be compared.

#include "engine/ParallelBzip2.h"

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

struct Bzip2Outcome
{
    std::vector<std::string> streams; // decoded bytes of each stream, the last possibly unfinished
    std::vector<int64_t> streamEnds;  // input position after each finished stream
    int result = BZ_OK;               // the result that ended the reply, BZ_OK when it ran out
    int64_t magicAt = -1;             // BZ_DATA_ERROR_MAGIC: where the failing step started
    std::string failedStep;           // sequential: what the failing step decoded, never handed on
};

// Whether the parallel run saw what the sequential one did. Where a stream fails,
// libbz2 drops the output of its failing step, whose bounds depend on the chunks;
// the parallel decoder may hand on less or more of it, never anything else.
inline std::string bzip2Mismatch(const Bzip2Outcome& sequential, const Bzip2Outcome& parallel)
{
    if (parallel.result != sequential.result)
        return "result " + std::to_string(parallel.result) + ", not " + std::to_string(sequential.result);
    if (parallel.magicAt != sequential.magicAt)
        return "magic error at " + std::to_string(parallel.magicAt) + ", not " + std::to_string(sequential.magicAt);
    if (parallel.streamEnds != sequential.streamEnds)
        return "streams end elsewhere";
    if (parallel.streams.size() != sequential.streams.size())
        return "another number of streams";
    for (size_t i = 0; i < sequential.streams.size(); ++i) {
        const std::string& expected = sequential.streams[i];
        const std::string& actual = parallel.streams[i];
        const bool failed = i + 1 == sequential.streams.size() && sequential.result != BZ_OK;
        if (!failed && actual != expected)
            return "stream " + std::to_string(i) + " has " + std::to_string(actual.size()) + " bytes, not "
                + std::to_string(expected.size());
        const std::string bound = expected + sequential.failedStep;
        if (failed && (actual.size() > bound.size() || bound.compare(0, actual.size(), actual) != 0))
            return "failed stream " + std::to_string(i) + " differs";
    }
    return {};
}

// Chunk sizes of one run, from a seed: mostly small, sometimes large.
class Bzip2Chunker
{
public:
    explicit Bzip2Chunker(uint32_t seed) : random_(seed) { }

    size_t next(size_t left)
    {
        const uint32_t kind = random_() % 8;
        size_t n = kind < 3 ? 1 + random_() % 16 : kind < 6 ? 1 + random_() % 4096 : 1 + random_() % 300000;
        return n < left ? n : left;
    }

private:
    std::mt19937 random_;
};

template<typename Decoder>
Bzip2Outcome decodeReply(Decoder& decoder, std::string_view reply, uint32_t seed)
{
    constexpr bool parallel = requires
    {
        decoder.next();
    };
    Bzip2Outcome outcome;
    outcome.streams.emplace_back();
    const Bzip2Sink sink = [&](const char* data, size_t n) {
        outcome.streams.back().append(data, n);
        return BZ_OK;
    };
    decoder.start();
    Bzip2Chunker chunker(seed);
    size_t position = 0;
    while (position < reply.size()) {
        const size_t n = chunker.next(reply.size() - position);
        const char* chunk = reply.data() + position;
        size_t offset = 0;
        while (offset < n) {
            const Bzip2Step step = decoder.feed(chunk + offset, n - offset, sink);
            if (step.result == BZ_OK)
                break;
            if (step.result != BZ_STREAM_END) {
                outcome.result = step.result;
                if constexpr (!parallel)
                    outcome.failedStep = decoder.failedOutput();
                if (step.result == BZ_DATA_ERROR_MAGIC)
                    outcome.magicAt = static_cast<int64_t>(position + offset);
                return outcome;
            }
            offset += step.consumed;
            if constexpr (parallel) {
                outcome.streamEnds.push_back(decoder.endedAt());
                decoder.next();
            } else {
                outcome.streamEnds.push_back(static_cast<int64_t>(position + offset));
                decoder.start();
            }
            outcome.streams.emplace_back();
        }
        position += n;
    }
    if constexpr (parallel) {
        // The streams whose ends waited for their blocks, then what is left.
        Bzip2Step step = decoder.finish(sink);
        for (; step.result == BZ_STREAM_END; step = decoder.finish(sink)) {
            outcome.streamEnds.push_back(decoder.endedAt());
            outcome.streams.emplace_back();
            decoder.next();
        }
        outcome.result = step.result;
        if (step.result == BZ_DATA_ERROR_MAGIC)
            outcome.magicAt = static_cast<int64_t>(reply.size());
    }
    return outcome;
}
