/*
 * Turns a finished run into a gtest result for the two endings a job can have. Both checks first
 * test how the process ended and its exit status, then look at the job file left in the sandbox,
 * so a crash or wrong status is reported before a file mismatch.
 */
#include "e2e/JobChecks.h"

namespace mailsheet::e2e {
namespace {

::testing::AssertionResult withStandardError(::testing::AssertionResult failure, const RunResult& run)
{
    return failure << "; standard error: [" << run.standardError.toStdString() << "]";
}

::testing::AssertionResult endedWith(const RunResult& run, int exitCode)
{
    // Tested before the exit code, which means nothing for a run that crashed or was killed.
    if (!run.finished)
        return withStandardError(::testing::AssertionFailure() << "the program crashed or did not end", run);
    if (run.exitCode != exitCode)
        return withStandardError(::testing::AssertionFailure() << "exit status " << run.exitCode << ", expected "
                                                               << exitCode,
                                 run);
    return ::testing::AssertionSuccess();
}

} // namespace

::testing::AssertionResult finishedJob(const RunResult& run, const MailsheetSandbox& sandbox)
{
    if (auto ended = endedWith(run, 0); !ended)
        return ended;
    if (sandbox.jobBytes())
        return withStandardError(::testing::AssertionFailure() << "the job file was not deleted", run);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult failedJob(const RunResult& run, const MailsheetSandbox& sandbox, const std::string& written)
{
    if (auto ended = endedWith(run, 1); !ended)
        return ended;
    const auto bytes = sandbox.jobBytes();
    // No value means the file could not be opened; an emptied file has one and goes on to the byte
    // comparison.
    if (!bytes)
        return ::testing::AssertionFailure() << "the job file is gone";
    if (bytes->toStdString() != written)
        return ::testing::AssertionFailure() << "the job file was changed";
    return ::testing::AssertionSuccess();
}

} // namespace mailsheet::e2e
