// Block-parallel bzip2 decoding on libbz2 (see ParallelBzip2.h).

#include "engine/ParallelBzip2.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace {

constexpr size_t kStepSize = 65536;

// What a block of this level decodes to at most without runs of one byte.
size_t outputCapacity(int level)
{
    return size_t(level) * 100000;
}

// How far a job's output may grow past that, runs included.
constexpr size_t kOutputGrowth = 4;
constexpr uint64_t kBlockMagic = 0x314159265359;
constexpr uint64_t kEndMagic = 0x177245385090;

struct CrcTable
{
    std::array<uint32_t, 256> forward{};
    std::array<uint8_t, 256> byLowByte{}; // index of the entry with that low byte

    CrcTable()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i << 24;
            for (int k = 0; k < 8; ++k)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04c11db7u : c << 1;
            forward[i] = c;
            byLowByte[c & 0xff] = static_cast<uint8_t>(i);
        }
    }
};

const CrcTable& crcTable()
{
    static const CrcTable table;
    return table;
}

uint32_t crcUpdate(uint32_t crc, const char* data, size_t n)
{
    const auto& t = crcTable().forward;
    for (size_t i = 0; i < n; ++i)
        crc = (crc << 8) ^ t[(crc >> 24) ^ static_cast<uint8_t>(data[i])];
    return crc;
}

// Four bytes that take the CRC register from `from` to `to`. Four bytes fed to
// register r give (r ^ bytes) * x^32 mod G, so the bytes are `from` xor the
// register that four zero bytes carry to `to`, found by running them backwards
// (a shifted register ends in a zero byte, so the low byte names the table entry).
std::array<char, 4> crcForge(uint32_t from, uint32_t to)
{
    const CrcTable& t = crcTable();
    uint32_t r = to;
    for (int k = 0; k < 4; ++k) {
        const uint8_t i = t.byLowByte[r & 0xff];
        r = ((r ^ t.forward[i]) >> 8) | (uint32_t(i) << 24);
    }
    const uint32_t bytes = r ^ from;
    return {char(bytes >> 24), char(bytes >> 16), char(bytes >> 8), char(bytes)};
}

uint64_t readBits(const char* data, size_t size, int64_t bit, int count)
{
    const size_t first = static_cast<size_t>(bit >> 3);
    uint64_t acc = 0;
    for (size_t i = 0; i < 8; ++i)
        acc = (acc << 8) | (first + i < size ? static_cast<uint8_t>(data[first + i]) : 0u);
    const int offset = static_cast<int>(bit & 7);
    return (acc >> (64 - offset - count)) & ((uint64_t(1) << count) - 1);
}

// Appends bits, most significant first, to a byte string.
struct BitWriter
{
    std::string& out;
    uint32_t acc = 0;
    int used = 0;

    void put(uint64_t value, int count)
    {
        for (int k = count - 1; k >= 0; --k) {
            acc = (acc << 1) | ((value >> k) & 1u);
            if (++used == 8) {
                out.push_back(static_cast<char>(acc));
                acc = 0;
                used = 0;
            }
        }
    }

    void flush()
    {
        if (used > 0)
            out.push_back(static_cast<char>(acc << (8 - used)));
        used = 0;
    }
};

// The filter of the magic search: for each 16-bit value at a byte position, the
// (offset, magic) pairs whose pattern holds those bits as its first whole bytes.
struct MagicFilter
{
    std::array<uint16_t, 65536> mask{};

    static uint64_t magic(int entry) { return (entry & 1) ? kEndMagic : kBlockMagic; }
    static int offset(int entry) { return entry >> 1; }

    MagicFilter()
    {
        for (int entry = 0; entry < 16; ++entry) {
            const int o = offset(entry);
            const unsigned shift = o == 0 ? 32 : 24 + o;
            mask[(magic(entry) >> shift) & 0xffff] |= uint16_t(1u << entry);
        }
    }
};

const MagicFilter& magicFilter()
{
    static const MagicFilter filter;
    return filter;
}

