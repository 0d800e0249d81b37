#include "pdf/PasswordHash.h"

#include "pdf/Cipher.h"
#include "pdf/MultiBuffer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace mailsheet::pdf {
namespace {

// A round's input is 64 copies of the password, K and u.
constexpr std::size_t kCopies = 64;
constexpr std::size_t kLongestK = 64;

// 256 is 1 modulo 3, so the sum of E's first 16 bytes has the remainder of
// the 128-bit number they make: 0, 1, 2 pick SHA-256, -384, -512.
unsigned hashChoice(const unsigned char* e)
{
    unsigned sum = 0;
    for (int i = 0; i < 16; ++i)
        sum += e[i];
    return sum % 3;
}

// At least 64 rounds, until E's last byte is at most the round number less
// 32 (round counts from 0 here).
bool lastRound(unsigned round, unsigned char lastByteOfE) { return round >= 63 && lastByteOfE <= round + 1 - 32; }

// K1: the copies of password, K and u; returns their size.
std::size_t fillRoundInput(unsigned char* k1, std::string_view password, const unsigned char* k, unsigned kSize,
                           std::string_view u)
{
    unsigned char* to = k1;
    to = std::copy(password.begin(), password.end(), to);
    to = std::copy(k, k + kSize, to);
    std::copy(u.begin(), u.end(), to);
    const std::size_t size = password.size() + kSize + u.size();
    for (std::size_t i = 1; i < kCopies; ++i)
        std::memcpy(k1 + i * size, k1, size);
    return size * kCopies;
}

void firstK(std::string_view password, std::string_view salt, std::string_view u, unsigned char* k)
{
    files::Secret input(password.size() + salt.size() + u.size());
    std::copy(u.begin(), u.end(), std::copy(salt.begin(), salt.end(), std::copy(password.begin(), password.end(),
                                                                                  input.data())));
    unsigned size = 0;
    crypto::check(EVP_Digest(input.data(), input.size(), k, &size, crypto::Algorithms::get().sha[0], nullptr));
}

// The rounds from `round` on, one after the other, with K (kSize bytes) as
// the last round left it; K1 and E have room for the longest round.
void finishRounds(std::string_view password, std::string_view u, unsigned char* k, unsigned kSize, unsigned round,
                  unsigned char* k1, unsigned char* e)
{
    const crypto::Algorithms& algorithms = crypto::Algorithms::get();
    crypto::CipherContext ctx;
    for (;; ++round) {
        const std::size_t size = fillRoundInput(k1, password, k, kSize, u);
        crypto::crypt(ctx.ctx, algorithms.aes128Cbc, true, k, k + 16, k1, size, e);
        crypto::check(EVP_Digest(e, size, k, &kSize, algorithms.sha[hashChoice(e)], nullptr));
        if (lastRound(round, e[size - 1]))
            return;
    }
}

#ifdef MAILSHEET_MULTI_BUFFER

// Below this many inputs the lanes stand too empty to beat one hash after
// the other.
constexpr std::size_t kFewestSideBySide = 8;
// A burst of cipher jobs holds at most this many, and the job ring twice as
// many.
constexpr std::size_t kMostSideBySide = IMB_MAX_BURST_SIZE;

using multibuffer::failed;
using multibuffer::manager;

// One input's state between rounds. Trivially copyable, so all lanes are
// wiped at once.
struct Lane {
    PasswordHashInput input;
    unsigned char* k1; // this round's input
    unsigned char* e;  // its encryption
    std::size_t size = 0;
    unsigned round = 0;
    unsigned kSize = 32;
    bool done = false;
    alignas(16) unsigned char k[kLongestK];
    alignas(16) unsigned char encryptKeys[16 * 11];
    alignas(16) unsigned char decryptKeys[16 * 11];
};

void encryptRound(IMB_MGR* m, const std::vector<Lane*>& active, std::vector<IMB_JOB>& jobs)
{
    jobs.clear();
    for (Lane* lane : active) {
        lane->size = fillRoundInput(lane->k1, lane->input.password, lane->k, lane->kSize, lane->input.u);
        IMB_AES_KEYEXP_128(m, lane->k, lane->encryptKeys, lane->decryptKeys);
        jobs.push_back(multibuffer::cbcEncryption(lane->encryptKeys, lane->decryptKeys, 16, lane->k1, lane->e,
                                                  lane->size, lane->k + 16));
    }
    multibuffer::encryptAll(m, jobs, IMB_KEY_128_BYTES);
}

// The library has no burst of plain hashes: jobs go in one by one, each
// algorithm filling lanes of its own, and come back in order as lanes fill
// or are flushed.
void hashRound(IMB_MGR* m, const std::vector<Lane*>& active)
{
    static constexpr IMB_HASH_ALG kAlgorithm[3] = {IMB_AUTH_SHA_256, IMB_AUTH_SHA_384, IMB_AUTH_SHA_512};
    static constexpr unsigned kSize[3] = {32, 48, 64};
    std::size_t completed = 0;
    const auto collect = [&](IMB_JOB* job) {
        for (; job; job = IMB_GET_COMPLETED_JOB(m)) {
            if (job->status != IMB_STATUS_COMPLETED)
                failed(m);
            ++completed;
        }
    };
    for (Lane* lane : active) {
        const unsigned which = hashChoice(lane->e);
        IMB_JOB* job = IMB_GET_NEXT_JOB(m);
        job->cipher_mode = IMB_CIPHER_NULL;
        job->cipher_direction = IMB_DIR_ENCRYPT;
        job->chain_order = IMB_ORDER_HASH_CIPHER;
        job->cipher_start_src_offset_in_bytes = 0;
        job->msg_len_to_cipher_in_bytes = 0;
        job->src = lane->e;
        job->hash_start_src_offset_in_bytes = 0;
        job->msg_len_to_hash_in_bytes = lane->size;
        job->hash_alg = kAlgorithm[which];
        job->auth_tag_output = lane->k;
        job->auth_tag_output_len_in_bytes = kSize[which];
        lane->kSize = kSize[which];
        collect(IMB_SUBMIT_JOB(m));
    }
    for (IMB_JOB* job = IMB_FLUSH_JOB(m); job; job = IMB_FLUSH_JOB(m)) {
        if (job->status != IMB_STATUS_COMPLETED)
            failed(m);
        ++completed;
    }
    if (completed != active.size())
        failed(m);
}

// Every input's rounds in step: each round encrypts all lanes still going
// in one burst, then hashes them.
void hashSideBySide(IMB_MGR* m, std::span<const PasswordHashInput> inputs, char* into)
{
    std::vector<Lane> lanes(inputs.size());
    std::size_t buffer = 0;
    for (const PasswordHashInput& input : inputs)
        buffer += 2 * (input.password.size() + kLongestK + input.u.size()) * kCopies;
    files::Secret rounds(buffer);
    auto* at = reinterpret_cast<unsigned char*>(rounds.data());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Lane& lane = lanes[i];
        lane.input = inputs[i];
        const std::size_t most = (inputs[i].password.size() + kLongestK + inputs[i].u.size()) * kCopies;
        lane.k1 = at;
        lane.e = at + most;
        at += 2 * most;
        firstK(inputs[i].password, inputs[i].salt, inputs[i].u, lane.k);
    }
    std::vector<Lane*> active;
    std::vector<IMB_JOB> jobs;
    try {
        for (;;) {
            active.clear();
            for (Lane& lane : lanes)
                if (!lane.done)
                    active.push_back(&lane);
            if (active.empty())
                break;
            encryptRound(m, active, jobs);
            // Hash lanes too run until their shortest job ends: the longest
            // first.
            std::stable_sort(active.begin(), active.end(), [](const Lane* a, const Lane* b) { return a->size > b->size; });
            hashRound(m, active);
            for (Lane* lane : active) {
                lane->done = lastRound(lane->round, lane->e[lane->size - 1]);
                ++lane->round;
            }
        }
    } catch (...) {
        files::wipe(lanes.data(), lanes.size() * sizeof(Lane));
        throw;
    }
    for (std::size_t i = 0; i < lanes.size(); ++i)
        std::memcpy(into + 32 * i, lanes[i].k, 32);
    files::wipe(lanes.data(), lanes.size() * sizeof(Lane));
}

