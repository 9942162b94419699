#pragma once
// bzip2 decoding on libbz2, one stream at a time, fed in whatever chunks the
// network delivers. Bzip2Sequential is libbz2's own streaming decoder;
// Bzip2Parallel gives the same output and the same results, but decodes the
// blocks of a stream on worker threads (one per logical processor).
//
// A bzip2 stream is "BZh" + level digit, blocks that each start with the 48-bit
// magic 0x314159265359 at any bit offset, then the end marker 0x177245385090
// and the combined CRC. Blocks are independent, so each can be decoded by libbz2
// as a one-block stream of its own: the stream's own header (its level bounds the
// block), the block's bits moved to a byte boundary, the end marker and the
// block's CRC as combined CRC. Such a piece is trusted only when libbz2 ends it
// exactly where its input ends; the real combined CRC is then checked per
// stream. Anything unclear (a magic that occurs by chance inside compressed data,
// a block that decodes past the in-flight bound, a piece that never ends)
// switches the rest of that stream to libbz2's sequential decoding, so that the
// output and the result are always those of the sequential decoder.

#include <bzlib.h>

#include <atomic>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// Decoder memory kept from one stream to the next (see ParallelBzip2.cpp).
struct Bzip2Memory;

// Receives decoded bytes in stream order, at most 64 KiB at a time. BZ_OK goes
// on; any other value stops the decoder, which then returns that value.
using Bzip2Sink = std::function<int(const char* data, size_t n)>;

// What one feed did: `result` is BZ_OK (all input taken, the stream goes on),
// BZ_STREAM_END (the stream ended after `consumed` bytes of the input), a libbz2
// error, or what the sink returned.
struct Bzip2Step
{
    int result = BZ_OK;
    size_t consumed = 0;
};

// libbz2's streaming decoder over one stream.
class Bzip2Sequential
{
public:
    Bzip2Sequential() = default;
    Bzip2Sequential(const Bzip2Sequential&) = delete;
    Bzip2Sequential& operator=(const Bzip2Sequential&) = delete;
    ~Bzip2Sequential() { end(); }

    // Streams started after this take libbz2's memory from `memory`, which must
    // outlive them; null: the library's own allocator.
    void useMemory(Bzip2Memory* memory) { memory_ = memory; }
    // Starts a new stream (ending an unfinished one); the libbz2 init result.
    int start();
    // Starts the rest of a stream: `prefix` is decoded first and the first `skip`
    // decoded bytes are dropped (a stand-in for the blocks already decoded).
    int startWithPrefix(std::string prefix, size_t skip);
    void end();
    bool active() const { return active_; }
    // BZ_PARAM_ERROR when no stream is started.
    Bzip2Step feed(const char* data, size_t n, const Bzip2Sink& sink);
    // Decoded bytes handed to the sink in this stream.
    int64_t decodedBytes() const { return delivered_; }
    // What libbz2 decoded in the step that failed, which is never handed on.
    std::string_view failedOutput() const { return {out_.get(), failedSize_}; }

private:
    int run(const Bzip2Sink& sink, bool& ended);

    bz_stream strm_{};
    bool active_ = false;
    std::string prefix_;
    size_t prefixUsed_ = 0;
    size_t skip_ = 0;
    int64_t delivered_ = 0;
    std::unique_ptr<char[]> out_;
    size_t failedSize_ = 0;
    Bzip2Memory* memory_ = nullptr;
};

class Bzip2Parallel
{
public:
    // `workers` 0: one per logical processor.
    explicit Bzip2Parallel(unsigned workers = 0);
    Bzip2Parallel(const Bzip2Parallel&) = delete;
    Bzip2Parallel& operator=(const Bzip2Parallel&) = delete;
    ~Bzip2Parallel();