// A one-block stream whose block decodes to bytes with the given CRC, cut where
// the end marker starts, so that the cut falls `bitOffset` bits into a byte. Put
// in front of the rest of a real stream it gives libbz2 the combined CRC of the
// blocks already decoded. `skip` receives the block's decoded size.
std::string standInBlock(uint32_t combined, int level, int bitOffset, size_t& skip)
{
    for (int filler = 0; filler < 4096; ++filler) {
        std::string data;
        for (int i = 0; i < filler % 64; ++i)
            data.push_back(static_cast<char>('a' + (i * 7 + filler) % 26));
        data += std::to_string(filler);
        const uint32_t reg = crcUpdate(0xffffffffu, data.data(), data.size());
        const auto forged = crcForge(reg, ~combined);
        data.append(forged.data(), forged.size());
        if (bzip2BlockCrc(data.data(), data.size()) != combined)
            continue;
        std::string stream(data.size() + 700, '\0');
        unsigned length = static_cast<unsigned>(stream.size());
        if (BZ2_bzBuffToBuffCompress(stream.data(), &length, data.data(), static_cast<unsigned>(data.size()), 1, 0, 0)
            != BZ_OK)
            continue;
        const int64_t total = int64_t(length) * 8;
        for (int64_t at = total - 80; at >= total - 87 && at >= 32; --at) {
            if (readBits(stream.data(), length, at, 48) != kEndMagic
                || readBits(stream.data(), length, at + 48, 32) != combined)
                continue;
            if ((at & 7) != bitOffset)
                break;
            stream.resize(static_cast<size_t>((at + 7) / 8));
            stream[3] = static_cast<char>('0' + level);
            skip = data.size();
            return stream;
        }
    }
    throw std::runtime_error("no stand-in block");
}

// The block at `shift` bits into `input` as a one-block stream: the stream's
// header, the block's bits moved to a byte boundary and, when `crc` is given, the
// end marker with the block's CRC as the combined CRC.
std::string oneBlockStream(const std::string& input, int shift, int64_t bits, int level, const uint32_t* crc)
{
    std::string stream = "BZh";
    stream.push_back(static_cast<char>('0' + level));
    stream.reserve(static_cast<size_t>(bits / 8) + 20);
    const size_t whole = static_cast<size_t>(bits / 8);
    const auto* src = reinterpret_cast<const uint8_t*>(input.data());
    if (shift == 0)
        stream.append(input.data(), whole);
    else
        for (size_t i = 0; i < whole; ++i)
            stream.push_back(static_cast<char>((src[i] << shift) | (src[i + 1] >> (8 - shift))));
    BitWriter writer{stream};
    const int rest = static_cast<int>(bits % 8);
    if (rest > 0)
        writer.put(readBits(input.data(), input.size(), int64_t(whole) * 8 + shift, rest), rest);
    if (crc) {
        writer.put(kEndMagic, 48);
        writer.put(*crc, 32);
    }
    writer.flush();
    return stream;
}

// Whether libbz2 refuses the start of a block before its input runs out.
bool refusesBlockStart(const std::string& stream)
{
    bz_stream strm{};
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK)
        return false;
    std::vector<char> out(kStepSize);
    strm.next_in = const_cast<char*>(stream.data());
    strm.avail_in = static_cast<unsigned>(stream.size());
    int result = BZ_OK;
    do {
        strm.next_out = out.data();
        strm.avail_out = static_cast<unsigned>(out.size());
        result = BZ2_bzDecompress(&strm);
    } while (result == BZ_OK && strm.avail_in > 0);
    BZ2_bzDecompressEnd(&strm);
    return result != BZ_OK && result != BZ_STREAM_END;
}

} // namespace

// libbz2 allocates its block array (4 bytes per byte of block, 3.6 MB at level 9)
// for every stream. Fresh pages for every job cost page faults and, in the random
// walk over that array, TLB misses that made a worker's output stage about twice as
// slow as a long-lived decoder's; each worker therefore keeps its allocations, in
// huge pages where the system gives them. They are mapped directly: long-lived
// decoder state has no business in the heap that file data passes through.
struct Bzip2Memory
{
    struct Slot
    {
        void* memory;
        size_t size;
        bool used;
    };
    std::vector<Slot> slots;

    Bzip2Memory() = default;
    Bzip2Memory(const Bzip2Memory&) = delete;
    Bzip2Memory& operator=(const Bzip2Memory&) = delete;

    ~Bzip2Memory()
    {
        for (const Slot& slot : slots)
            munmap(slot.memory, slot.size);
    }