#endif

} // namespace

std::array<unsigned char, 32> passwordHash(std::string_view password, std::string_view salt, std::string_view u)
{
    unsigned char k[kLongestK];
    unsigned kSize = 32;
    firstK(password, salt, u, k);
    const std::size_t most = (password.size() + kLongestK + u.size()) * kCopies;
    files::Secret k1(most), e(most);
    finishRounds(password, u, k, kSize, 0, reinterpret_cast<unsigned char*>(k1.data()),
                 reinterpret_cast<unsigned char*>(e.data()));
    std::array<unsigned char, 32> hash{};
    std::memcpy(hash.data(), k, hash.size());
    files::wipe(k, sizeof k);
    return hash;
}

files::Secret passwordHashes(std::span<const PasswordHashInput> inputs)
{
    files::Secret hashes(32 * inputs.size());
#ifdef MAILSHEET_MULTI_BUFFER
    if (inputs.size() >= kFewestSideBySide)
        if (IMB_MGR* m = manager()) {
            // Groups of even size: no last group too small to fill the lanes.
            const std::size_t groups = (inputs.size() + kMostSideBySide - 1) / kMostSideBySide;
            const std::size_t each = (inputs.size() + groups - 1) / groups;
            for (std::size_t first = 0; first < inputs.size(); first += each) {
                const std::size_t count = std::min(each, inputs.size() - first);
                hashSideBySide(m, inputs.subspan(first, count), hashes.data() + 32 * first);
            }
            return hashes;
        }
#endif
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::array<unsigned char, 32> hash = passwordHash(inputs[i].password, inputs[i].salt, inputs[i].u);
        std::memcpy(hashes.data() + 32 * i, hash.data(), hash.size());
        files::wipe(hash.data(), hash.size());
    }
    return hashes;
}

} // namespace mailsheet::pdf