    // Starts a new stream with no input held: any read-ahead is dropped.
    int start();
    // Starts the stream that follows the one that just ended, at the input's
    // position after it: bytes already read ahead stay held, and a caller feeds
    // the rest of its chunk again from the returned `consumed`.
    int next();
    // Drops the stream and every byte held.
    void end();
    bool active() const { return active_; }
    // The input continues at the end of the last `consumed`. BZ_PARAM_ERROR when
    // no stream is started. A stream whose blocks are still being decoded may be
    // reported ended by a later feed, with `consumed` 0 when it ended before that
    // feed's input (the bytes after it are held already); every stream that ended
    // is reported by the feed whose input ends exactly at a stream's end, and by
    // `finish`.
    Bzip2Step feed(const char* data, size_t n, const Bzip2Sink& sink);
    // No more input comes: decodes what the sequential decoder would have decoded
    // of the current stream by now (BZ_OK when it has not ended). Called again
    // after each BZ_STREAM_END and `next`, it reports the streams that follow.
    Bzip2Step finish(const Bzip2Sink& sink);
    // The input position, counted from start(), after the stream that ended last.
    int64_t endedAt() const { return endedAt_; }
    int64_t decodedBytes() const { return delivered_; }
    // How many times a stream went over to sequential decoding since start().
    unsigned sequentialFallbacks() const { return fallbacks_; }
    // How many blocks decoded past a job's output and were decoded in order.
    unsigned orderedBlocks() const { return orderedBlocks_; }
    // The longest piece a job takes; a longer one is decoded in order.
    static constexpr size_t kPieceCap = size_t(3) << 20;

private:
    struct Job;
    struct Piece;
    class Pool;
    enum class ScanState
    {
        header,
        firstBlock,
        blocks,
        endCrc,
        halted
    };
    enum class WaitMode
    {
        none,
        front,
        all
    };

    void reset();
    void ingest(const char* data, size_t n);
    // Finds what the held bytes tell; false when jobs in flight reach the bound.
    // The steps return whether their state changed (blocks: false at the bound).
    bool scan();
    bool scanHeader();
    bool scanFirstBlock();
    bool scanBlocks();
    bool scanEndCrc();
    int64_t magicAt(uint16_t mask) const;
    void probeOpenBlock();
    void pushBlock(int64_t startBit, int64_t endBit);
    void pushPiece(Piece piece);
    // Applies the pieces of the current stream in order, waiting for no job, the
    // first one, or all of them.
    // Returns true with `step` set when the stream ended or failed.
    bool resolve(WaitMode mode, const Bzip2Sink& sink, Bzip2Step& step);
    bool mustSettle() const;
    void enterFallback(int64_t bit);
    bool runFallback(const Bzip2Sink& sink, Bzip2Step& step);
    bool decodeInOrder(Job& job, const Bzip2Sink& sink, Bzip2Step& step);
    void dropPieces();
    void release();
    uint64_t bitsAt(int64_t bit, int count) const;

    // Decoded bytes the jobs hold (see Job::grow); outlives the pool's workers.
    std::atomic<int64_t> staged_{0};
    std::unique_ptr<Pool> pool_;
    unsigned workerCount_ = 1;
    size_t maxJobs_ = 4;
    bool active_ = false;

    // Held input: the bytes from `base_` to `base_ + held_.size()` (absolute).
    std::string held_;
    int64_t base_ = 0;
    // Absolute input position where the caller's next chunk starts.
    int64_t consumedAbs_ = 0;
    // Absolute input position where the chunk being fed starts.
    int64_t chunkStart_ = 0;
    // Absolute input position after the stream that ended last.
    int64_t endedAt_ = 0;

    // The scanner runs ahead of the current stream, into the streams that follow.
    ScanState scanState_ = ScanState::header;
    int64_t streamByte_ = 0; // header of the stream being scanned
    int level_ = 0;          // its level digit
    int64_t pieceStart_ = 0; // bit of the open block's magic, or of the end marker
    int64_t scanByte_ = 0;   // next byte the magic search looks at
    int64_t openSeen_ = -1;  // the open block at the end of the last scan
    int64_t probed_ = -1;    // the open block whose start has been checked
    uint32_t streamSerial_ = 0;

    std::deque<Piece> pieces_;
    size_t jobsInFlight_ = 0;

    // The current stream, as the caller sees it.
    uint32_t currentSerial_ = 0;
    int currentLevel_ = 0;
    uint32_t combined_ = 0;
    int64_t delivered_ = 0;
    bool started_ = false; // its header has been accepted

    // The update thread's libbz2 memory, kept like a worker's.
    std::unique_ptr<Bzip2Memory> memory_;
    Bzip2Sequential ordered_; // large blocks, one at a time
    unsigned orderedBlocks_ = 0;
    Bzip2Sequential fallback_;
    int64_t fallbackByte_ = 0; // next held byte the sequential decoder takes
    unsigned fallbacks_ = 0;
};

// The CRC of bzip2 blocks (CRC-32, most significant bit first).
uint32_t bzip2BlockCrc(const char* data, size_t n);