    static void* allocate(void* opaque, int items, int size)
    {
        auto* self = static_cast<Bzip2Memory*>(opaque);
        const size_t n = size_t(items) * size_t(size);
        for (Slot& slot : self->slots)
            if (!slot.used && slot.size >= n) {
                slot.used = true;
                return slot.memory;
            }
        // Huge pages need 2 MiB alignment: map one more, keep the aligned part.
        constexpr size_t kHuge = size_t(2) << 20;
        const size_t rounded = (n + kHuge - 1) / kHuge * kHuge;
        void* mapped = mmap(nullptr, rounded + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return nullptr;
        const auto start = reinterpret_cast<uintptr_t>(mapped);
        const uintptr_t aligned = (start + kHuge - 1) / kHuge * kHuge;
        if (aligned > start)
            munmap(mapped, aligned - start);
        if (const uintptr_t tail = start + rounded + kHuge - (aligned + rounded); tail > 0)
            munmap(reinterpret_cast<void*>(aligned + rounded), tail);
        void* memory = reinterpret_cast<void*>(aligned);
        madvise(memory, rounded, MADV_HUGEPAGE);
        self->slots.push_back({memory, rounded, true});
        return memory;
    }

    static void release(void* opaque, void* memory)
    {
        for (Slot& slot : static_cast<Bzip2Memory*>(opaque)->slots)
            if (slot.memory == memory)
                slot.used = false;
    }

    void attach(bz_stream& strm)
    {
        strm.bzalloc = &Bzip2Memory::allocate;
        strm.bzfree = &Bzip2Memory::release;
        strm.opaque = this;
    }
};

namespace {

} // namespace

uint32_t bzip2BlockCrc(const char* data, size_t n)
{
    return ~crcUpdate(0xffffffffu, data, n);
}

// ---------------------------------------------------------------- sequential

int Bzip2Sequential::start()
{
    return startWithPrefix({}, 0);
}

int Bzip2Sequential::startWithPrefix(std::string prefix, size_t skip)
{
    end();
    strm_ = bz_stream{};
    if (memory_)
        memory_->attach(strm_);
    const int result = BZ2_bzDecompressInit(&strm_, 0, 0);
    active_ = result == BZ_OK;
    prefix_ = std::move(prefix);
    prefixUsed_ = 0;
    skip_ = skip;
    delivered_ = 0;
    failedSize_ = 0;
    if (!out_)
        out_ = std::make_unique_for_overwrite<char[]>(kStepSize);
    return result;
}

void Bzip2Sequential::end()
{
    if (active_)
        BZ2_bzDecompressEnd(&strm_);
    active_ = false;
}

// Decodes the input set in `strm_` in steps of at most 64 KiB until it is used up.
// Only the output of steps that succeed is handed on.
int Bzip2Sequential::run(const Bzip2Sink& sink, bool& ended)
{
    for (;;) {
        strm_.next_out = out_.get();
        strm_.avail_out = kStepSize;
        const int result = BZ2_bzDecompress(&strm_);
        if (result != BZ_OK && result != BZ_STREAM_END) {
            failedSize_ = kStepSize - strm_.avail_out;
            return result;
        }
        const char* decoded = out_.get();
        size_t k = kStepSize - strm_.avail_out;
        const size_t dropped = std::min(k, skip_);
        skip_ -= dropped;
        decoded += dropped;
        k -= dropped;
        if (k > 0) {
            delivered_ += static_cast<int64_t>(k);
            if (const int stop = sink(decoded, k); stop != BZ_OK)
                return stop;
        }
        if (result == BZ_STREAM_END) {
            ended = true;
            return result;
        }
        if (strm_.avail_in == 0 && strm_.avail_out != 0)
            return BZ_OK;
    }
}

Bzip2Step Bzip2Sequential::feed(const char* data, size_t n, const Bzip2Sink& sink)
{
    if (!active_)
        return {BZ_PARAM_ERROR, 0};
    bool ended = false;
    if (prefixUsed_ < prefix_.size()) {
        strm_.next_in = prefix_.data() + prefixUsed_;
        strm_.avail_in = static_cast<unsigned>(prefix_.size() - prefixUsed_);
        const int result = run(sink, ended);
        prefixUsed_ = prefix_.size() - strm_.avail_in;
        if (result != BZ_OK)
            return {result, 0};
    }
    strm_.next_in = const_cast<char*>(data);
    strm_.avail_in = static_cast<unsigned>(n);
    const int result = run(sink, ended);
    return {result, n - strm_.avail_in};
}

// ---------------------------------------------------------------- parallel

struct Bzip2Parallel::Job
{
    // Set before the job is queued.
    std::string input; // whole bytes holding the block's bits
    int shift = 0;     // where the block starts in input[0]
    int64_t bits = 0;
    uint32_t crc = 0;
    int level = 0;
    // The decoded bytes all jobs of the decoder hold, and the most they may hold
    // before a job's output grows past its level's first size.
    std::atomic<int64_t>* staged = nullptr;
    int64_t stagingLimit = 0;
    // Guarded by the pool's lock.
    enum class State
    {
        queued,
        accepted, // decoded into `output`
        large,    // valid, but decodes past `output`: decoded again in order from `stream`
        rejected
    } state = State::queued;
    bool done = false;
    bool cancelled = false;
    // Written by the worker before `done`.
    std::string stream; // the one-block stream, kept for a large block
    std::unique_ptr<char[]> output;
    size_t outputSize = 0;
    size_t reserved = 0; // counted in `staged`

