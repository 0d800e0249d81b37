#include "pdf/MultiBuffer.h"

#ifdef MAILSHEET_MULTI_BUFFER

#include "text/Error.h"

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
            usable = imb_get_errno(mgr) == 0 && (arch == IMB_ARCH_AVX2 || arch == IMB_ARCH_AVX512);
        }
        ~Manager() { free_mb_mgr(mgr); }
        Manager(const Manager&) = delete;
        Manager& operator=(const Manager&) = delete;
    };
    thread_local Manager manager;
    return manager.usable ? manager.mgr : nullptr;
}

void failed(IMB_MGR* manager)
{
    throw Error(std::string("Cannot encrypt the PDF (the multi-buffer library failed: ")
                + imb_get_strerror(imb_get_errno(manager)) + ")");
}

} // namespace mailsheet::pdf::multibuffer

#endif
