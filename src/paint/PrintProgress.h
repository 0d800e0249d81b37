#pragma once

#include <QProgressDialog>

namespace mailsheet {

// The window shown while pages go to the printer: caption "Printing
// progress", a progress bar and a "Cancel" button. Pending events are
// processed between pages so that Cancel is seen.
class PrintProgress {
public:
    explicit PrintProgress(int pageCount);

    void pageDone(int pagesDone);
    bool cancelled();

private:
    QProgressDialog dialog_;
};

} // namespace mailsheet