    ~Job() { releaseOutput(); }
    void decode();
    bool grow(size_t& capacity);
    void releaseOutput()
    {
        output.reset();
        if (staged && reserved > 0)
            staged->fetch_sub(static_cast<int64_t>(reserved));
        reserved = 0;
    }
};

// Grows the output by half, up to the cap, when the decoder's staged bytes allow it.
bool Bzip2Parallel::Job::grow(size_t& capacity)
{
    const size_t grown = std::min(capacity + capacity / 2, outputCapacity(level) * kOutputGrowth);
    const auto extra = static_cast<int64_t>(grown - capacity);
    if (extra <= 0)
        return false;
    int64_t now = staged->load();
    do {
        if (now + extra > stagingLimit)
            return false;
    } while (!staged->compare_exchange_weak(now, now + extra));
    reserved += static_cast<size_t>(extra);
    auto larger = std::make_unique_for_overwrite<char[]>(grown);
    std::copy_n(output.get(), outputSize, larger.get());
    output = std::move(larger);
    capacity = grown;
    return true;
}

void Bzip2Parallel::Job::decode()
{
    stream = oneBlockStream(input, shift, bits, level, &crc);
    input = std::string();

    thread_local Bzip2Memory memory;
    bz_stream strm{};
    memory.attach(strm);
    if (BZ2_bzDecompressInit(&strm, 0, 0) != BZ_OK) {
        state = State::rejected;
        return;
    }
    // The output starts at what a block of this level holds without runs of one
    // byte, and grows for one that decodes to more while the decoder's staged bytes
    // stay within their limit; a block that decodes past that is only validated
    // here, so the decoded bytes in flight stay bounded whatever the data.
    size_t capacity = outputCapacity(level);
    output = std::make_unique_for_overwrite<char[]>(capacity);
    reserved = capacity;
    staged->fetch_add(static_cast<int64_t>(capacity));
    strm.next_in = const_cast<char*>(stream.data());
    strm.avail_in = static_cast<unsigned>(stream.size());
    int result = BZ_OK;
    do {
        strm.next_out = output.get() + outputSize;
        strm.avail_out = static_cast<unsigned>(capacity - outputSize);
        result = BZ2_bzDecompress(&strm);
        outputSize = capacity - strm.avail_out;
    } while (result == BZ_OK && strm.avail_out == 0 && grow(capacity));
    bool past = false;
    while (result == BZ_OK && strm.avail_out == 0) {
        thread_local std::unique_ptr<char[]> scratch = std::make_unique_for_overwrite<char[]>(kStepSize);
        strm.next_out = scratch.get();
        strm.avail_out = kStepSize;
        result = BZ2_bzDecompress(&strm);
        past = past || strm.avail_out < kStepSize;
    }
    BZ2_bzDecompressEnd(&strm);
    if (result == BZ_STREAM_END && strm.avail_in == 0)
        state = past ? State::large : State::accepted;
    else
        state = State::rejected;
    if (state != State::accepted)
        releaseOutput();
    if (state != State::large)
        stream = std::string();
}

class Bzip2Parallel::Pool
{
public:
    explicit Pool(unsigned count)
    {
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] { work(); });
    }

    ~Pool()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            thread.join();
    }

    void submit(std::shared_ptr<Job> job)
    {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
        }
        wake_.notify_one();
    }

    bool done(const Job& job)
    {
        std::lock_guard lock(mutex_);
        return job.done;
    }

    void wait(const Job& job)
    {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return job.done; });
    }

    void cancel(Job& job)
    {
        std::lock_guard lock(mutex_);
        job.cancelled = true;
    }

private:
    void work()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
                if (stop_)
                    return;
                job = std::move(queue_.front());
                queue_.pop_front();
                if (job->cancelled)
                    continue;
            }
            job->decode();
            {
                std::lock_guard lock(mutex_);
                job->done = true;
            }
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Job>> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};

struct Bzip2Parallel::Piece
{
    enum class Kind
    {
        streamStart,
        badHeader,
        block,
        streamEnd,
        unclear
    };
    explicit Piece(Kind k) : kind(k) { }

