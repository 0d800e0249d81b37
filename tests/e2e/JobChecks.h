#pragma once

#include "e2e/MailsheetSandbox.h"

#include <gtest/gtest.h>

#include <string>

namespace mailsheet::e2e {

// A finished job: exit status 0 and the job file deleted.
::testing::AssertionResult finishedJob(const RunResult& run, const MailsheetSandbox& sandbox);

// A failed job: exit status 1 and the job file still byte for byte as written.
::testing::AssertionResult failedJob(const RunResult& run, const MailsheetSandbox& sandbox, const std::string& written);

} // namespace mailsheet::e2e
