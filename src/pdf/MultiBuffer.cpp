/*
 * Encrypts batches of messages with AES-CBC through the multi-buffer library. A caller takes its
 * thread's manager(), describes each message with cbcEncryption() and passes the jobs to
 * encryptAll(). Jobs hold pointers, not copies, so keys, IVs and buffers must stay alive until
 * encryptAll() returns.
 */
#include "pdf/MultiBuffer.h"

#ifdef MAILSHEET_MULTI_BUFFER

#include "text/Error.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace mailsheet::pdf::multibuffer {

IMB_MGR* manager()
{
    struct Manager {
        IMB_MGR* mgr = alloc_mb_mgr(0);
        bool usable = false;
        Manager()
        {
            if (!mgr)
                return;
            IMB_ARCH arch = IMB_ARCH_NONE;
            init_mb_mgr_auto(mgr, &arch);
            // On any other architecture the manager stays allocated but manager() returns null, so
            // callers need another way to encrypt.
            usable = imb_get_errno(mgr) == 0 && (arch == IMB_ARCH_AVX2 || arch == IMB_ARCH_AVX512);
        }
        ~Manager() { free_mb_mgr(mgr); }
        Manager(const Manager&) = delete;
        Manager& operator=(const Manager&) = delete;
    };
    // A manager keeps mutable job state, so each thread has its own; the pointer dies with its
    // thread.
    thread_local Manager manager;
    return manager.usable ? manager.mgr : nullptr;
}

void failed(IMB_MGR* manager)
{
    throw Error(std::string("Cannot encrypt the PDF (the multi-buffer library failed: ")
                + imb_get_strerror(imb_get_errno(manager)) + ")");
}

IMB_JOB cbcEncryption(const void* encryptKeys, const void* decryptKeys, std::size_t keyBytes,
                      const unsigned char* in, unsigned char* out, std::size_t size, const unsigned char* iv)
{
    // Zeroed first, so fields not set below are null or 0.
    IMB_JOB job{};
    job.enc_keys = encryptKeys;
    job.dec_keys = decryptKeys;
    job.key_len_in_bytes = keyBytes;
    job.src = in;
    job.dst = out;
    job.msg_len_to_cipher_in_bytes = size;
    job.iv = iv;
    job.iv_len_in_bytes = 16;
    job.cipher_mode = IMB_CIPHER_CBC;
    job.cipher_direction = IMB_DIR_ENCRYPT;
    job.hash_alg = IMB_AUTH_NULL;
    job.chain_order = IMB_ORDER_CIPHER_HASH;
    return job;
}

void encryptAll(IMB_MGR* manager, std::vector<IMB_JOB>& jobs, IMB_KEY_SIZE_BYTES keySize)
{
    // This reorders the caller's vector: afterwards an index no longer identifies the same
    // message.
    std::stable_sort(jobs.begin(), jobs.end(), [](const IMB_JOB& a, const IMB_JOB& b) {
        return a.msg_len_to_cipher_in_bytes > b.msg_len_to_cipher_in_bytes;
    });
    // With a burst limit of 128, 300 jobs would go as 128, 128 and 44.
    for (std::size_t first = 0; first < jobs.size(); first += IMB_MAX_BURST_SIZE) {
        const auto count = std::uint32_t(std::min<std::size_t>(IMB_MAX_BURST_SIZE, jobs.size() - first));
        if (IMB_SUBMIT_CIPHER_BURST(manager, jobs.data() + first, count, IMB_CIPHER_CBC, IMB_DIR_ENCRYPT, keySize)
            != count)
            failed(manager);
    }
    for (const IMB_JOB& job : jobs)
        if (job.status != IMB_STATUS_COMPLETED)
            failed(manager);
}

} // namespace mailsheet::pdf::multibuffer

#endif