    Kind kind;
    uint32_t serial = 0;
    int64_t bit = 0;     // where it starts in the input
    int64_t endByte = 0; // streamEnd: the byte after the stream
    uint32_t crc = 0;    // streamEnd: the stored combined CRC
    int level = 0;       // streamStart
    std::shared_ptr<Job> job;
};

Bzip2Parallel::Bzip2Parallel(unsigned workers)
{
    if (workers == 0)
        workers = std::max(1u, std::thread::hardware_concurrency());
    maxJobs_ = size_t(workers) + 2;
    workerCount_ = workers;
}

Bzip2Parallel::~Bzip2Parallel()
{
    dropPieces();
}

void Bzip2Parallel::reset()
{
    dropPieces();
    fallback_.end();
    held_.clear();
    base_ = 0;
    consumedAbs_ = 0;
    endedAt_ = 0;
    scanState_ = ScanState::header;
    streamByte_ = 0;
    scanByte_ = 0;
    streamSerial_ = 0;
    openSeen_ = -1;
    probed_ = -1;
    currentSerial_ = 0;
    started_ = false;
    delivered_ = 0;
    combined_ = 0;
    fallbacks_ = 0;
    orderedBlocks_ = 0;
}

int Bzip2Parallel::start()
{
    if (!pool_)
        pool_ = std::make_unique<Pool>(workerCount_);
    reset();
    active_ = true;
    return BZ_OK;
}

int Bzip2Parallel::next()
{
    if (!pool_)
        return start();
    ++currentSerial_;
    started_ = false;
    delivered_ = 0;
    combined_ = 0;
    active_ = true;
    return BZ_OK;
}

void Bzip2Parallel::end()
{
    reset();
    active_ = false;
}

void Bzip2Parallel::dropPieces()
{
    for (Piece& piece : pieces_)
        if (piece.job)
            pool_->cancel(*piece.job);
    pieces_.clear();
    jobsInFlight_ = 0;
}

uint64_t Bzip2Parallel::bitsAt(int64_t bit, int count) const
{
    return readBits(held_.data(), held_.size(), bit - base_ * 8, count);
}

void Bzip2Parallel::ingest(const char* data, size_t n)
{
    const int64_t heldEnd = base_ + static_cast<int64_t>(held_.size());
    const int64_t known = std::clamp<int64_t>(heldEnd - consumedAbs_, 0, static_cast<int64_t>(n));
    held_.append(data + known, n - static_cast<size_t>(known));
}

void Bzip2Parallel::pushPiece(Piece piece)
{
    piece.serial = streamSerial_;
    pieces_.push_back(std::move(piece));
}

void Bzip2Parallel::pushBlock(int64_t startBit, int64_t endBit)
{
    auto job = std::make_shared<Job>();
    const int64_t first = startBit / 8;
    const int64_t last = (endBit + 7) / 8;
    job->input.assign(held_, static_cast<size_t>(first - base_), static_cast<size_t>(last - first));
    job->shift = static_cast<int>(startBit & 7);
    job->bits = endBit - startBit;
    job->crc = static_cast<uint32_t>(bitsAt(startBit + 48, 32));
    job->level = level_;
    job->staged = &staged_;
    job->stagingLimit = static_cast<int64_t>(maxJobs_ * outputCapacity(9) * 2);
    Piece piece{Piece::Kind::block};
    piece.bit = startBit;
    piece.job = job;
    pushPiece(std::move(piece));
    ++jobsInFlight_;
    pool_->submit(std::move(job));
}

// The scanner's steps: each returns progress (its state changed), or waits for
// more input, or stops at the bound of jobs in flight.
enum class ScanResult
{
    progress,
    waiting,
    bound
};

bool Bzip2Parallel::scan()
{
    for (;;) {
        ScanResult result = ScanResult::waiting;
        switch (scanState_) {
        case ScanState::header: result = scanHeader() ? ScanResult::progress : ScanResult::waiting; break;
        case ScanState::firstBlock: result = scanFirstBlock() ? ScanResult::progress : ScanResult::waiting; break;
        case ScanState::blocks:
            if (!scanBlocks())
                return false;
            result = scanState_ == ScanState::blocks ? ScanResult::waiting : ScanResult::progress;
            break;
        case ScanState::endCrc: result = scanEndCrc() ? ScanResult::progress : ScanResult::waiting; break;
        case ScanState::halted: break;
        }
        if (result != ScanResult::progress)
            return true;
    }
}

