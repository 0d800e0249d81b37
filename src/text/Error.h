#pragma once

#include <stdexcept>
#include <string>

namespace mailsheet {

// The one exception type of the program. Its message is exactly the text the
// user reads (error box, standard error); it is caught once, at the edge of a job.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace mailsheet