bool Bzip2Parallel::scanHeader()
{
    const int64_t available = base_ + static_cast<int64_t>(held_.size()) - streamByte_;
    const char* at = held_.data() + (streamByte_ - base_);
    for (int64_t i = 0; i < std::min<int64_t>(available, 4); ++i) {
        const bool fits = i < 3 ? at[i] == "BZh"[i] : at[i] >= '1' && at[i] <= '9';
        if (!fits) {
            Piece piece{Piece::Kind::badHeader};
            piece.bit = streamByte_ * 8;
            pushPiece(std::move(piece));
            scanState_ = ScanState::halted;
            return false;
        }
    }
    if (available < 4)
        return false;
    level_ = at[3] - '0';
    Piece piece{Piece::Kind::streamStart};
    piece.bit = streamByte_ * 8;
    piece.level = level_;
    pushPiece(std::move(piece));
    scanState_ = ScanState::firstBlock;
    return true;
}

bool Bzip2Parallel::scanFirstBlock()
{
    const int64_t bit = streamByte_ * 8 + 32;
    if (bit + 48 > (base_ + static_cast<int64_t>(held_.size())) * 8)
        return false;
    const uint64_t magic = bitsAt(bit, 48);
    pieceStart_ = bit;
    if (magic == kBlockMagic) {
        scanState_ = ScanState::blocks;
        scanByte_ = (bit + 80) / 8;
    } else if (magic == kEndMagic)
        scanState_ = ScanState::endCrc;
    else {
        Piece piece{Piece::Kind::unclear};
        piece.bit = bit;
        pushPiece(std::move(piece));
        scanState_ = ScanState::halted;
    }
    return true;
}

// Searches the next magic after the open block; false at the bound of jobs.
bool Bzip2Parallel::scanBlocks()
{
    const MagicFilter& filter = magicFilter();
    const auto* data = reinterpret_cast<const uint8_t*>(held_.data()) - base_;
    const int64_t heldEnd = base_ + static_cast<int64_t>(held_.size());
    while (scanByte_ + 6 < heldEnd) {
        if (scanByte_ * 8 - pieceStart_ > int64_t(kPieceCap) * 8) {
            Piece piece{Piece::Kind::unclear};
            piece.bit = pieceStart_;
            pushPiece(std::move(piece));
            scanState_ = ScanState::halted;
            return true;
        }
        const uint16_t mask = filter.mask[(data[scanByte_] << 8) | data[scanByte_ + 1]];
        const int64_t found = mask == 0 ? -1 : magicAt(mask);
        if (found < 0) {
            ++scanByte_;
            continue;
        }
        if (jobsInFlight_ >= maxJobs_)
            return false;
        const bool isEnd = bitsAt(found, 48) == kEndMagic;
        pushBlock(pieceStart_, found);
        pieceStart_ = found;
        if (isEnd) {
            scanState_ = ScanState::endCrc;
            return true;
        }
        scanByte_ = (found + 80) / 8;
    }
    probeOpenBlock();
    return true;
}

// A block whose end has not arrived cannot be decoded yet, but libbz2 may already
// refuse its start (garbage after a signature): the sequential decoder would fail
// there without waiting for more, and a reply that ends soon after must still
// fail. A block still open after a second chunk gets one such check of its first
// 2 KiB, which garbage practically never passes; a block that ends within the next
// chunk (every small file) costs nothing.
void Bzip2Parallel::probeOpenBlock()
{
    if (openSeen_ != pieceStart_) {
        openSeen_ = pieceStart_;
        return;
    }
    if (probed_ == pieceStart_)
        return;
    probed_ = pieceStart_;
    const int64_t available = (base_ + static_cast<int64_t>(held_.size())) * 8 - pieceStart_;
    const int64_t bits = std::min<int64_t>(available, int64_t(2048) * 8);
    const int64_t first = pieceStart_ / 8;
    const std::string input(
        held_, static_cast<size_t>(first - base_), static_cast<size_t>((pieceStart_ + bits + 7) / 8 - first));
    if (!refusesBlockStart(oneBlockStream(input, static_cast<int>(pieceStart_ & 7), bits, level_, nullptr)))
        return;
    Piece piece(Piece::Kind::unclear);
    piece.bit = pieceStart_;
    pushPiece(std::move(piece));
    scanState_ = ScanState::halted;
}

// The first magic that the filter's hits at `scanByte_` confirm, at or after the
// open block's magic and CRC; -1 when none.
int64_t Bzip2Parallel::magicAt(uint16_t mask) const
{
    const int64_t minBit = pieceStart_ + 80;
    // Offsets 1-7 start in the byte before, offset 0 here: in input order.
    for (int o : {1, 2, 3, 4, 5, 6, 7, 0})
        for (int entry = o * 2; entry < o * 2 + 2; ++entry) {
            if (!(mask & (1u << entry)))
                continue;
            const int64_t bit = (o == 0 ? scanByte_ : scanByte_ - 1) * 8 + o;
            if (bit >= minBit && bitsAt(bit, 48) == MagicFilter::magic(entry))
                return bit;
        }
    return -1;
}

bool Bzip2Parallel::scanEndCrc()
{
    if (pieceStart_ + 80 > (base_ + static_cast<int64_t>(held_.size())) * 8)
        return false;
    Piece piece{Piece::Kind::streamEnd};
    piece.bit = pieceStart_;
    piece.crc = static_cast<uint32_t>(bitsAt(pieceStart_ + 48, 32));
    piece.endByte = (pieceStart_ + 80 + 7) / 8;
    pushPiece(std::move(piece));
    streamByte_ = piece.endByte;
    ++streamSerial_;
    scanState_ = ScanState::header;
    return true;
}

// Whether the streams fed so far must all be settled before the feed returns: at
// a piece that stops the scan (text where a stream must start, or the rest of a
// stream that goes sequential), so that its result comes with its own chunk, and
// when the input ends exactly at a stream's end, which may be the reply's end.
// Otherwise a stream whose blocks are still decoding is reported ended with a
// later feed, and the workers go on with the streams after it meanwhile.
bool Bzip2Parallel::mustSettle() const
{
    return scanState_ == ScanState::halted
        || (scanState_ == ScanState::header && streamByte_ == base_ + static_cast<int64_t>(held_.size()));
}

bool Bzip2Parallel::resolve(WaitMode mode, const Bzip2Sink& sink, Bzip2Step& step)
{
    while (!pieces_.empty() && pieces_.front().serial == currentSerial_) {
        Piece& piece = pieces_.front();
        switch (piece.kind) {
        case Piece::Kind::streamStart:
            started_ = true;
            currentLevel_ = piece.level;
            combined_ = 0;
            pieces_.pop_front();
            continue;
        case Piece::Kind::badHeader:
            step = {BZ_DATA_ERROR_MAGIC, static_cast<size_t>(std::max<int64_t>(piece.bit / 8 - chunkStart_, 0))};
            return true;
        case Piece::Kind::unclear: enterFallback(piece.bit); return false;
        case Piece::Kind::streamEnd:
            if (piece.crc != combined_) {
                enterFallback(piece.bit);
                return false;
            }
            step = {BZ_STREAM_END, static_cast<size_t>(std::max<int64_t>(piece.endByte - chunkStart_, 0))};
            endedAt_ = piece.endByte;
            pieces_.pop_front();
            active_ = false;
            release();
            return true;
        case Piece::Kind::block: break;
        }
        Job& job = *piece.job;
        if (!pool_->done(job)) {
            if (mode == WaitMode::none)
                return false;
            pool_->wait(job);
            if (mode == WaitMode::front)
                mode = WaitMode::none;
        }
        if (job.state == Job::State::rejected) {
            enterFallback(piece.bit);
            return false;
        }
        if (job.state == Job::State::large) {
            if (decodeInOrder(job, sink, step))
                return true;
        }
        for (size_t at = 0; job.output && at < job.outputSize; at += kStepSize) {
            const size_t k = std::min(kStepSize, job.outputSize - at);
            delivered_ += static_cast<int64_t>(k);
            if (const int stop = sink(job.output.get() + at, k); stop != BZ_OK) {
                step = {stop, 0};
                return true;
            }
        }
        combined_ = ((combined_ << 1) | (combined_ >> 31)) ^ job.crc;
        pieces_.pop_front();
        --jobsInFlight_;
        release();
    }
    return false;
}

// A valid block that decodes to more than a job holds: libbz2 decodes it again here,
// handing its output on in steps. False when it went through.
bool Bzip2Parallel::decodeInOrder(Job& job, const Bzip2Sink& sink, Bzip2Step& step)
{
    if (!memory_)
        memory_ = std::make_unique<Bzip2Memory>();
    ordered_.useMemory(memory_.get());
    ++orderedBlocks_;
    if (const int result = ordered_.start(); result != BZ_OK) {
        step = {result, 0};
        return true;
    }
    const size_t size = job.stream.size();
    const Bzip2Step result = ordered_.feed(job.stream.data(), size, [&](const char* data, size_t n) {
        delivered_ += static_cast<int64_t>(n);
        return sink(data, n);
    });
    ordered_.end();
    job.stream = std::string();
    if (result.result == BZ_STREAM_END && result.consumed == size)
        return false;
    // The block was valid on the worker; what fails now is the sink or the memory.
    step = {result.result == BZ_STREAM_END ? BZ_DATA_ERROR : result.result, 0};
    return true;
}

void Bzip2Parallel::enterFallback(int64_t bit)
{
    dropPieces();
    scanState_ = ScanState::halted;
    size_t skip = 0;
    const int offset = static_cast<int>(bit & 7);
    std::string prefix = standInBlock(combined_, currentLevel_, offset, skip);
    if (offset != 0) {
        // The stand-in ends inside a byte: the rest of that byte is the stream's.
        const auto keep = static_cast<uint8_t>(0xff00u >> offset);
        const auto real = static_cast<uint8_t>(held_[static_cast<size_t>(bit / 8 - base_)]);
        prefix.back() = static_cast<char>((static_cast<uint8_t>(prefix.back()) & keep) | (real & ~keep));
    }
    fallbackByte_ = (bit + 7) / 8;
    ++fallbacks_;
    if (!memory_)
        memory_ = std::make_unique<Bzip2Memory>();
    fallback_.useMemory(memory_.get());
    fallback_.startWithPrefix(std::move(prefix), skip);
}

bool Bzip2Parallel::runFallback(const Bzip2Sink& sink, Bzip2Step& step)
{
    const int64_t heldEnd = base_ + static_cast<int64_t>(held_.size());
    const Bzip2Step result = fallback_.feed(held_.data() + (fallbackByte_ - base_),
        static_cast<size_t>(heldEnd - fallbackByte_), [&](const char* data, size_t n) {
            delivered_ += static_cast<int64_t>(n);
            return sink(data, n);
        });
    fallbackByte_ += static_cast<int64_t>(result.consumed);
    if (result.result == BZ_OK) {
        release();
        return false;
    }
    if (result.result != BZ_STREAM_END) {
        step = {result.result, 0};
        return true;
    }
    fallback_.end();
    streamByte_ = fallbackByte_;
    streamSerial_ = currentSerial_ + 1;
    scanState_ = ScanState::header;
    step = {BZ_STREAM_END, static_cast<size_t>(std::max<int64_t>(fallbackByte_ - chunkStart_, 0))};
    endedAt_ = fallbackByte_;
    active_ = false;
    release();
    return true;
}

void Bzip2Parallel::release()
{
    int64_t keep = 0;
    if (fallback_.active())
        keep = fallbackByte_;
    else if (!pieces_.empty())
        keep = pieces_.front().bit / 8;
    else if (scanState_ == ScanState::blocks || scanState_ == ScanState::endCrc)
        keep = pieceStart_ / 8;
    else
        keep = streamByte_;
    const auto drop = static_cast<size_t>(std::max<int64_t>(keep - base_, 0));
    if (drop < (size_t(256) << 10) || drop < held_.size() / 2)
        return;
    held_.erase(0, drop);
    base_ += static_cast<int64_t>(drop);
}

Bzip2Step Bzip2Parallel::feed(const char* data, size_t n, const Bzip2Sink& sink)
{
    if (!active_)
        return {BZ_PARAM_ERROR, 0};
    chunkStart_ = consumedAbs_;
    ingest(data, n);
    Bzip2Step step;
    for (;;) {
        if (fallback_.active()) {
            if (runFallback(sink, step))
                break;
            step = {BZ_OK, n};
            break;
        }
        const bool complete = scan();
        const WaitMode mode = !complete ? WaitMode::front : mustSettle() ? WaitMode::all : WaitMode::none;
        if (resolve(mode, sink, step))
            break;
        if (!fallback_.active() && complete) {
            step = {BZ_OK, n};
            break;
        }
    }
    consumedAbs_ = chunkStart_ + static_cast<int64_t>(step.consumed);
    return step;
}

Bzip2Step Bzip2Parallel::finish(const Bzip2Sink& sink)
{
    if (!active_)
        return {BZ_PARAM_ERROR, 0};
    chunkStart_ = consumedAbs_;
    Bzip2Step step;
    if (!fallback_.active()) {
        if (resolve(WaitMode::all, sink, step))
            return step;
    }
    if (!fallback_.active()) {
        if (!started_)
            return {BZ_OK, 0};
        int64_t bit = 0;
        if (!pieces_.empty() && pieces_.front().serial == currentSerial_)
            bit = pieces_.front().bit;
        else if (scanState_ == ScanState::firstBlock)
            bit = streamByte_ * 8 + 32;
        else
            bit = pieceStart_;
        enterFallback(bit);
    }
    if (runFallback(sink, step))
        return step;
    return {BZ_OK, 0};
}
